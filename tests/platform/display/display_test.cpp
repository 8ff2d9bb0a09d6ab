/*
 * Drives the display layer through its public calls, once over the offscreen backend and then over
 * small backends built here from lambdas. The current display, mode and colour outlive each call,
 * so a test begins with start_display and, where it entered the graphics mode, mostly goes back
 * with MODE_RESTORE. Entering takes two steps: start_display picks the backend and adapter code,
 * and set_video_mode(MODE_256) then opens it or returns 0. The lambdas capture nothing, so tests
 * steer them and read their findings through variables at namespace scope.
 */
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "platform/keyboard/keyboard.h"
#include "platform/process/at_exit.h"
#include "platform/process/interruption_point.h"
#include "platform/process/process.h"
#include "support/child_process.h"
#include "support/png_reader.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

const DisplayBackend* const offscreen = &offscreen_backend();
// A typed null pointer: a bare nullptr in std::pair{...} below would deduce std::nullptr_t, and
// the offscreen entry beside it would not fit.
const DisplayBackend* const no_display = nullptr;

void enter_offscreen_graphics() {
    start_display({.backend = offscreen});
    ASSERT_NE(set_video_mode(MODE_256), 0);
}

// A forced code wins over the display, even over a missing one: no_display with 8 still reports
// ADAPTER_VGA. Without a forced code the answer depends on whether there is a display.
TEST(Display, AdapterCodeFollowsTheDisplayAndTheSetting) {
    struct Case {
        const DisplayBackend* display;
        std::optional<std::int16_t> forced;
        std::int16_t expected;
    };
    const Case cases[] = {
        {offscreen, std::nullopt, ADAPTER_VGA}, {no_display, std::nullopt, 2},
        {offscreen, 16, ADAPTER_MCGA},          {offscreen, 4, 4},
        {no_display, 8, ADAPTER_VGA},
    };
    for (const Case& c : cases) {
        start_display({.backend = c.display, .adapter_code = c.forced});
        EXPECT_EQ(query_adapter().adapter_code, c.expected);
    }
}

// Colour 7 and the pixel at (3, 4) dirty the state first, so the second switch has something to
// undo. The last pixel is set without a set_color call: reading back 15 shows that the 7 did not
// survive the switch.
TEST(Display, SwitchClearsTheScreenLoadsThePaletteAndDrawsIn15) {
    enter_offscreen_graphics();
    set_color(7);
    set_pixel(3, 4);
    ASSERT_NE(set_video_mode(MODE_RESTORE), 0);
    ASSERT_NE(set_video_mode(MODE_256), 0);
    const Screen& screen = current_screen();
    EXPECT_TRUE(std::all_of(screen.pixels.begin(), screen.pixels.end(),
                            [](std::uint8_t index) { return index == 0; }));
    EXPECT_EQ(screen.dac, vga_default_palette());
    EXPECT_EQ(set_pixel(10, 20), 0);
    EXPECT_EQ(screen.at(10, 20), 15);
    EXPECT_EQ(query_adapter().current_mode, MODE_256);
    set_video_mode(MODE_RESTORE);
}

// Each call returns what the one before it stored, so a clamped value shows one call later: 300
// returns 254, and the following call returns 255.
TEST(Display, SetColorClampsAndReturnsThePreviousColour) {
    enter_offscreen_graphics();
    EXPECT_EQ(set_color(1), 15);
    EXPECT_EQ(set_color(254), 1);
    EXPECT_EQ(set_color(300), 254);
    EXPECT_EQ(set_color(0), 255);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, SetPixelStoresAndReturnsTheOldIndex) {
    enter_offscreen_graphics();
    set_color(42);
    // The last column and row of the 320 by 200 screen. The return value is the index that was
    // overwritten, 0 on a fresh screen and 42 the second time.
    EXPECT_EQ(set_pixel(319, 199), 0);
    set_color(43);
    EXPECT_EQ(set_pixel(319, 199), 42);
    EXPECT_EQ(current_screen().at(319, 199), 43);
    EXPECT_EQ(current_screen().at(0, 0), 0);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, PointsOffTheScreenAreNotDrawn) {
    enter_offscreen_graphics();
    // A copy, since current_screen() refers to the live screen, which would always equal itself.
    const Screen before = current_screen();
    set_color(9);
    // One step past each of the four edges, then the extremes of the 16-bit range. The first
    // element names std::pair because the list's type is deduced from it.
    for (auto [column, row] : {std::pair{-1, 0}, {320, 0}, {0, -1}, {0, 200}, {-32768, 32767}}) {
        EXPECT_EQ(set_pixel(static_cast<std::int16_t>(column), static_cast<std::int16_t>(row)), -1);
    }
    EXPECT_EQ(current_screen().pixels, before.pixels);
    set_video_mode(MODE_RESTORE);
}

