// The window display: the screen in a window of its own, through SDL2. SDL's
// library is loaded at the first switch to mode 13h (sdl_library.h), its video
// starts there and ends at the restore, so nothing of it runs while the bounds
// are typed, nor in a run that never shows the picture.
#include "platform/display/window/backend.h"

#include "platform/console/console.h"
#include "platform/display/changed_area.h"
#include "platform/display/explore_gesture.h"
#include "platform/display/snapshot.h"
#include "platform/display/text_screen.h"
#include "platform/display/window/connection.h"
#include "platform/display/window/geometry.h"
#include "platform/display/window/identity.h"
#include "platform/display/window/keys.h"
#include "platform/display/window/palette.h"
#include "platform/display/window/sdl_library.h"
#include "platform/display/window/wayland_seat.h"
#include "platform/keyboard/standard_input.h"
#include "platform/process/exit_signals.h"

#include <SDL.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// While the picture is drawn it is shown at most about 60 times a second, and
// the clock is read only once per so many changed pixels.
constexpr auto present_interval = std::chrono::microseconds(16'667);
constexpr int pixels_between_clock_reads = 64;
// Where the window system gives no descriptor to wait on, the wait for its
// events is cut into slices this long, with a look at standard input between.
constexpr int wait_slice_ms = 2;

// SDL's stand-ins for a display, which it picks when nothing real answers.
constexpr std::array<std::string_view, 3> stand_in_drivers = {"offscreen", "dummy", "evdev"};

struct WindowDisplay {
    const Screen* screen = nullptr;
    // Where Ctrl+F5 saves the screen; empty for the next free numbered name.
    std::string snapshot_path;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    ArgbPalette colours{};
    // The pixels changed since the texture was last updated.
    ChangedArea changed;
    bool needs_present = false;
    // A key, or the window's close: it stays until the restore, as a key
    // stays in a keyboard's buffer until it is read.
    bool key_waiting = false;
    // Whether SDL may hold events not looked at yet: after anything that
    // talked to the window system, or when its connection has had something.
    bool events_to_look_at = true;
    int changes_until_clock_read = pixels_between_clock_reads;
    Clock::time_point last_present{};
    // When the window's events were last looked at while the picture is drawn.
    Clock::time_point last_look{};
    int event_descriptor = -1;
    // Whether the key wait takes zoom gestures (MANDELVIEW_EXPLORE_FD), and
    // the drag under way: from the pixel pressed to the one pointed at.
    bool exploring = false;
    bool dragging = false;
    PicturePixel drag_from;
    PicturePixel drag_to;
};

WindowDisplay shown;

// SDL's functions, once the first open has loaded them.
const SdlFunctions* sdl = nullptr;

// Driver names, compared as SDL compares them: in ASCII, ignoring case.
bool same_name(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_stand_in(std::string_view driver) {
    for (std::string_view stand_in : stand_in_drivers) {
        if (same_name(driver, stand_in)) {
            return true;
        }
    }
    return false;
}

// Whether SDL_VIDEODRIVER, a comma-separated list, names driver.
bool driver_was_asked_for(const Environment& environment, std::string_view driver) {
    std::string_view list = environment.value("SDL_VIDEODRIVER").value_or("");
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (same_name(list.substr(0, comma), driver)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return false;
}

bool wayland_possible(const Environment& environment) {
    return environment.non_empty("WAYLAND_DISPLAY") || environment.non_empty("XDG_RUNTIME_DIR");
}

// SDL before 2.30 takes the seat for granted when it starts its Wayland video
// and crashes on a compositor without one.
bool wayland_video_would_crash(const Environment& environment) {
    SDL_version linked{};
    sdl->GetVersion(&linked);
    return SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) < SDL_VERSIONNUM(2, 30, 0) &&
           wayland_possible(environment) && wayland_seat(environment) == WaylandSeat::absent;
}

constexpr std::string_view seatless_wayland =
    "the Wayland compositor offers no seat (no keyboard, no pointer), on which this SDL "
    "would crash";

// SDL's own drivers in its own order, without the stand-ins, so that SDL
// fails instead of drawing where no one sees it. Wayland is left out where it
// has no socket to look for, so that its library prints no complaint, and
// where it would crash.
std::string real_drivers(bool without_wayland) {
    std::string drivers;
    for (int index = 0; index < sdl->GetNumVideoDrivers(); ++index) {
        const std::string_view name = sdl->GetVideoDriver(index);
        if (is_stand_in(name) || (same_name(name, "wayland") && without_wayland)) {
            continue;
        }
        if (!drivers.empty()) {
            drivers += ',';
        }
        drivers += name;
    }
    return drivers;
}

void tear_down() {
    if (sdl == nullptr) {
        shown = WindowDisplay{};
        return;
    }
    if (shown.texture != nullptr) {
        sdl->DestroyTexture(shown.texture);
    }
    if (shown.renderer != nullptr) {
        sdl->DestroyRenderer(shown.renderer);
    }
    if (shown.window != nullptr) {
        sdl->DestroyWindow(shown.window);
    }
    if (sdl->WasInit(SDL_INIT_VIDEO) != 0) {
        sdl->QuitSubSystem(SDL_INIT_VIDEO);
    }
    sdl->Quit();
    // After SDL's own last words with the window system, which may find it
    // gone too.
    stop_watching_window_system();
    shown = WindowDisplay{};
}

bool refuse(const std::string& why) {
    write_error_line("mandelview: cannot open the window: " + why);
    tear_down();
    return false;
}

bool create_texture() {
    shown.texture = sdl->CreateTexture(shown.renderer, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (shown.texture == nullptr) {
        return false;
    }
    sdl->SetTextureScaleMode(shown.texture, SDL_ScaleModeNearest);
    sdl->SetTextureBlendMode(shown.texture, SDL_BLENDMODE_NONE);
    return true;
}

// Copies the changed pixels, through the colour table, into the texture.
void update_texture(const Screen& screen) {
    const ChangedArea& changed = shown.changed;
    if (nothing_changed(changed)) {
        return;
    }
    const SDL_Rect area{changed.left, changed.top, changed.right - changed.left + 1,
                        changed.bottom - changed.top + 1};
    void* texels = nullptr;
    int pitch = 0;
    if (sdl->LockTexture(shown.texture, &area, &texels, &pitch) == 0) {
        for (int row = 0; row < area.h; ++row) {
            auto* line = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(texels) +
                                                          static_cast<std::ptrdiff_t>(row) * pitch);
            const std::uint8_t* indices = &screen.pixels[(area.y + row) * screen_width + area.x];
            for (int column = 0; column < area.w; ++column) {
                line[column] = shown.colours[indices[column]];
            }
        }
        sdl->UnlockTexture(shown.texture);
    }
    shown.changed = {};
    shown.needs_present = true;
}

PixelRect picture_in_output() {
    int output_width = 0;
    int output_height = 0;
    sdl->GetRendererOutputSize(shown.renderer, &output_width, &output_height);
    return letterbox(output_width, output_height);
}

// The rectangle a drag makes, over the picture: white, with a black line
// inside it, so that it shows on any colour.
void draw_dragged_rectangle(const PixelRect& picture) {
    const ExploreGesture dragged = rectangle_of_drag(shown.drag_from, shown.drag_to);
    const PixelRect area =
        area_of_pixels(picture, dragged.left, dragged.top, dragged.right, dragged.bottom);
    const SDL_Rect outer{area.x, area.y, area.width, area.height};
    sdl->SetRenderDrawColor(shown.renderer, 255, 255, 255, SDL_ALPHA_OPAQUE);
    sdl->RenderDrawRect(shown.renderer, &outer);
    if (area.width > 2 && area.height > 2) {
        const SDL_Rect inner{area.x + 1, area.y + 1, area.width - 2, area.height - 2};
        sdl->SetRenderDrawColor(shown.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        sdl->RenderDrawRect(shown.renderer, &inner);
    }
}

void present() {
    const PixelRect picture = picture_in_output();
    const SDL_Rect destination{picture.x, picture.y, picture.width, picture.height};
    sdl->SetRenderDrawColor(shown.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    sdl->RenderClear(shown.renderer);
    sdl->RenderCopy(shown.renderer, shown.texture, nullptr, &destination);
    if (shown.dragging && shown.drag_from != shown.drag_to) {
        draw_dragged_rectangle(picture);
    }
    sdl->RenderPresent(shown.renderer);
    shown.needs_present = false;
    shown.events_to_look_at = true;
    shown.last_present = Clock::now();
}

// On X11 the picture goes through SDL's software renderer and the X server's
// shared memory: that starts within a millisecond or two, where an OpenGL
// context takes tens of milliseconds (far more under a software rasteriser)
// before the first pixel shows, and for a 320 x 200 picture it is fast enough.
// SDL_RENDER_DRIVER, when set, still decides.
SDL_Renderer* create_renderer(const Environment& environment, std::string_view driver) {
    if (same_name(driver, "x11") && !environment.non_empty("SDL_RENDER_DRIVER")) {
        sdl->SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        if (SDL_Renderer* renderer = sdl->CreateRenderer(shown.window, -1, SDL_RENDERER_SOFTWARE)) {
            return renderer;
        }
    }
    return sdl->CreateRenderer(shown.window, -1, 0);
}

// The largest whole multiple of 320 x 240 real pixels that the desktop of the
// display has room for, with pixels_per_unit real pixels in each of the
// window system's units.
WindowSize first_size_on(int display_index, double pixels_per_unit) {
    SDL_Rect usable{0, 0, 2 * picture_aspect_width, 2 * picture_aspect_height};
    sdl->GetDisplayUsableBounds(display_index, &usable);
    return first_window_size(usable.w, usable.h, pixels_per_unit);
}

// The first size again, now that the renderer tells how many real pixels a
// unit holds, centred on the window's display.
void give_first_size() {
    const int display_index = std::max(sdl->GetWindowDisplayIndex(shown.window), 0);
    int units_across = 0;
    int units_down = 0;
    int pixels_across = 0;
    int pixels_down = 0;
    sdl->GetWindowSize(shown.window, &units_across, &units_down);
    sdl->GetRendererOutputSize(shown.renderer, &pixels_across, &pixels_down);
    const double pixels_per_unit = units_across > 0 && pixels_across > 0
                                       ? static_cast<double>(pixels_across) / units_across
                                       : 1.0;
    const WindowSize size = first_size_on(display_index, pixels_per_unit);
    sdl->SetWindowSize(shown.window, size.width, size.height);
    sdl->SetWindowPosition(shown.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display_index),
                           SDL_WINDOWPOS_CENTERED_DISPLAY(display_index));
}

bool open_window(const Screen& screen, const DisplaySetup& setup) {
    const Environment& environment = setup.environment;
    std::string why_not_loaded;
    sdl = load_sdl(why_not_loaded);
    if (sdl == nullptr) {
        return refuse(why_not_loaded);
    }
    // The platform handles the exit signals itself; the desktop's screen saver
    // works as it does for any other window.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    sdl->SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    sdl->SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    const bool wayland_would_crash = wayland_video_would_crash(environment);
    if (wayland_would_crash && driver_was_asked_for(environment, "wayland")) {
        return refuse("SDL_VIDEODRIVER asks for Wayland, and " + std::string(seatless_wayland));
    }
    // SDL_VIDEODRIVER, when set, still decides: it outranks a default hint.
    if (const std::string drivers =
            real_drivers(!wayland_possible(environment) || wayland_would_crash);
        !drivers.empty()) {
        sdl->SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
    }
    if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::string why = sdl->GetError();
        if (wayland_would_crash) {
            why += "; " + std::string(seatless_wayland);
        } else if (!environment.non_empty("DISPLAY") && !environment.non_empty("WAYLAND_DISPLAY")) {
            why += "; neither DISPLAY nor WAYLAND_DISPLAY is set";
        }
        return refuse(why);
    }
    const std::string driver = sdl->GetCurrentVideoDriver();
    if (is_stand_in(driver) && !driver_was_asked_for(environment, driver)) {
        return refuse("no window system answered, and SDL would draw with its " + driver +
                      " driver, which shows nothing");
    }
    sdl->StopTextInput(); // key presses are all the window needs
    // Created at the first size for one real pixel a unit, which the renderer
    // can only shrink: a Wayland compositor places a window where its first
    // buffer fits, and that buffer may still be the size the window was
    // created with, so a window that grew afterwards would hang off the desktop.
    const WindowSize created = first_size_on(0, 1.0);
    shown.window = sdl->CreateWindow(
        "mandelview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, created.width, created.height,
        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (shown.window == nullptr) {
        return refuse(sdl->GetError());
    }
    watch_window_system(*sdl, shown.window);
    shown.renderer = create_renderer(environment, driver);
    if (shown.renderer == nullptr || !create_texture()) {
        return refuse(sdl->GetError());
    }
    give_first_size();
    shown.colours = argb_palette(screen.dac);
    mark_all_changed(shown.changed);
    update_texture(screen);
    sdl->ShowWindow(shown.window);
    shown.event_descriptor = window_event_descriptor(*sdl, shown.window);
    present();
    shown.screen = &screen;
    shown.snapshot_path = setup.snapshot_path;
    shown.exploring = setting_number(setup.settings, explore_setting).has_value();
    shown.last_look = Clock::now();
    return true;
}

void save_snapshot_now(const Screen& screen) {
    std::string path = shown.snapshot_path;
    std::string error;
    if (!path.empty()) {
        error = write_snapshot(screen, path);
    } else {
        NumberedSnapshot written = write_numbered_snapshot(screen, "");
        path = std::move(written.path);
        error = std::move(written.error);
    }
    write_error_line(error.empty() ? "mandelview: snapshot saved to " + path : error);
}

void toggle_fullscreen() {
    const bool fullscreen = (sdl->GetWindowFlags(shown.window) & SDL_WINDOW_FULLSCREEN) != 0;
    sdl->SetWindowFullscreen(shown.window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    sdl->ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
    shown.needs_present = true;
}

// A gesture ends the wait as a key does; the display services write it on
// the channel at the restore.
void end_wait_with(const ExploreGesture& gesture) {
    choose_explore_gesture(gesture);
    shown.key_waiting = true;
    shown.dragging = false;
}

// The picture's pixel under a point of the window, in its units.
PointedPixel pixel_at(int x, int y) {
    int units_across = 0;
    int units_down = 0;
    int pixels_across = 0;
    int pixels_down = 0;
    sdl->GetWindowSize(shown.window, &units_across, &units_down);
    sdl->GetRendererOutputSize(shown.renderer, &pixels_across, &pixels_down);
    const double scale_across = units_across > 0 ? double(pixels_across) / units_across : 1.0;
    const double scale_down = units_down > 0 ? double(pixels_down) / units_down : 1.0;
    return pixel_under(picture_in_output(), (x + 0.5) * scale_across, (y + 0.5) * scale_down);
}

// Where + and - zoom about: the pointer where it is over the picture, else
// the picture's middle.
PicturePixel zoom_point() {
    int x = 0;
    int y = 0;
    sdl->GetMouseState(&x, &y);
    const PointedPixel pointed = pixel_at(x, y);
    return pointed.inside ? PicturePixel{pointed.column, pointed.row}
                          : PicturePixel{screen_width / 2, screen_height / 2};
}

ExploreGesture zoom_gesture(bool in, PicturePixel about) {
    return {in ? GestureKind::zoom_in : GestureKind::zoom_out, about.column, about.row};
}

// The keys that are gestures while exploring: + and - (the main keyboard's
// and the keypad's, = as the unshifted +), Alt+Left and Alt+Right.
std::optional<ExploreGesture> gesture_of_key(const SDL_Keysym& key) {
    const bool alt = (key.mod & KMOD_ALT) != 0;
    switch (key.sym) {
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return zoom_gesture(true, zoom_point());
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return zoom_gesture(false, zoom_point());
    case SDLK_LEFT:
        return alt ? std::optional(ExploreGesture{GestureKind::back}) : std::nullopt;
    case SDLK_RIGHT:
        return alt ? std::optional(ExploreGesture{GestureKind::forward}) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void handle_mouse_button(const SDL_MouseButtonEvent& event) {
    const PointedPixel pointed = pixel_at(event.x, event.y);
    const PicturePixel pixel{pointed.column, pointed.row};
    if (event.button == SDL_BUTTON_X1 && event.state == SDL_PRESSED) {
        end_wait_with({GestureKind::back});
    } else if (event.button == SDL_BUTTON_X2 && event.state == SDL_PRESSED) {
        end_wait_with({GestureKind::forward});
    } else if (event.button == SDL_BUTTON_LEFT && event.state == SDL_PRESSED && pointed.inside) {
        shown.dragging = true;
        shown.drag_from = pixel;
        shown.drag_to = pixel;
    } else if (event.button == SDL_BUTTON_LEFT && event.state == SDL_RELEASED && shown.dragging) {
        shown.drag_to = pixel;
        shown.dragging = false;
        shown.needs_present = true;
        // A click without a drag chooses nothing.
        if (shown.drag_from != shown.drag_to) {
            end_wait_with(rectangle_of_drag(shown.drag_from, shown.drag_to));
        }
    }
}

void handle_mouse_motion(const SDL_MouseMotionEvent& event) {
    if (!shown.dragging) {
        return;
    }
    const PointedPixel pointed = pixel_at(event.x, event.y);
    const PicturePixel pixel{pointed.column, pointed.row};
    if (pixel != shown.drag_to) {
        shown.drag_to = pixel;
        shown.needs_present = true;
    }
}

// The wheel turned away from the user zooms in, towards the user out, about
// the pointer.
void handle_mouse_wheel(const SDL_MouseWheelEvent& event) {
    const int turned = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.y : event.y;
    if (turned == 0) {
        return;
    }
    int x = 0;
    int y = 0;
    sdl->GetMouseState(&x, &y);
    const PointedPixel pointed = pixel_at(x, y);
    end_wait_with(zoom_gesture(turned > 0, {pointed.column, pointed.row}));
}

// Returns false once the interrupt key has been acted on: the process is
// ending, and no further event is looked at.
bool handle_key(const SDL_Keysym& key, bool repeated, const Screen& screen) {
    if (shown.exploring) {
        // A key held down zooms once: its repeats, which a new window gets
        // too while it stays down, are not a gesture each.
        if (const std::optional<ExploreGesture> gesture = gesture_of_key(key)) {
            if (!repeated) {
                end_wait_with(*gesture);
            }
            return true;
        }
    }
    switch (classify_key_press(key)) {
    case WindowKey::key:
        shown.key_waiting = true;
        break;
    case WindowKey::interrupt:
        // As the interrupt key on the terminal: the process's handler notes
        // it, and the next display or keyboard call ends the process.
        deliver_interrupt_key();
        return false;
    case WindowKey::snapshot:
        save_snapshot_now(screen);
        break;
    case WindowKey::toggle_fullscreen:
        toggle_fullscreen();
        break;
    case WindowKey::ignored:
        break;
    }
    return true;
}

void handle_window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        shown.key_waiting = true;
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        shown.needs_present = true;
        break;
    default:
        break;
    }
}

bool handle_event(const SDL_Event& event, const Screen& screen) {
    switch (event.type) {
    case SDL_QUIT:
        shown.key_waiting = true;
        break;
    case SDL_WINDOWEVENT:
        handle_window_event(event.window);
        break;
    case SDL_KEYDOWN:
        return handle_key(event.key.keysym, event.key.repeat != 0, screen);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (shown.exploring) {
            handle_mouse_button(event.button);
        }
        break;
    case SDL_MOUSEMOTION:
        if (shown.exploring) {
            handle_mouse_motion(event.motion);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (shown.exploring) {
            handle_mouse_wheel(event.wheel);
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
        shown.needs_present = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        // The texture is gone with the device: a new one gets the whole screen.
        sdl->DestroyTexture(shown.texture);
        create_texture();
        mark_all_changed(shown.changed);
        update_texture(screen);
        break;
    default:
        break;
    }
    return true;
}

// While the picture is drawn: the window's own events are handled and the
// interrupt key acts, but every other key press stays queued, to end the wait
// once the picture is complete; so do the mouse's events while exploring, for
// a gesture to begin once the picture is there.
void handle_events_while_drawing(const Screen& screen) {
    shown.last_look = Clock::now();
    sdl->PumpEvents();
    std::array<SDL_Event, 64> events;
    const std::array<std::array<Uint32, 2>, 2> all_but_keys = {{
        {SDL_FIRSTEVENT, SDL_KEYDOWN - 1},
        {SDL_KEYUP + 1, SDL_LASTEVENT},
    }};
    const std::array<std::array<Uint32, 2>, 3> all_but_keys_and_mouse = {{
        {SDL_FIRSTEVENT, SDL_KEYDOWN - 1},
        {SDL_KEYUP + 1, SDL_MOUSEMOTION - 1},
        {SDL_MOUSEWHEEL + 1, SDL_LASTEVENT},
    }};
    const std::span<const std::array<Uint32, 2>> ranges =
        shown.exploring ? std::span<const std::array<Uint32, 2>>(all_but_keys_and_mouse)
                        : std::span<const std::array<Uint32, 2>>(all_but_keys);
    for (const auto& [first, last] : ranges) {
        int got = 0;
        while ((got = sdl->PeepEvents(events.data(), static_cast<int>(events.size()), SDL_GETEVENT,
                                      first, last)) > 0) {
            for (int index = 0; index < got; ++index) {
                handle_event(events[index], screen);
            }
        }
    }
    const int keys = sdl->PeepEvents(events.data(), static_cast<int>(events.size()), SDL_PEEKEVENT,
                                     SDL_KEYDOWN, SDL_KEYDOWN);
    for (int index = 0; index < keys; ++index) {
        if (classify_key_press(events[index].key.keysym) == WindowKey::interrupt) {
            deliver_interrupt_key();
            return;
        }
    }
}

void pixel_changed_in_window(const Screen& screen, int column, int row) {
    mark_changed(shown.changed, column, row);
    if (--shown.changes_until_clock_read > 0) {
        return;
    }
    shown.changes_until_clock_read = pixels_between_clock_reads;
    if (Clock::now() - shown.last_present < present_interval) {
        return;
    }
    handle_events_while_drawing(screen);
    update_texture(screen);
    present();
}

// At the drawing's interruption points: the window's events (Ctrl+C in it,
// the window manager's requests, a window uncovered) are looked at about 60
// times a second even where no pixel changes, as in a view inside the set,
// whose points can take seconds to compute.
void look_at_window_while_drawing() {
    const Clock::time_point now = Clock::now();
    if (now - shown.last_look < present_interval) {
        return;
    }
    const Screen& screen = *shown.screen;
    handle_events_while_drawing(screen);
    if (shown.needs_present || !nothing_changed(shown.changed)) {
        update_texture(screen);
        present();
    }
}

enum class Activity { none, window_events, standard_input };

// Sleeps until the window system has something, standard input is ready or
// timeout_ms has passed.
Activity wait_for_activity(int timeout_ms) {
    if (shown.event_descriptor >= 0) {
        const InputReadiness ready = wait_for_standard_input(timeout_ms, shown.event_descriptor);
        if (ready == InputReadiness::none) {
            return Activity::none;
        }
        return ready == InputReadiness::standard_input ? Activity::standard_input
                                                       : Activity::window_events;
    }
    const bool events = sdl->WaitEventTimeout(nullptr, std::min(timeout_ms, wait_slice_ms)) == 1;
    if (wait_for_standard_input(0) == InputReadiness::standard_input) {
        return Activity::standard_input;
    }
    return events ? Activity::window_events : Activity::none;
}

bool wait_for_key_in_window(int timeout_ms) {
    const Screen& screen = *shown.screen;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    update_texture(screen);
    for (;;) {
        if (shown.key_waiting) {
            return true;
        }
        if (shown.needs_present) {
            present();
        }
        // Where the wait is on the connection itself, SDL is asked for events
        // only when there can be any, which keeps an idle wait to one system
        // call. One event at a time, so that those after a key stay queued;
        // taken with SDL_PeepEvents, which, unlike SDL_PollEvent, never stops
        // at the marker SDL leaves in the queue when it waits.
        if (shown.events_to_look_at || shown.event_descriptor < 0) {
            shown.events_to_look_at = false;
            sdl->PumpEvents();
            SDL_Event event;
            while (!shown.key_waiting &&
                   sdl->PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
                shown.events_to_look_at = true; // handling it may have brought more
                if (!handle_event(event, screen)) {
                    return false;
                }
            }
        }
        if (shown.key_waiting) {
            return true;
        }
        if (shown.needs_present || shown.events_to_look_at) {
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const Activity activity = wait_for_activity(static_cast<int>(left.count()));
        shown.events_to_look_at = activity == Activity::window_events;
        if (activity == Activity::standard_input ||
            (activity == Activity::none && Clock::now() >= deadline)) {
            return false;
        }
    }
}

// The text screen comes back empty, with the cursor at the top left, so the
// program's next line stands at the top.
void close_window() {
    tear_down();
    clear_text_screen();
}

// The process may end in the graphics mode with nothing to undo: the window
// stays as it is until the window system sees the process go. Its step at
// the drawing's interruption points looks at its events; once the drawing is
// over, no more points pass.
constexpr DisplayBackend window = {
    .identity = window_identity,
    .open = open_window,
    .pixel_changed = pixel_changed_in_window,
    .close = close_window,
    .key_wait = wait_for_key_in_window,
    .interruption_step = look_at_window_while_drawing,
};

} // namespace

const DisplayBackend& window_backend() {
    return window;
}
