// The web display's identity: wherever it is built (the web edition), the
// page's canvas is the default, whatever else the page's address sets; no
// settings of its own.
#pragma once

#include "platform/process/settings.h"

inline DefaultFit web_default_fit(const Environment&) {
    return DefaultFit::fits;
}

inline constexpr DisplayIdentity web_identity = {
    .name = "web",
    .default_fit = web_default_fit,
};
