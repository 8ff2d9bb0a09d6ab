// The kernel's switches under /proc/sys, for the POSIX files that depend on
// one (the single-key mode's key put back, the snapshot's link rule).
#pragma once

// Whether a switch of the kernel's (a file under /proc/sys whose value is a
// number) is on, that is not 0; when_unreadable where the file cannot be read
// (an older kernel, or no /proc).
bool kernel_switch_on(const char* path, bool when_unreadable);
