#include "platform/display/display.h"

#include "platform/console/console.h"
#include "platform/console/streams.h"
#include "platform/display/explore_gesture.h"
#include "platform/display/snapshot.h"
#include "platform/keyboard/key_mode.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::int16_t text_mode = 3;
constexpr std::int16_t highest_colour = 255;

struct DisplayState {
    // As start-up chose it; its backend is nullptr where the display has
    // nothing to draw on or the build leaves it out.
    DisplaySetup setup;
    // The adapter code in force: the one forced, else the backend's.
    std::int16_t adapter_code = ADAPTER_CGA;
    std::int16_t startup_text_columns = 80;
    std::int16_t startup_text_rows = 25;
    bool graphics = false;
    bool waiting_for_key_mode = false;
    std::uint8_t colour = 15;
    Screen screen;
    // MANDELVIEW_EXPLORE_FD's descriptor, and the gesture that ended this
    // key wait, written there at the restore.
    std::optional<int> explore_descriptor;
    std::optional<ExploreGesture> chosen_gesture;
};

DisplayState display;

// The text mode in force at start-up, as the terminal on the standard streams
// reports its size; 80 x 25 when there is none.
void capture_text_mode() {
    if (const std::optional<TextSize> size = standard_streams_text_size()) {
        // The cap keeps the narrowing exact: a terminal 300 columns wide is recorded as 255.
        display.startup_text_columns = static_cast<std::int16_t>(std::min(size->columns, 255));
        display.startup_text_rows = static_cast<std::int16_t>(std::min(size->rows, 255));
    }
}

// The backend's own steps in the key wait and at the drawing's interruption
// points, from its open to its close.
void install_backend_steps(const DisplayBackend* backend) {
    set_display_key_wait(backend != nullptr ? backend->key_wait : nullptr);
    set_interruption_step(backend != nullptr ? backend->interruption_step : nullptr);
}

void save_snapshot() {
    if (display.setup.snapshot_path.empty()) {
        return;
    }
    const std::string error = write_snapshot(display.screen, display.setup.snapshot_path);
    if (!error.empty()) {
        write_error_line(error);
    }
}

// The process ends in the graphics mode: the picture stays as it is (the
// backend has left it by now, see at_exit.h) and is saved.
void leave_graphics_at_exit() {
    if (display.graphics) {
        display.graphics = false;
        install_backend_steps(nullptr);
        save_snapshot();
    }
}

constexpr ExitSteps graphics_steps = {.at_exit = leave_graphics_at_exit};

std::int16_t enter_mode_256() {
    if (!display.waiting_for_key_mode) {
        // A refused switch still leads to the key wait, so the keyboard is
        // readied for it either way.
        catch_exit_signals();
        enter_key_mode();
        display.waiting_for_key_mode = true;
    }
    if (!display.graphics &&
        (display.setup.backend == nullptr || !offers_mode_256(display.adapter_code))) {
        return 0;
    }
    display.screen.pixels.fill(0);
    display.screen.dac = vga_default_palette();
    display.colour = 15;
    if (!display.graphics) {
        // Before the backend's own steps, which then run first.
        register_exit_steps(graphics_steps);
        if (!display.setup.backend->open(display.screen, display.setup)) {
            withdraw_exit_steps(graphics_steps);
            return 0;
        }
        install_backend_steps(display.setup.backend);
    }
    display.graphics = true;
    return 1;
}

// The companion learns of the gesture before the restore's own output (the
// echo) and the end of the run, whatever it then makes of them.
void tell_companion_of_gesture() {
    if (display.chosen_gesture && display.explore_descriptor) {
        write_explore_line(*display.explore_descriptor,
                           gesture_line(last_read_values(), *display.chosen_gesture));
    }
    display.chosen_gesture.reset();
}

std::int16_t restore_text_mode() {
    if (display.graphics) {
        tell_companion_of_gesture();
        display.graphics = false;
        install_backend_steps(nullptr);
        display.setup.backend->close();
        withdraw_exit_steps(graphics_steps);
        save_snapshot();
    }
    if (display.waiting_for_key_mode) {
        display.waiting_for_key_mode = false;
        leave_key_mode();
        release_exit_signals();
    }
    return 1;
}

} // namespace

void choose_explore_gesture(const ExploreGesture& gesture) {
    if (display.graphics && display.explore_descriptor && !display.chosen_gesture) {
        display.chosen_gesture = gesture;
    }
}

bool explore_gesture_chosen() {
    return display.chosen_gesture.has_value();
}

void start_display(DisplaySetup setup) {
    display.setup = std::move(setup);
    display.explore_descriptor = setting_number(display.setup.settings, explore_setting);
    if (display.setup.backend != nullptr && display.setup.backend->open == nullptr) {
        display.setup.backend = nullptr;
    }
    // The backend judges its display whatever the setting says of the
    // adapter: what it learns (the terminal's answers) also decides how it
    // shows the picture.
    std::optional<std::int16_t> judged = ADAPTER_VGA;
    if (display.setup.backend != nullptr && display.setup.backend->adapter_code != nullptr) {
        judged = display.setup.backend->adapter_code(display.setup);
    }
    if (display.setup.adapter_code) {
        display.adapter_code = *display.setup.adapter_code;
    } else if (display.setup.backend == nullptr) {
        display.adapter_code = ADAPTER_CGA;
    } else if (judged) {
        display.adapter_code = *judged;
    } else {
        display.setup.backend = nullptr;
        display.adapter_code = ADAPTER_CGA;
    }
    capture_text_mode();
}

VideoConfig query_adapter() {
    VideoConfig config{};
    if (display.graphics) {
        // The values follow VideoConfig's field order; in both cases the two zeros before the last
        // 256 are the adapter and monitor codes, filled in below.
        config = {screen_width, screen_height, 40, 25, 256, 8, 1, MODE_256, 0, 0, 256};
    } else {
        config = {
            0, 0,  display.startup_text_columns, display.startup_text_rows, 16, 0, 8, text_mode, 0,
            0, 256};
    }
    config.adapter_code = display.adapter_code;
    // Analog colour monitor with a VGA or MCGA, enhanced colour otherwise.
    config.monitor_code = offers_mode_256(display.adapter_code) ? 16 : 4;
    return config;
}

std::int16_t set_video_mode(std::int16_t mode) {
    handle_pending_signal();
    if (mode == MODE_256) {
        return enter_mode_256();
    }
    if (mode == MODE_RESTORE) {
        return restore_text_mode();
    }
    return 0;
}

std::int16_t set_color(std::int16_t index) {
    handle_pending_signal();
    if (!display.graphics) {
        return -1;
    }
    const std::int16_t previous = display.colour;
    // Clamping comes before the cast, which would wrap: 300 becomes 255 instead of 44, and -5
    // becomes 0.
    display.colour = static_cast<std::uint8_t>(std::clamp<std::int16_t>(index, 0, highest_colour));
    return previous;
}

std::int16_t set_pixel(std::int16_t column, std::int16_t row) {
    handle_pending_signal();
    if (!display.graphics || column < 0 || column >= screen_width || row < 0 ||
        row >= screen_height) {
        return -1;
    }
    std::uint8_t& pixel = display.screen.pixels[row * screen_width + column];
    const std::int16_t old_index = pixel;
    pixel = display.colour;
    display.setup.backend->pixel_changed(display.screen, column, row);
    return old_index;
}

const Screen& current_screen() {
    return display.screen;
}

bool in_graphics_mode() {
    return display.graphics;
}
