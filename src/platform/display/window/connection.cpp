// Kept apart from the rest of the window display: the X11 headers that
// SDL_syswm.h brings in declare names of their own (Screen, Window, None).
#include "platform/display/window/connection.h"

#include "platform/display/window/shared_library.h"
#include "platform/process/process.h"

#include <SDL_syswm.h>
#include <array>
#include <string>
#include <type_traits>

static_assert(
    std::is_same_v<decltype(SdlFunctions::GetWindowWMInfo), decltype(&SDL_GetWindowWMInfo)>,
    "the table's SDL_GetWindowWMInfo is SDL's");

int window_event_descriptor(const SdlFunctions& sdl, SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl.GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return ConnectionNumber(info.info.x11.display);
    }
#else
    (void)sdl;
    (void)window;
#endif
    return -1;
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The few functions of Xlib's the watch calls, from the library SDL's X11
// video uses (loaded by then: the window is on X11).
struct Xlib {
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
    decltype(&XGetErrorText) get_error_text = nullptr;
};

bool load_xlib(Xlib& xlib) {
    const SharedLibrary library = load_shared_library("libX11.so.6");
    xlib.set_error_handler =
        shared_library_function<decltype(xlib.set_error_handler)>(library, "XSetErrorHandler");
    xlib.set_io_error_handler =
        shared_library_function<decltype(xlib.set_io_error_handler)>(library, "XSetIOErrorHandler");
    xlib.get_error_text =
        shared_library_function<decltype(xlib.get_error_text)>(library, "XGetErrorText");
    return xlib.set_error_handler != nullptr && xlib.set_io_error_handler != nullptr &&
           xlib.get_error_text != nullptr;
}

struct Watch {
    bool on = false;
    Xlib xlib;
    XErrorHandler previous_error_handler = nullptr;
    XIOErrorHandler previous_io_error_handler = nullptr;
};

Watch watch;

constexpr const char* went_away = "mandelview: the window system went away\n";

[[noreturn]] int on_broken_connection(Display*) {
    end_process(status_window_system_gone, went_away);
}

// A request on a window, drawable or picture that no longer exists: someone
// else destroyed the window. Anything else refused is named as the server
// names it.
[[noreturn]] int on_refused_request(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        end_process(status_window_system_gone, went_away);
    }
    std::array<char, 160> text{};
    watch.xlib.get_error_text(display, error->error_code, text.data(),
                              static_cast<int>(text.size()));
    end_process(status_window_system_gone,
                std::string("mandelview: the window system refused a request: ") + text.data() +
                    "\n");
}

} // namespace

void watch_window_system(const SdlFunctions& sdl, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (watch.on || sdl.GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || !load_xlib(watch.xlib)) {
        return;
    }
    // SDL has set its own handlers by now; these take over from them.
    watch.previous_error_handler = watch.xlib.set_error_handler(on_refused_request);
    watch.previous_io_error_handler = watch.xlib.set_io_error_handler(on_broken_connection);
    watch.on = true;
}

void stop_watching_window_system() {
    if (watch.on) {
        watch.xlib.set_error_handler(watch.previous_error_handler);
        watch.xlib.set_io_error_handler(watch.previous_io_error_handler);
        watch = Watch{};
    }
}
#else
void watch_window_system(const SdlFunctions&, SDL_Window*) {}
void stop_watching_window_system() {}
#endif
