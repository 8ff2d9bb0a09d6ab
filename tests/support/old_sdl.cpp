// A stand-in for an SDL2 library older than the window display needs, loaded
// in place of SDL's (LD_LIBRARY_PATH, under SDL's file name): it tells its
// version and has none of the functions the window draws with.
#include <SDL.h>

extern "C" void SDL_GetVersion(SDL_version* version) {
    version->major = 2;
    version->minor = 0;
    version->patch = 0;
}
