// What a key press in the window means, whichever window system it came from.
#pragma once

enum class WindowKey {
    ignored,           // no key for the program: a lone modifier or lock, a media key
    key,               // a key the program sees: it ends the wait
    interrupt,         // Ctrl+C or Ctrl+Break
    snapshot,          // Ctrl+F5: save the screen, the wait goes on
    toggle_fullscreen, // Alt+Enter
};
