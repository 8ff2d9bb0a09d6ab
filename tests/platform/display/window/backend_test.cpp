// The window display under SDL's dummy video driver: the window it opens, what
// it shows, and which events end the key wait.
#include "platform/display/display.h"
#include "platform/display/screen.h"
#include "platform/display/window/backend.h"
#include "platform/display/window/geometry.h"
#include "platform/display/window/palette.h"
#include "platform/keyboard/keyboard.h"
#include "platform/process/system.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "viewer/raster_scan.h"

#include <SDL.h>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const ViewBounds example = {-2, 1.5, -1.25, 1.25};

// Gives each test the dummy driver and leaves graphics mode afterwards, even when a failed
// assertion ended the test early, so that no window is carried into the next one.
class WindowDisplay : public testing::Test {
  protected:
    void SetUp() override {
        ensure_standard_streams_open();
        // Must be set before the display starts, since SDL reads the variable when its video part
        // is initialised; the 1 replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    void TearDown() override {
        if (in_graphics_mode()) {
            set_video_mode(MODE_RESTORE);
        }
    }
};

// Starts the display with the window backend and enters the 256-colour mode. It returns void
// because the ASSERT macros leave the function they stand in with a plain return.
void open_window_display(const std::string& snapshot_path = "") {
    start_display({.backend = &window_backend(),
                   .snapshot_path = snapshot_path,
                   .environment = process_environment()});
    ASSERT_NE(set_video_mode(MODE_256), 0);
    ASSERT_TRUE(in_graphics_mode());
}

// The tests get no handle from the display, so the window is searched for by id. The search starts
// at 1, as SDL uses 0 for no window; null means that none is open.
SDL_Window* the_window() {
    for (Uint32 id = 1; id < 10000; ++id) {
        if (SDL_Window* window = SDL_GetWindowFromID(id)) {
            return window;
        }
    }
    return nullptr;
}

struct WindowPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;

    std::uint32_t at(int x, int y) const { return argb[y * width + x]; }
};

// Copies what the window's renderer holds into rows without padding, the layout that at() relies
// on.
WindowPixels read_back(SDL_Window* window) {
    WindowPixels pixels;
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    // The size is asked of the renderer, not the window, because a high-DPI window can have more
    // pixels than its nominal size.
    SDL_GetRendererOutputSize(renderer, &pixels.width, &pixels.height);
    pixels.argb.resize(std::size_t(pixels.width) * pixels.height);
    // The null rectangle takes the whole output; the last argument is the length of a row in
    // bytes, four for each ARGB pixel.
    SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.argb.data(),
                         pixels.width * 4);
    return pixels;
}

// Each screen pixel, looked at in the middle of the window pixels it covers:
// the first that does not show the expected colour, or empty.
std::string first_difference(const WindowPixels& shown, const Screen& screen,
                             int columns = screen_width) {
    const PixelRect area = letterbox(shown.width, shown.height);
    const ArgbPalette colours = argb_palette(screen.dac);
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < screen_height; ++row) {
            // The doubled terms find the middle without fractions: in an area 960 wide, column 0
            // covers pixels 0 to 2 and 3 is where column 1 begins, so the samples are 960 / 640 =
            // 1 and 2880 / 640 = 4. Staying off the edges keeps scaling boundaries out of the
            // comparison.
            const int x = area.x + (2 * column + 1) * area.width / (2 * screen_width);
            const int y = area.y + (2 * row + 1) * area.height / (2 * screen_height);
            if (shown.at(x, y) != colours[screen.at(column, row)]) {
                return "pixel (" + std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        }
    }
    return {};
}

// Needs an open window, whose id goes into the event. Pushing an event does not change SDL's own
// keyboard state, so the modifiers are carried in the event itself. SDL copies the event into its
// queue, so the local one may go out of scope.
void push_key(SDL_Scancode scancode, SDL_Keycode key, Uint16 modifiers = KMOD_NONE,
              Uint32 type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.windowID = SDL_GetWindowID(the_window());
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    SDL_PushEvent(&event);
}

void push_window_event(SDL_WindowEventID id) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(the_window());
    event.window.event = id;
    SDL_PushEvent(&event);
}

// A few steps of the key wait: whether one of them had a key.
bool display_key_within_a_few_steps() {
    // Several steps, because one may pass while handling events that are not keys. An answer of
    // false therefore means that all five ended without a key.
    for (int step = 0; step < 5; ++step) {
        if (wait_for_display_key(10) == true) {
            return true;
        }
    }
    return false;
}

