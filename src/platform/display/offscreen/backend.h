// The screen in memory only: nothing to show, nothing to put back.
#pragma once

#include "platform/display/backend.h"

const DisplayBackend& offscreen_backend();
