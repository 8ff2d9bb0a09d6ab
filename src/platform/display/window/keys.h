// Which key presses in the window mean what: the keys a PC keyboard would have
// put into its buffer end the key wait; a few others belong to the window.
#pragma once

#include <SDL.h>

enum class WindowKey {
    ignored,           // no key for the program: a lone modifier or lock, a media key
    key,               // a key the program sees: it ends the wait
    interrupt,         // Ctrl+C or Ctrl+Break
    snapshot,          // Ctrl+F5: save the screen, the wait goes on
    toggle_fullscreen, // Alt+Enter
};

WindowKey classify_key_press(const SDL_Keysym& key);