TEST_F(WindowDisplay, OpensAtTheFirstSizeShowsThePictureAndClosesAtTheRestore) {
    const Screen expected = render_offscreen(example);
    open_window_display();
    SDL_Window* window = the_window();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "mandelview");
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // The dummy driver's desktop is 1024 x 768: room for 3 x 320 x 240.
    EXPECT_EQ(width, 960);
    EXPECT_EQ(height, 720);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_ALLOW_HIGHDPI, 0u);

    // Two comparisons follow: the window against the screen memory, then that memory against an
    // offscreen rendering of the same view. Which one fails tells a fault in showing from a fault
    // in drawing.
    render_view_with<DefaultArithmetic>(example, 320, 200, 255);
    EXPECT_EQ(wait_for_display_key(10), false);
    EXPECT_EQ(first_difference(read_back(window), current_screen()), "");
    EXPECT_EQ(current_screen().pixels, expected.pixels);

    ASSERT_NE(set_video_mode(MODE_RESTORE), 0);
    // Leaving graphics mode has to shut down SDL's video part as well, not just close the window.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_FALSE(in_graphics_mode());
}

TEST_F(WindowDisplay, TheDrawingShowsAsItGoes) {
    open_window_display();
    SDL_Window* window = the_window();
    // The first column, then a pause longer than a frame, then enough pixels
    // for the clock to be looked at again: the column is on show without any
    // key wait.
    set_color(4);
    for (std::int16_t row = 0; row < screen_height; ++row) {
        set_pixel(0, row);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    for (std::int16_t row = 0; row < 64; ++row) {
        set_pixel(1, row);
    }
    // Compares column 0 alone: the pixels of column 1 serve to trigger the update and need not be
    // on show yet.
    EXPECT_EQ(first_difference(read_back(window), current_screen(), 1), "");
}

TEST_F(WindowDisplay, AResizedWindowShowsThePictureLetterboxedInBlack) {
    open_window_display();
    SDL_Window* window = the_window();
    // The whole screen gets one colour other than black, so that a picture reaching into the bars
    // would be noticed.
    set_color(9);
    for (std::int16_t column = 0; column < screen_width; ++column) {
        for (std::int16_t row = 0; row < screen_height; ++row) {
            set_pixel(column, row);
        }
    }
    SDL_SetWindowSize(window, 1000, 500);
    // No key is due, but the step gives the display its chance to handle the new size before the
    // window is read back.
    EXPECT_EQ(wait_for_display_key(10), false);
    const WindowPixels shown = read_back(window);
    ASSERT_EQ(shown.width, 1000);
    ASSERT_EQ(shown.height, 500);
    const PixelRect area = letterbox(1000, 500);
    EXPECT_EQ(first_difference(shown, current_screen()), "");
    // The window is wider than the picture's 4:3, so the bars stand left and right, about 166
    // pixels each. Both ends of each bar are sampled: next to the picture and at the window's
    // edge.
    for (int y = 0; y < shown.height; y += 7) {
        EXPECT_EQ(shown.at(area.x - 1, y), 0xFF000000u);
        EXPECT_EQ(shown.at(area.x + area.width, y), 0xFF000000u);
        EXPECT_EQ(shown.at(0, y), 0xFF000000u);
        EXPECT_EQ(shown.at(shown.width - 1, y), 0xFF000000u);
    }
}

TEST_F(WindowDisplay, KeysAPcKeyboardBufferedAndTheWindowsCloseEndTheWait) {
    struct Case {
        const char* name;
        // A function pointer, so that the event is made only when the loop calls it: the push
        // helpers need the id of a window that is already open.
        void (*push)();
        bool ends_the_wait;
    };
    const Case cases[] = {
        {"a letter", [] { push_key(SDL_SCANCODE_A, SDLK_a); }, true},
        {"Escape", [] { push_key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); }, true},
        {"closing the window", [] { push_window_event(SDL_WINDOWEVENT_CLOSE); }, true},
        {"the quit request",
         [] {
             SDL_Event quit{};
             quit.type = SDL_QUIT;
             SDL_PushEvent(&quit);
         },
         true},
        {"a lone Shift", [] { push_key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT); }, false},
        {"a lone Caps Lock", [] { push_key(SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK); }, false},
        {"a key released only", [] { push_key(SDL_SCANCODE_A, SDLK_a, KMOD_NONE, SDL_KEYUP); },
         false},
        {"Alt+Enter", [] { push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT); }, false},
        {"an exposed window", [] { push_window_event(SDL_WINDOWEVENT_EXPOSED); }, false},
    };
    for (const Case& c : cases) {
        // A new window for each case, closed again at the end of the round, keeps a key left
        // waiting by one case out of the next.
        open_window_display();
        c.push();
        EXPECT_EQ(display_key_within_a_few_steps(), c.ends_the_wait) << c.name;
        if (c.ends_the_wait) {
            // The first wait reported the key without taking it, so a second one must report it
            // again.
            EXPECT_EQ(wait_for_display_key(10), true) << c.name << ": the key stays until read";
        }
        set_video_mode(MODE_RESTORE);
    }
}

