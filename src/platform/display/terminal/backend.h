// The picture on the controlling terminal: in half-block cells, or as sixel or
// kitty images where the terminal shows pixels.
#pragma once

#include "platform/display/backend.h"
#include "platform/process/settings.h"

const DisplayBackend& terminal_backend();

// How the terminal draws, as MANDELVIEW_TERMINAL_GRAPHICS asks; before the
// display starts.
void use_terminal_graphics(TerminalGraphics graphics);
