// Kept apart from the rest of the window display: the X11 headers that
// SDL_syswm.h brings in declare names of their own (Screen, Window, None).
#include "platform/display/window/connection.h"

#include <SDL_syswm.h>

int window_event_descriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)window;
#endif
    return -1;
}
