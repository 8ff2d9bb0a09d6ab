// What the process asks of the operating system beyond its signals: the
// POSIX calls are in posix_system.cpp (a second system adds a sibling).
#pragma once

#include "platform/process/environment.h"

#include <cstdint>

// A standard stream closed at start-up is opened on the null device, so that
// no file opened later (the snapshot, the terminal, the window system's
// connection) takes its place and gets what was meant for standard input,
// output or error. Where the system can tell it (POSIX), what was meant for a
// closed standard output counts as lost, as on a full device.
void open_closed_standard_streams();

// A write into a pipe nobody reads or beyond the file size limit fails
// instead of ending the process: what cannot be written is lost, the run goes
// on, and end_process says so.
void survive_failed_writes();

// The process's environment, copied as it stands.
Environment process_environment();

// The process's number, as the system knows it.
std::uint32_t process_id();

// How many processors the process may run on (its affinity mask: taskset, a
// container's CPU set), at least 1.
int usable_processors();
