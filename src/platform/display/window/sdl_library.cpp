/*
 * Fills one process-wide table of SDL function pointers on first demand and hands out its address
 * from then on. Binding stops at the first name the library lacks, and that name goes into the
 * error text. A flag set only after every lookup succeeds keeps a partly filled table from being
 * returned.
 */
#include "platform/display/window/sdl_library.h"

#include "platform/display/window/shared_library.h"

#include <optional>

namespace {

// Every function of the table from library: the name of the first it lacks.
std::optional<std::string> bind_functions(const SharedLibrary& library, SdlFunctions& sdl) {
// For Quit this looks up "SDL_Quit" and stores it in sdl.Quit; the return inside leaves
// bind_functions itself.
#define MANDELVIEW_SDL_BIND(name)                                                                  \
    sdl.name = shared_library_function<decltype(sdl.name)>(library, "SDL_" #name);                 \
    if (sdl.name == nullptr) {                                                                     \
        return "SDL_" #name;                                                                       \
    }
    MANDELVIEW_SDL_FUNCTIONS(MANDELVIEW_SDL_BIND)
    MANDELVIEW_SDL_BIND(GetWindowWMInfo)
#undef MANDELVIEW_SDL_BIND
    return std::nullopt;
}

} // namespace

const SdlFunctions* load_sdl(std::string& why) {
    static SdlFunctions loaded;
    static bool complete = false;
    if (complete) {
        return &loaded;
    }
    const SharedLibrary library = load_shared_library(sdl_library_name);
    if (library.handle == nullptr) {
        why = library.error;
        return nullptr;
    }
    if (const std::optional<std::string> missing = bind_functions(library, loaded)) {
        why = std::string(sdl_library_name) + " has no " + *missing +
              ": this program needs SDL 2.0.12 or later";
        return nullptr;
    }
    complete = true;
    return &loaded;
}