TEST(Display, OutsideTheGraphicsModeNothingIsDrawn) {
    start_display({.backend = offscreen});
    EXPECT_EQ(set_color(5), -1);
    EXPECT_EQ(set_pixel(1, 1), -1);
    EXPECT_FALSE(in_graphics_mode());
}

// Either lack is enough: code 8 without a display, or a display with code 4. Restoring still
// succeeds although the graphics mode was never entered.
TEST(Display, SwitchIsRefusedWithoutADisplayOrA256ColourAdapter) {
    for (auto [display, adapter] : {std::pair{no_display, std::optional<std::int16_t>{8}},
                                    {offscreen, std::optional<std::int16_t>{4}}}) {
        start_display({.backend = display, .adapter_code = adapter});
        EXPECT_EQ(set_video_mode(MODE_256), 0);
        EXPECT_FALSE(in_graphics_mode());
        EXPECT_EQ(set_color(3), -1);
        EXPECT_EQ(set_pixel(0, 0), -1);
        EXPECT_NE(set_video_mode(MODE_RESTORE), 0);
    }
}

TEST(Display, UnknownModesAreRefused) {
    start_display({.backend = offscreen});
    EXPECT_EQ(set_video_mode(0x12), 0);
    EXPECT_FALSE(in_graphics_mode());
}

// A backend that judges its own adapter code (as the terminal does from the
// environment): its judgement stands unless MANDELVIEW_ADAPTER forces one, and
// a backend with nothing to draw on leaves the program without a display.
std::optional<std::int16_t> judged_code = std::nullopt;
bool judged_by_setting = false;

// Its open always succeeds, so a refused switch in the test below can only come from the adapter
// code.
const DisplayBackend judging = {
    .adapter_code =
        [](const DisplaySetup& setup) {
            judged_by_setting = setup.named_by_setting;
            return judged_code;
        },
    .open = [](const Screen&, const DisplaySetup&) { return true; },
    .pixel_changed = [](const Screen&, int, int) {},
    .close = [] {},
};

TEST(Display, ABackendJudgesItsOwnAdapterCode) {
    struct Case {
        std::optional<std::int16_t> judged;
        std::optional<std::int16_t> forced;
        bool chosen;
        std::int16_t expected;
        bool can_draw;
    };
    const Case cases[] = {
        {ADAPTER_VGA, std::nullopt, true, ADAPTER_VGA, true},
        {ADAPTER_EGA, std::nullopt, false, ADAPTER_EGA, false},
        {std::nullopt, std::nullopt, false, ADAPTER_CGA, false},
        {ADAPTER_EGA, ADAPTER_MCGA, false, ADAPTER_MCGA, true},
    };
    for (const Case& c : cases) {
        judged_code = c.judged;
        // Preset to the opposite of the expected value, so the check below fails if the backend
        // was never asked. With a forced code the test leaves open whether it is asked.
        judged_by_setting = !c.chosen;
        start_display(
            {.backend = &judging, .named_by_setting = c.chosen, .adapter_code = c.forced});
        EXPECT_EQ(query_adapter().adapter_code, c.expected);
        if (!c.forced) {
            EXPECT_EQ(judged_by_setting, c.chosen);
        }
        EXPECT_EQ(set_video_mode(MODE_256) != 0, c.can_draw);
        set_video_mode(MODE_RESTORE);
    }
}

// On the way out in the graphics mode the backend leaves its picture before
// the snapshot is written (a line about the snapshot then lands under the
// picture), and the report comes after both.
std::string snapshot_at_exit;

