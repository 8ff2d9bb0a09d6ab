// Kept apart from the rest of the window display: the X11 headers that
// SDL_syswm.h brings in declare names of their own (Screen, Window, None).
#include "platform/display/window/connection.h"

#include "platform/process/process.h"

#include <SDL_syswm.h>
#include <array>
#include <string>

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

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct Watch {
    bool on = false;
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
    XGetErrorText(display, error->error_code, text.data(), static_cast<int>(text.size()));
    end_process(status_window_system_gone,
                std::string("mandelview: the window system refused a request: ") + text.data() +
                    "\n");
}

} // namespace

void watch_window_system(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (watch.on || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    // SDL has set its own handlers by now; these take over from them.
    watch.previous_error_handler = XSetErrorHandler(on_refused_request);
    watch.previous_io_error_handler = XSetIOErrorHandler(on_broken_connection);
    watch.on = true;
}

void stop_watching_window_system() {
    if (watch.on) {
        XSetErrorHandler(watch.previous_error_handler);
        XSetIOErrorHandler(watch.previous_io_error_handler);
        watch = Watch{};
    }
}
#else
void watch_window_system(SDL_Window*) {}
void stop_watching_window_system() {}
#endif
