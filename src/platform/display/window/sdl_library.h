// SDL2's functions, as the window display calls them: loaded from SDL's
// library the first time the window opens, not by the loader at the
// program's start, so that a run that never opens a window (the offscreen or
// the terminal display, illegal bounds, a prompt left unanswered) pays
// nothing for SDL and the fifty-odd libraries it stands on (sound, input,
// D-Bus, ...). Every function is looked up once, and the table is used only
// when all of them were found: a library too old to have one is refused as a
// missing one is.
#pragma once

#include <SDL.h>
#include <string>

struct SDL_SysWMinfo; // SDL_syswm.h, which only connection.cpp includes

// The table's functions, each by its name without the SDL_ prefix.
#define MANDELVIEW_SDL_FUNCTIONS(FUNCTION)                                                         \
    FUNCTION(CreateRenderer)                                                                       \
    FUNCTION(CreateTexture)                                                                        \
    FUNCTION(CreateWindow)                                                                         \
    FUNCTION(DestroyRenderer)                                                                      \
    FUNCTION(DestroyTexture)                                                                       \
    FUNCTION(DestroyWindow)                                                                        \
    FUNCTION(GetCurrentVideoDriver)                                                                \
    FUNCTION(GetDisplayUsableBounds)                                                               \
    FUNCTION(GetError)                                                                             \
    FUNCTION(GetMouseState)                                                                        \
    FUNCTION(GetNumVideoDrivers)                                                                   \
    FUNCTION(GetRendererOutputSize)                                                                \
    FUNCTION(GetVersion)                                                                           \
    FUNCTION(GetVideoDriver)                                                                       \
    FUNCTION(GetWindowDisplayIndex)                                                                \
    FUNCTION(GetWindowFlags)                                                                       \
    FUNCTION(GetWindowSize)                                                                        \
    FUNCTION(InitSubSystem)                                                                        \
    FUNCTION(LockTexture)                                                                          \
    FUNCTION(PeepEvents)                                                                           \
    FUNCTION(PumpEvents)                                                                           \
    FUNCTION(Quit)                                                                                 \
    FUNCTION(QuitSubSystem)                                                                        \
    FUNCTION(RenderClear)                                                                          \
    FUNCTION(RenderCopy)                                                                           \
    FUNCTION(RenderDrawRect)                                                                       \
    FUNCTION(RenderPresent)                                                                        \
    FUNCTION(SetHint)                                                                              \
    FUNCTION(SetHintWithPriority)                                                                  \
    FUNCTION(SetRenderDrawColor)                                                                   \
    FUNCTION(SetTextureBlendMode)                                                                  \
    FUNCTION(SetTextureScaleMode)                                                                  \
    FUNCTION(SetWindowFullscreen)                                                                  \
    FUNCTION(SetWindowPosition)                                                                    \
    FUNCTION(SetWindowSize)                                                                        \
    FUNCTION(ShowCursor)                                                                           \
    FUNCTION(ShowWindow)                                                                           \
    FUNCTION(StopTextInput)                                                                        \
    FUNCTION(UnlockTexture)                                                                        \
    FUNCTION(WaitEventTimeout)                                                                     \
    FUNCTION(WasInit)

struct SdlFunctions {
#define MANDELVIEW_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
    MANDELVIEW_SDL_FUNCTIONS(MANDELVIEW_SDL_MEMBER)
#undef MANDELVIEW_SDL_MEMBER
    // Declared in SDL_syswm.h, whose X11 headers the rest of the display
    // keeps out; connection.cpp checks the type against it.
    SDL_bool(SDLCALL* GetWindowWMInfo)(SDL_Window* window, SDL_SysWMinfo* info) = nullptr;
};

// The library by its soname, as the loader would have looked for it.
inline constexpr const char* sdl_library_name = "libSDL2-2.0.so.0";

// The table, from the library loaded the first time it is asked for (the
// same library whatever else in the process loaded it first); nullptr where
// the library cannot be loaded or lacks one of the functions, and then why
// says so, in a few words for "cannot open the window: ...". A failed load is
// tried again on the next call.
const SdlFunctions* load_sdl(std::string& why);
