// The offscreen display's identity: shown only when named, with no settings
// of its own.
#pragma once

#include "platform/process/settings.h"

inline constexpr DisplayIdentity offscreen_identity = {.name = "offscreen"};
