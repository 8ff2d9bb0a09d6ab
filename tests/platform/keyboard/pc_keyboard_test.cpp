/*
 * Checks buffered_by_a_pc_keyboard against a table of key codes, each paired with whether the key
 * types a character. The function is called once a row with nothing carried over between rows, so
 * their order is free and a new key needs only a new row.
 */
#include "platform/keyboard/pc_keyboard.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(PcKeyboard, TheKeysABiosBufferedAndNoOthers) {
    struct Case {
        std::uint16_t key;
        bool types;
        bool buffered;
        const char* what;
    };
    // Every row that types is buffered; among those that do not, the code decides: Left (0x25) is
    // buffered, Shift (0x10) is not. Code 0x00 appears twice because there only the typing flag
    // separates the answers. F12 (0x7B) and F13 (0x7C) mark the edge of the function keys that
    // count.
    const Case cases[] = {
        {0x41, true, true, "A"},
        {0x5A, true, true, "Z"},
        {0x30, true, true, "0"},
        {0x20, true, true, "Space"},
        {0x0D, true, true, "Enter"},
        {0x08, true, true, "Backspace"},
        {0x09, true, true, "Tab"},
        {0x1B, true, true, "Escape"},
        {0x25, false, true, "Left"},
        {0x21, false, true, "Page Up"},
        {0x2D, false, true, "Insert"},
        {0x2E, false, true, "Delete"},
        {0x60, true, true, "keypad 0"},
        {0x6F, true, true, "keypad /"},
        {0x0C, false, true, "keypad 5 without Num Lock"},
        {0x70, false, true, "F1"},
        {0x7B, false, true, "F12"},
        {0xBA, true, true, "OEM 1"},
        {0xC0, true, true, "OEM 3"},
        {0xDE, true, true, "OEM 7"},
        {0xE2, true, true, "the 102nd key"},
        {0x1C, false, true, "Convert"},
        {0x15, false, true, "Kana"},
        {0xE7, true, true, "a character without a key"},
        {0x00, true, true, "a key without a code that types"},
        {0x00, false, false, "a key without a code that types nothing"},
        {0x10, false, false, "Shift"},
        {0x11, false, false, "Ctrl"},
        {0x12, false, false, "Alt"},
        {0xA0, false, false, "left Shift"},
        {0xA5, false, false, "right Alt"},
        {0x14, false, false, "Caps Lock"},
        {0x90, false, false, "Num Lock"},
        {0x91, false, false, "Scroll Lock"},
        {0x13, false, false, "Pause"},
        {0x2C, false, false, "Print Screen"},
        {0x5B, false, false, "left Windows"},
        {0x5D, false, false, "menu"},
        {0x7C, false, false, "F13"},
        {0x87, false, false, "F24"},
        {0xAD, false, false, "volume mute"},
        {0xB3, false, false, "media play"},
        {0xA6, false, false, "browser back"},
    };
    // A mismatch does not stop the loop, so one run names each wrong key.
    for (const Case& c : cases) {
        EXPECT_EQ(buffered_by_a_pc_keyboard(c.key, c.types), c.buffered) << c.what;
    }
}

} // namespace