// Its exit step turns the order of events into text: it looks whether the snapshot file exists yet
// and writes the matching line straight to descriptor 2.
const DisplayBackend registering = {
    .open =
        [](const Screen&, const DisplaySetup& setup) {
            snapshot_at_exit = setup.snapshot_path;
            // Static, so that the steps outlive this call to open; they run only when the process
            // ends.
            static const ExitSteps steps = {.at_exit = [] {
                const bool saved = access(snapshot_at_exit.c_str(), F_OK) == 0;
                const std::string_view line =
                    saved ? "backend after the snapshot\n" : "backend before the snapshot\n";
                [[maybe_unused]] const ssize_t ignored = write(2, line.data(), line.size());
            }};
            register_exit_steps(steps);
            return true;
        },
    .pixel_changed = [](const Screen&, int, int) {},
    .close = [] {},
};

TEST(Display, TheBackendLeavesThePictureBeforeTheSnapshotAndTheReport) {
    const std::string folder = make_temporary_folder();
    const std::string snapshot = folder + "/shot.png";
    // Forked because end_process ends the process it is called in. The child never restores the
    // mode itself, so the snapshot has to come from the way out.
    const ForkedResult ended = run_forked([&] {
        start_display({.backend = &registering, .snapshot_path = snapshot});
        set_video_mode(MODE_256);
        end_process(9, "report\n");
    });
    EXPECT_EQ(ended.exit_status, 9);
    EXPECT_EQ(ended.err, "backend before the snapshot\nreport\n");
    EXPECT_TRUE(read_indexed_png(snapshot).has_value());
    // The file goes first, as rmdir removes only an empty folder.
    unlink(snapshot.c_str());
    rmdir(folder.c_str());
}

// A backend's key wait and interruption step are its own from the moment its
// open succeeds until its close; a refused open installs neither, and a
// backend the build leaves out (no open) is no display at all.
int steps_taken = 0;
bool opens = true;
bool closed_with_steps_in_place = false;

// A key wait adds 1 and an interruption step 10, so the sum tells which of them ran. Its close
// asks for a key itself, to record whether the key wait is still installed at that moment.
const DisplayBackend stepping = {
    .open = [](const Screen&, const DisplaySetup&) { return opens; },
    .pixel_changed = [](const Screen&, int, int) {},
    .close = [] { closed_with_steps_in_place = wait_for_display_key(0).has_value(); },
    .key_wait =
        [](int) {
            ++steps_taken;
            return true;
        },
    .interruption_step = [] { steps_taken += 10; },
};

TEST(Display, TheBackendsStepsAreInPlaceFromItsOpenToItsClose) {
    opens = true;
    start_display({.backend = &stepping});
    // No value means that no backend's key wait is installed: start_display alone does not install
    // it.
    EXPECT_EQ(wait_for_display_key(0), std::nullopt);
    ASSERT_NE(set_video_mode(MODE_256), 0);
    steps_taken = 0;
    EXPECT_EQ(wait_for_display_key(0), true);
    look_at_interruptions();
    // 11 is one key wait and one interruption step, 1 + 10.
    EXPECT_EQ(steps_taken, 11);
    set_video_mode(MODE_RESTORE);
    // The key wait is already gone when close runs, so a backend cannot count on it there.
    EXPECT_FALSE(closed_with_steps_in_place);
    EXPECT_EQ(wait_for_display_key(0), std::nullopt);
    steps_taken = 0;
    look_at_interruptions();
    EXPECT_EQ(steps_taken, 0);

    opens = false;
    start_display({.backend = &stepping});
    EXPECT_EQ(set_video_mode(MODE_256), 0);
    EXPECT_EQ(wait_for_display_key(0), std::nullopt);
    set_video_mode(MODE_RESTORE);

    // Only the identity is filled in. Without an open the backend gets the same code as one that
    // judges nothing, ADAPTER_CGA, and the switch is refused.
    const DisplayBackend left_out = {.identity = {.name = "left out"}};
    start_display({.backend = &left_out});
    EXPECT_EQ(query_adapter().adapter_code, ADAPTER_CGA);
    EXPECT_EQ(set_video_mode(MODE_256), 0);
    set_video_mode(MODE_RESTORE);
}

} // namespace
