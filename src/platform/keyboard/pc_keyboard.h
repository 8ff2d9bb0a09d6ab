// Which keys of a PC keyboard its BIOS put into the keyboard buffer, by the
// virtual-key codes of the Windows keyboard (the console's key events and a
// Win32 window's messages carry them): a pure rule, which the key wait on the
// Windows console and the Win32 window share.
#pragma once

#include <cstdint>

// The 101/102-key keyboard's keys that typed a character or a key code
// (letters, digits, punctuation, Enter, Tab, Backspace, Escape, the arrows and
// the keys above them, the keypad, F1 to F12) and the extra keys of Japanese
// and Korean layouts; a key that types a character is one whatever its code
// (VK_PACKET, a key the layout gives no code). Not among them: the modifiers,
// the locks, Print Screen and Pause, which the BIOS acted on itself, the
// Windows and menu keys, and keys a PC keyboard lacked (F13 on, media and
// volume keys, the browser keys).
bool buffered_by_a_pc_keyboard(std::uint16_t virtual_key, bool types_a_character);
