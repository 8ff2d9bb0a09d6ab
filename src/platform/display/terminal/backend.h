// The picture on the controlling terminal: in half-block cells, or as sixel or
// kitty images where the terminal shows pixels.
#pragma once

#include "platform/display/backend.h"

const DisplayBackend& terminal_backend();
