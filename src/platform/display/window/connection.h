// The window system's connection, for waiting on its events together with
// standard input.
#pragma once

#include <SDL.h>

// The file descriptor the window's events arrive on, or -1 when the window
// system has none that can be waited on directly.
int window_event_descriptor(SDL_Window* window);
