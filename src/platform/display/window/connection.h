// The window system's connection, for waiting on its events together with
// standard input.
#pragma once

#include "platform/display/window/sdl_library.h"

#include <SDL.h>

// The file descriptor the window's events arrive on, or -1 when the window
// system has none that can be waited on directly.
int window_event_descriptor(const SdlFunctions& sdl, SDL_Window* window);

// Xlib's way with a broken connection (the X server gone, or the connection
// killed) and with a request the server refuses (the window destroyed from
// outside) is a message of its own and exit(1), the status of illegal bounds.
// While the window is open, either ends the run through end_process instead,
// with one line on standard error and status_window_system_gone: the snapshot
// is saved and the terminal put back as on every way out. Does nothing where
// the window is not on X11. Xlib's functions come from the library SDL's X11
// video has loaded by then.
void watch_window_system(const SdlFunctions& sdl, SDL_Window* window);
void stop_watching_window_system();
