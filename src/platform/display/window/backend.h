// The screen in a window of its own, through SDL2.
#pragma once

#include "platform/display/backend.h"

const DisplayBackend& window_backend();
