/*
 * Builds SDL key presses by hand and checks what classify_key_press makes of each: a key for the
 * program, a press to ignore, an interrupt, a snapshot or a switch of full screen. Each row of one
 * table goes through the same check, so a new rule needs only a new row. The tests make no SDL
 * calls and open no window, because a key press is plain data.
 */
#include "platform/display/window/keys.h"

#include <gtest/gtest.h>

namespace {

// Scancode (the place on the keyboard) and keycode (what the layout puts there) are passed
// separately so that a row can make them disagree, as SDL_SCANCODE_J with SDLK_c does. The braces
// zero the field that is not set here.
SDL_Keysym press(SDL_Scancode scancode, SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Keysym keysym{};
    keysym.scancode = scancode;
    keysym.sym = key;
    keysym.mod = modifiers;
    return keysym;
}

TEST(WindowKeys, WhatAPcKeyboardBufferedEndsTheWait) {
    struct Case {
        const char* name;
        SDL_Keysym key;
        WindowKey expected;
    };
    // The rows stand in three groups: presses that count as a key, presses that are ignored, and
    // combinations with a meaning of their own. Near neighbours mark the borders: Ctrl+C
    // interrupts but Ctrl+Alt+C is a key, F5 is a key until Ctrl is held, and Pause is ignored
    // until Ctrl is held. A modifier's own press carries its own bit, so left Shift comes with
    // KMOD_LSHIFT and must still be ignored. Left and right modifiers both appear, since either
    // side has to count.
    const Case cases[] = {
        {"a letter", press(SDL_SCANCODE_A, SDLK_a), WindowKey::key},
        {"a digit with Shift", press(SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT), WindowKey::key},
        {"Space", press(SDL_SCANCODE_SPACE, SDLK_SPACE), WindowKey::key},
        {"Enter", press(SDL_SCANCODE_RETURN, SDLK_RETURN), WindowKey::key},
        {"Escape", press(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), WindowKey::key},
        {"F12", press(SDL_SCANCODE_F12, SDLK_F12), WindowKey::key},
        {"an arrow", press(SDL_SCANCODE_LEFT, SDLK_LEFT), WindowKey::key},
        {"the keypad's Enter", press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), WindowKey::key},
        {"the 102nd key", press(SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS), WindowKey::key},
        {"Alt with a letter", press(SDL_SCANCODE_X, SDLK_x, KMOD_LALT), WindowKey::key},
        {"Ctrl with another letter", press(SDL_SCANCODE_V, SDLK_v, KMOD_LCTRL), WindowKey::key},
        {"F5 without Ctrl", press(SDL_SCANCODE_F5, SDLK_F5), WindowKey::key},
        {"Ctrl+Alt+C", press(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL | KMOD_LALT), WindowKey::key},
        {"a key the system could not place that types a character",
         press(SDL_SCANCODE_UNKNOWN, 0xE9), WindowKey::key},

        {"left Shift", press(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), WindowKey::ignored},
        {"right Ctrl", press(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL), WindowKey::ignored},
        {"left Alt", press(SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT), WindowKey::ignored},
        {"AltGr", press(SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT), WindowKey::ignored},
        {"a Windows key", press(SDL_SCANCODE_LGUI, SDLK_LGUI, KMOD_LGUI), WindowKey::ignored},
        {"the menu key", press(SDL_SCANCODE_APPLICATION, SDLK_APPLICATION), WindowKey::ignored},
        {"Caps Lock", press(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK), WindowKey::ignored},
        {"Num Lock", press(SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR), WindowKey::ignored},
        {"Scroll Lock", press(SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK), WindowKey::ignored},
        {"Print Screen", press(SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN), WindowKey::ignored},
        {"Pause alone", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE), WindowKey::ignored},
        {"a volume key", press(SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP), WindowKey::ignored},
        {"F13", press(SDL_SCANCODE_F13, SDLK_F13), WindowKey::ignored},
        {"an unplaced key that types nothing", press(SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN),
         WindowKey::ignored},

        {"Ctrl+C", press(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL), WindowKey::interrupt},
        {"Ctrl+Shift+C", press(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL | KMOD_LSHIFT),
         WindowKey::interrupt},
        {"Ctrl+C where the layout puts C elsewhere", press(SDL_SCANCODE_J, SDLK_c, KMOD_LCTRL),
         WindowKey::interrupt},
        {"Ctrl+Break", press(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), WindowKey::interrupt},
        {"Ctrl+F5", press(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL), WindowKey::snapshot},
        {"Ctrl+Shift+F5", press(SDL_SCANCODE_F5, SDLK_F5, KMOD_RCTRL | KMOD_RSHIFT),
         WindowKey::snapshot},
        {"Alt+Enter", press(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT),
         WindowKey::toggle_fullscreen},
        {"Alt+Enter on the keypad", press(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT),
         WindowKey::toggle_fullscreen},
    };
    for (const Case& c : cases) {
        // EXPECT lets the remaining rows run after a mismatch, and the name tells which row
        // failed.
        EXPECT_EQ(classify_key_press(c.key), c.expected) << c.name;
    }
}

} // namespace
