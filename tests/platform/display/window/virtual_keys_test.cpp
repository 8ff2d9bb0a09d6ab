/*
 * Checks that classify_virtual_key turns Windows virtual-key presses into the same WindowKey
 * meanings that the SDL window uses, row by row from one table.
 */
#include "platform/display/window/virtual_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(VirtualKeys, TheWindowsKeysMeanWhatTheyMeanInTheSdlWindow) {
    struct Case {
        VirtualKeyPress press;
        WindowKey meaning;
        const char* what;
    };
    // In these rows the first flag is set for letters, Space and Enter and clear for the others;
    // the second stands for Ctrl, the third for Alt. Windows reports AltGr as Ctrl and Alt
    // together, so 0x43 with both is a character, while with Ctrl alone it interrupts. Enter with
    // Alt switches full screen even if Ctrl is held too.
    const Case cases[] = {
        {{0x41, true, false, false}, WindowKey::key, "A"},
        {{0x20, true, false, false}, WindowKey::key, "Space"},
        {{0x0D, true, false, false}, WindowKey::key, "Enter"},
        {{0x0D, true, false, true}, WindowKey::toggle_fullscreen, "Alt+Enter"},
        {{0x0D, true, true, true}, WindowKey::toggle_fullscreen, "Ctrl+Alt+Enter"},
        {{0x43, true, true, false}, WindowKey::interrupt, "Ctrl+C"},
        {{0x03, false, true, false}, WindowKey::interrupt, "Ctrl+Break (Cancel)"},
        {{0x13, false, true, false}, WindowKey::interrupt, "Ctrl+Pause"},
        {{0x43, true, true, true}, WindowKey::key, "AltGr+C is a character"},
        {{0x43, true, false, false}, WindowKey::key, "C"},
        {{0x74, false, true, false}, WindowKey::snapshot, "Ctrl+F5"},
        {{0x74, false, false, false}, WindowKey::key, "F5"},
        {{0x74, false, true, true}, WindowKey::key, "Ctrl+Alt+F5"},
        {{0x11, false, true, false}, WindowKey::ignored, "Ctrl alone"},
        {{0x12, false, false, true}, WindowKey::ignored, "Alt alone"},
        {{0x5B, false, false, false}, WindowKey::ignored, "Windows key"},
        {{0x14, false, false, false}, WindowKey::ignored, "Caps Lock"},
        {{0xB3, false, false, false}, WindowKey::ignored, "media play"},
    };
    for (const Case& c : cases) {
        // The description identifies the row, as the codes alone would say little in a failure.
        EXPECT_EQ(classify_virtual_key(c.press), c.meaning) << c.what;
    }
}

} // namespace
