// Which key presses in the Win32 window mean what, by the keyboard's
// virtual-key codes: the same rule as the SDL window's (keys.h), the keys a PC
// keyboard would have buffered ending the wait.
#pragma once

#include "platform/display/window/key_meaning.h"

#include <cstdint>

struct VirtualKeyPress {
    std::uint16_t key = 0;          // the virtual-key code (VK_...)
    bool types_a_character = false; // the layout gives it a character
    bool ctrl = false;
    bool alt = false;
};

WindowKey classify_virtual_key(const VirtualKeyPress& press);
