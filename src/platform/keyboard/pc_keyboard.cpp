#include "platform/keyboard/pc_keyboard.h"

namespace {

// The virtual-key codes the rule names (winuser.h's VK_ values).
namespace vk {
constexpr std::uint16_t back = 0x08;
constexpr std::uint16_t tab = 0x09;
constexpr std::uint16_t clear = 0x0C; // keypad 5 without Num Lock
constexpr std::uint16_t enter = 0x0D;
constexpr std::uint16_t kana_or_hangul = 0x15;
constexpr std::uint16_t junja = 0x17;
constexpr std::uint16_t hanja_or_kanji = 0x19;
constexpr std::uint16_t escape = 0x1B;
constexpr std::uint16_t convert = 0x1C;
constexpr std::uint16_t nonconvert = 0x1D;
constexpr std::uint16_t space = 0x20;
constexpr std::uint16_t down = 0x28; // Page Up, Page Down, End, Home and the arrows before it
constexpr std::uint16_t insert = 0x2D;
constexpr std::uint16_t del = 0x2E;
constexpr std::uint16_t digit_0 = 0x30;
constexpr std::uint16_t digit_9 = 0x39;
constexpr std::uint16_t letter_a = 0x41;
constexpr std::uint16_t letter_z = 0x5A;
constexpr std::uint16_t numpad_0 = 0x60;
constexpr std::uint16_t divide = 0x6F; // the keypad's operators and point before it
constexpr std::uint16_t f1 = 0x70;
constexpr std::uint16_t f12 = 0x7B;
constexpr std::uint16_t oem_1 = 0xBA; // ;: and the punctuation up to `~
constexpr std::uint16_t oem_3 = 0xC0;
constexpr std::uint16_t oem_4 = 0xDB; // [{ up to the keyboard's eighth OEM key
constexpr std::uint16_t oem_8 = 0xDF;
constexpr std::uint16_t oem_102 = 0xE2; // the 102nd key, <> or \| beside the left Shift
constexpr std::uint16_t packet = 0xE7;  // a character typed without a key of its own
} // namespace vk

bool between(std::uint16_t key, std::uint16_t first, std::uint16_t last) {
    return key >= first && key <= last;
}

} // namespace

bool buffered_by_a_pc_keyboard(std::uint16_t key, bool types_a_character) {
    switch (key) {
    case vk::back:
    case vk::tab:
    case vk::clear:
    case vk::enter:
    case vk::kana_or_hangul:
    case vk::junja:
    case vk::hanja_or_kanji:
    case vk::escape:
    case vk::convert:
    case vk::nonconvert:
    case vk::insert:
    case vk::del:
    case vk::oem_102:
    case vk::packet:
        return true;
    default:
        break;
    }
    if (between(key, vk::space, vk::down) || between(key, vk::digit_0, vk::digit_9) ||
        between(key, vk::letter_a, vk::letter_z) || between(key, vk::numpad_0, vk::divide) ||
        between(key, vk::f1, vk::f12) || between(key, vk::oem_1, vk::oem_3) ||
        between(key, vk::oem_4, vk::oem_8)) {
        return true;
    }
    // A key the layout gives no code of the list: it counts when it types.
    return key == 0 && types_a_character;
}
