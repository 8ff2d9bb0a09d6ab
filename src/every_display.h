// Every display there is, in the order MANDELVIEW_DISPLAY's accepted values
// are listed: start-up reads the settings against it and hands the display
// services the one chosen; the tests of the settings and of their
// documentation read it too. A display the build leaves out is here by its
// identity alone. Its identities are listed apart from its backends for the
// tests that read the settings alone (the web edition's tests run without the
// page a backend needs); documentation_test holds the two in the same order.
#pragma once

#include "platform/display/backend.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/offscreen/identity.h"
#include "platform/display/terminal/backend.h"
#include "platform/display/terminal/identity.h"
#include "platform/display/web/backend.h"
#include "platform/display/web/identity.h"
#include "platform/display/window/backend.h"
#include "platform/display/window/identity.h"
#include "platform/process/settings.h"

#include <algorithm>
#include <array>

inline constexpr std::array<const DisplayIdentity*, 4> display_identities = {
    &window_identity,
    &terminal_identity,
    &offscreen_identity,
    &web_identity,
};

inline std::array<const DisplayBackend*, display_identities.size()> every_display() {
    return {
        &window_backend(),
        &terminal_backend(),
        &offscreen_backend(),
        &web_backend(),
    };
}

// The displays as the settings see them, each built or left out.
inline std::array<OfferedDisplay, display_identities.size()> offered_displays() {
    const auto displays = every_display();
    std::array<OfferedDisplay, displays.size()> offered{};
    std::transform(displays.begin(), displays.end(), offered.begin(),
                   [](const DisplayBackend* display) {
                       return OfferedDisplay{display->identity, display->open != nullptr};
                   });
    return offered;
}
