#include "platform/display/window/keys.h"

namespace {

bool held(const SDL_Keysym& key, int modifiers) {
    return (key.mod & modifiers) != 0;
}

// The keys of a 101/102-key PC keyboard (with the extra keys of Japanese and
// Korean layouts) that its BIOS turned into buffered characters. Not among
// them: the modifiers, the locks, Print Screen and Pause, which the BIOS acted
// on itself, the Windows and menu keys, and keys a PC keyboard lacked (F13 on,
// media and volume keys).
bool buffered_by_a_pc_keyboard(const SDL_Keysym& key) {
    const SDL_Scancode code = key.scancode;
    switch (code) {
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_NUMLOCKCLEAR:
        return false;
    case SDL_SCANCODE_NONUSBACKSLASH:
    case SDL_SCANCODE_INTERNATIONAL1:
    case SDL_SCANCODE_INTERNATIONAL2:
    case SDL_SCANCODE_INTERNATIONAL3:
    case SDL_SCANCODE_INTERNATIONAL4:
    case SDL_SCANCODE_INTERNATIONAL5:
    case SDL_SCANCODE_LANG1:
    case SDL_SCANCODE_LANG2:
        return true;
    case SDL_SCANCODE_UNKNOWN:
        // A key the window system could not place: it counts when it types a
        // character.
        return key.sym != SDLK_UNKNOWN && (key.sym & SDLK_SCANCODE_MASK) == 0;
    default:
        return code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_KP_PERIOD;
    }
}

} // namespace

WindowKey classify_key_press(const SDL_Keysym& key) {
    const bool ctrl = held(key, KMOD_CTRL);
    const bool alt = held(key, KMOD_ALT);
    if (alt && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER)) {
        return WindowKey::toggle_fullscreen;
    }
    if (ctrl && !alt) {
        // C by the layout's letter, as the BIOS read Ctrl+C; Break where the key is.
        if (key.sym == SDLK_c || key.scancode == SDL_SCANCODE_PAUSE || key.sym == SDLK_PAUSE) {
            return WindowKey::interrupt;
        }
        if (key.scancode == SDL_SCANCODE_F5) {
            return WindowKey::snapshot;
        }
    }
    return buffered_by_a_pc_keyboard(key) ? WindowKey::key : WindowKey::ignored;
}
