#include "platform/display/window/virtual_keys.h"

#include "platform/keyboard/pc_keyboard.h"

namespace {

constexpr std::uint16_t vk_cancel = 0x03; // Ctrl+Break
constexpr std::uint16_t vk_return = 0x0D;
constexpr std::uint16_t vk_pause = 0x13;
constexpr std::uint16_t vk_c = 0x43;
constexpr std::uint16_t vk_f5 = 0x74;

} // namespace

WindowKey classify_virtual_key(const VirtualKeyPress& press) {
    // The keypad's Enter has the same code, as the BIOS gave both one.
    if (press.alt && press.key == vk_return) {
        return WindowKey::toggle_fullscreen;
    }
    // Ctrl with Alt is AltGr on many layouts: a character, not a command.
    if (press.ctrl && !press.alt) {
        // C by the layout's letter, as the BIOS read Ctrl+C; Break where the
        // key is (with Ctrl, the keyboard gives it as Cancel).
        if (press.key == vk_c || press.key == vk_cancel || press.key == vk_pause) {
            return WindowKey::interrupt;
        }
        if (press.key == vk_f5) {
            return WindowKey::snapshot;
        }
    }
    return buffered_by_a_pc_keyboard(press.key, press.types_a_character) ? WindowKey::key
                                                                         : WindowKey::ignored;
}