TEST_F(WindowDisplay, AltEnterTogglesFullScreen) {
    open_window_display();
    SDL_Window* window = the_window();
    push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    EXPECT_EQ(wait_for_display_key(10), false);
    // The desktop full-screen flag consists of several bits, including the one of plain full
    // screen. Comparing the masked value with the whole flag tells the two modes apart; a test for
    // non-zero would not.
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    // The other Alt key this time, so both are covered, and the same chord has to lead back to a
    // window.
    push_key(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT);
    EXPECT_EQ(wait_for_display_key(10), false);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
}

TEST_F(WindowDisplay, AKeyPressedWhileDrawingEndsTheWaitOnceThePictureIsComplete) {
    open_window_display();
    // Pushed before the first pixel, so the key is already in the queue during the whole drawing.
    push_key(SDL_SCANCODE_K, SDLK_k);
    // Slow enough that the drawing looks at the window's events on the way.
    set_color(2);
    for (std::int16_t column = 0; column < screen_width; ++column) {
        for (std::int16_t row = 0; row < screen_height; ++row) {
            set_pixel(column, row);
        }
        // Pauses at columns 0, 64, 128, 192 and 256, about 100 ms in all.
        if (column % 64 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(wait_for_display_key(10), true);
    EXPECT_EQ(first_difference(read_back(the_window()), current_screen()), "");
}

TEST_F(WindowDisplay, CtrlF5SavesTheScreenWhereTheSettingSaysAndTheWaitGoesOn) {
    const std::string path = make_temporary_folder() + "/shot.png";
    open_window_display(path);
    render_view_with<DefaultArithmetic>(example, 320, 200, 255);
    push_key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL);
    // The chord is handled inside the wait and must not count as a key, or saving would end the
    // picture.
    EXPECT_EQ(display_key_within_a_few_steps(), false);
    const auto image = read_indexed_png(path);
    ASSERT_TRUE(image.has_value());
    // Compares palette indices rather than colours, and with both ends given, a difference in
    // length fails too.
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(),
                           current_screen().pixels.begin(), current_screen().pixels.end()));
}

TEST_F(WindowDisplay, CtrlF5WithoutTheSettingTakesTheNextFreeNumberedName) {
    const std::string folder = make_temporary_folder();
    // Occupies the first number, so saving has to go on to 0002; the content is read again at the
    // end to show that the file was not overwritten.
    const std::string taken = folder + "/mandelview-0001.png";
    {
        std::FILE* file = std::fopen(taken.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("someone else's", file);
        std::fclose(file);
    }
    // With a null buffer, getcwd allocates the string itself, hence the free below. The working
    // directory belongs to the whole process and is put back for the tests that follow.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    open_window_display();
    set_color(7);
    set_pixel(5, 6);
    push_key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL);
    // Two presses, one with each Ctrl key, must give two files: the second may not replace the
    // first.
    push_key(SDL_SCANCODE_F5, SDLK_F5, KMOD_RCTRL);
    EXPECT_EQ(display_key_within_a_few_steps(), false);
    set_video_mode(MODE_RESTORE);
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);

    EXPECT_EQ(read_file(taken), "someone else's");
    for (const char* name : {"/mandelview-0002.png", "/mandelview-0003.png"}) {
        const auto image = read_indexed_png(folder + name);
        ASSERT_TRUE(image.has_value()) << name;
        // The pixel set at column 5, row 6 is at 6 * 320 + 5 = 1925 in the row-by-row indices.
        EXPECT_EQ(image->indices[6 * 320 + 5], 7) << name;
    }
}

// The interrupt key ends the process as the terminal's does, by SIGINT, both
// in the wait and while the picture is drawn.
TEST_F(WindowDisplay, CtrlCAndCtrlBreakInterrupt) {
    // This style runs the test program anew for the child instead of continuing in a bare fork,
    // which matters when libraries such as SDL may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            open_window_display();
            push_key(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL);
            for (;;) {
                // The loop has no end of its own: polling for a key must notice the chord and
                // raise the signal.
                key_available();
            }
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(
        {
            open_window_display();
            push_key(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_RCTRL);
            set_color(3);
            for (;;) {
                // Nothing here asks for a key, so the chord can be noticed only from within the
                // drawing calls; the pause after each column lets time pass between their looks at
                // the events.
                for (std::int16_t row = 0; row < screen_height; ++row) {
                    set_pixel(0, row);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        },
        testing::KilledBySignal(SIGINT), "");
}

} // namespace
