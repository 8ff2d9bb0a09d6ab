// The picture on the controlling terminal, in half-block cells.
#pragma once

#include "platform/display/backend.h"

const DisplayBackend& terminal_backend();
