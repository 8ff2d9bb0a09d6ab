// How a backend shows the screen. The display services own the screen and call
// these as it changes; a backend never computes anything of the picture.
#pragma once

#include "platform/screen.h"

struct DisplayBackend {
    // The switch to mode 13h: start showing screen (cleared, palette loaded).
    // Returns false when the picture cannot be shown; the switch is then refused.
    bool (*open)(const Screen& screen);
    // One pixel of screen has a new index.
    void (*pixel_changed)(const Screen& screen, int column, int row);
    // The program's own restore: the picture goes away.
    void (*close)();
    // The process ends in the graphics mode: the picture stays as it is.
    void (*abandon)();
};

// The screen in memory only: nothing to show, nothing to tear down.
const DisplayBackend& offscreen_backend();
