// The web display: the screen on the page's <canvas>. While the picture is
// drawn, at most about 60 times a second, the page is shown what has changed
// and has its turn (page.js puts the program aside meanwhile), so that the
// browser paints, and a key or the interrupt key is seen while the drawing
// goes on, however few pixels the view plots.
#include "platform/display/web/backend.h"

#include "platform/display/changed_area.h"
#include "platform/display/web/identity.h"
#include "platform/process/at_exit.h"

#include <csignal>
#include <cstdint>
#include <emscripten.h>
#include <unistd.h>
#include <utility>

// The page's side (page.js).
extern "C" {
void mandelview_page_show_picture(const std::uint8_t* pixels, const std::uint8_t* dac);
void mandelview_page_present(int left, int top, int right, int bottom);
void mandelview_page_hide_picture();
void mandelview_page_wait_for_key(int timeout_ms);
void mandelview_page_yield();
int mandelview_page_key_waiting();
void mandelview_page_deliver_signals();
// Called by the page too, when a signal comes while the program waits for input.
void mandelview_page_signal(int sig);
}

namespace {

constexpr double turn_interval_ms = 1000.0 / 60;

static_assert(sizeof(DacPalette) == 256 * 3, "the page reads the DAC as 768 bytes");

// The looks while drawing, which come every few points, read the clock one
// time in this many: each reading is a call out to the page, which costs the
// scan more than the few points it takes from the workers between two looks.
// A turn of the page then comes at most this many looks late.
constexpr int looks_between_clock_readings = 8;

struct PageDisplay {
    // The pixels changed since the page was last told.
    ChangedArea changed;
    double last_turn_ms = 0;
    int looks_until_clock = 0;
};

PageDisplay shown;

void present_changes() {
    if (const ChangedArea changed = std::exchange(shown.changed, {}); !nothing_changed(changed)) {
        mandelview_page_present(changed.left, changed.top, changed.right, changed.bottom);
    }
}

bool wait_for_key_on_page(int timeout_ms) {
    present_changes();
    mandelview_page_wait_for_key(timeout_ms);
    mandelview_page_deliver_signals();
    return mandelview_page_key_waiting() != 0;
}

void pixel_changed_on_page(const Screen&, int column, int row) {
    mark_changed(shown.changed, column, row);
}

// At a look while the picture is drawn, every few points.
void look_at_page_while_drawing() {
    if (--shown.looks_until_clock > 0) {
        return;
    }
    shown.looks_until_clock = looks_between_clock_readings;
    const double now = emscripten_get_now();
    if (now - shown.last_turn_ms < turn_interval_ms) {
        return;
    }
    present_changes();
    mandelview_page_yield();
    shown.last_turn_ms = emscripten_get_now();
    mandelview_page_deliver_signals();
}

// The way out with the picture up (a trap, the interrupt key): the page shows
// every pixel drawn, and the picture stays.
constexpr ExitSteps page_steps = {.at_exit = present_changes};

bool open_page(const Screen& screen, const DisplaySetup&) {
    shown = PageDisplay{};
    mandelview_page_show_picture(screen.pixels.data(), &screen.dac[0].red);
    shown.last_turn_ms = emscripten_get_now();
    register_exit_steps(page_steps);
    return true;
}

void close_page() {
    withdraw_exit_steps(page_steps);
    mandelview_page_hide_picture();
    shown = PageDisplay{};
}

constexpr DisplayBackend page = {
    .identity = web_identity,
    .open = open_page,
    .pixel_changed = pixel_changed_on_page,
    .close = close_page,
    .key_wait = wait_for_key_on_page,
    .interruption_step = look_at_page_while_drawing,
};

} // namespace

// A signal from the page (its interrupt key), delivered as the system
// delivers one: to the handler when there is one, held while it is blocked,
// and otherwise by the default action, which for the signals the page sends
// ends the process, with 128 plus the signal's number as the status a shell
// reports. Emscripten's raise() does nothing for a signal at its default.
extern "C" EMSCRIPTEN_KEEPALIVE void mandelview_page_signal(int sig) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (current.sa_handler == SIG_DFL && sigismember(&blocked, sig) == 0) {
        _exit(128 + sig);
    }
    if (current.sa_handler != SIG_IGN) {
        raise(sig);
    }
}

const DisplayBackend& web_backend() {
    return page;
}
