// A Weston module for the tests: a seat with a keyboard and a pointer, which
// Weston's headless backend has none of, and keys pressed on it from outside.
// Each byte read from the descriptor that MANDELVIEW_TEST_KEYS_FD names is a
// Linux key code, pressed and released on the seat's keyboard, for the window
// that has the keyboard focus.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <libweston/libweston.h>
#include <unistd.h>

// Exported by libweston but declared only in its private headers; these are
// their declarations in the libweston the module is built against.
extern "C" {
void weston_seat_init(weston_seat* seat, weston_compositor* compositor, const char* seat_name);
int weston_seat_init_keyboard(weston_seat* seat, xkb_keymap* keymap);
int weston_seat_init_pointer(weston_seat* seat);
void notify_key(weston_seat* seat, const timespec* time, std::uint32_t key,
                wl_keyboard_key_state state, weston_key_state_update update_state);
WL_EXPORT int wet_module_init(weston_compositor* compositor, int* argc, char* argv[]);
}

namespace {

// Weston keeps the seat for as long as it runs, and loads this module once.
weston_seat test_seat;

int press_key_read(int fd, std::uint32_t mask, void*) {
    unsigned char code = 0;
    if ((mask & WL_EVENT_READABLE) == 0 || read(fd, &code, 1) != 1) {
        return 0;
    }
    timespec now{};
    weston_compositor_get_time(&now);
    notify_key(&test_seat, &now, code, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
    notify_key(&test_seat, &now, code, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
    return 0;
}

} // namespace

WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char*[]) {
    weston_seat_init(&test_seat, compositor, "default");
    if (weston_seat_init_keyboard(&test_seat, nullptr) < 0 ||
        weston_seat_init_pointer(&test_seat) < 0) {
        return -1;
    }
    if (const char* keys = std::getenv("MANDELVIEW_TEST_KEYS_FD")) {
        wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
        if (wl_event_loop_add_fd(loop, std::atoi(keys), WL_EVENT_READABLE, press_key_read,
                                 nullptr) == nullptr) {
            return -1;
        }
    }
    return 0;
}
