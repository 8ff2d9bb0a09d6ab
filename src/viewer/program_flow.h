#pragma once

// The whole dialogue of one run: prompt, read the bounds, check them, check
// the display, draw, wait for a key, restore the display, echo the bounds.
// Returns 0 after a complete run; the user errors end the process with status
// 1 (illegal bounds) or 2 (no 256-colour display).
int run_viewer();
