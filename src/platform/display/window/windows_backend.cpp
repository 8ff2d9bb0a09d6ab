// The window display on Windows: the screen in a window of its own, drawn
// with GDI from an 8-bit device-independent bitmap whose colour table is the
// DAC's 256 colours, stretched to 4:3 pixel for pixel (no smoothing), with
// black bars where the window's shape differs. The window lives on a thread
// of its own, so that it answers the desktop (a move, a resize, Ctrl+C in it)
// whatever the drawing does; the scan writes the bitmap's pixels on the main
// thread, under a lock the painting shares. Keys go to the main thread, which
// takes them in the key wait, as a keyboard's buffer held them.
#include "platform/console/console.h"
#include "platform/display/changed_area.h"
#include "platform/display/explore_gesture.h"
#include "platform/display/snapshot.h"
#include "platform/display/text_screen.h"
#include "platform/display/window/backend.h"
#include "platform/display/window/geometry.h"
#include "platform/display/window/identity.h"
#include "platform/display/window/virtual_keys.h"
#include "platform/keyboard/standard_input.h"
#include "platform/process/exit_signals.h"

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

// The picture is shown again at most about 60 times a second while drawn.
constexpr UINT present_interval_ms = 16;
constexpr UINT_PTR present_timer = 1;
// The main thread asks the window's thread to close the window.
constexpr UINT close_message = WM_APP + 1;
// Where standard input cannot be waited on with the window's keys (a pipe),
// the wait is cut into slices this long.
constexpr DWORD wait_slice_ms = 2;

constexpr wchar_t class_name[] = L"mandelview";

// The bitmap: its header with the 256 colours after it, and the pixels, row 0
// at the top (a negative height).
struct Bitmap {
    BITMAPINFOHEADER header{};
    std::array<RGBQUAD, 256> colours{};
};

struct WindowDisplay {
    const Screen* screen = nullptr;
    std::string snapshot_path;
    Bitmap bitmap;
    // Shared by the scan's writes and the painting.
    std::mutex pixels_lock;
    std::array<std::uint8_t, screen_width * screen_height> pixels{};
    bool changed = false;
    // The keys the window's thread took, for the main thread.
    std::mutex keys_lock;
    // Each with the zoom gesture it is, where it is one.
    std::deque<std::pair<WindowKey, std::optional<ExploreGesture>>> keys;
    HANDLE key_arrived = nullptr; // an event, set while keys holds any
    // A key, or the window's close: it stays until the restore.
    bool key_waiting = false;
    std::thread thread;
    HWND window = nullptr;
    HANDLE window_ready = nullptr; // the window made, or failed
    std::string failure;
    // Full screen: the style and place to go back to.
    bool fullscreen = false;
    LONG_PTR windowed_style = 0;
    WINDOWPLACEMENT windowed_place{sizeof(WINDOWPLACEMENT)};
    // Whether the key wait takes zoom gestures (MANDELVIEW_EXPLORE_FD), and
    // the drag under way, both the window thread's alone once it runs.
    bool exploring = false;
    bool dragging = false;
    PicturePixel drag_from;
    PicturePixel drag_to;
};

WindowDisplay* shown = nullptr;

RGBQUAD rgb_of(const DacColour& colour) {
    return {dac_to_8bit(colour.blue), dac_to_8bit(colour.green), dac_to_8bit(colour.red), 0};
}

void queue_key(WindowKey key, std::optional<ExploreGesture> gesture = std::nullopt) {
    {
        const std::lock_guard held(shown->keys_lock);
        shown->keys.emplace_back(key, gesture);
    }
    SetEvent(shown->key_arrived);
}

// A gesture ends the wait as a key does; the display services write it on
// the channel at the restore.
void queue_gesture(const ExploreGesture& gesture) {
    queue_key(WindowKey::key, gesture);
}

PixelRect picture_in(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return letterbox(client.right, client.bottom);
}

// The picture's pixel under a point of the window's client area.
PointedPixel pixel_at(HWND window, int x, int y) {
    return pixel_under(picture_in(window), x + 0.5, y + 0.5);
}

// Where + and - zoom about: the pointer over the picture, else its middle.
PicturePixel zoom_point(HWND window) {
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(window, &cursor);
    const PointedPixel pointed = pixel_at(window, cursor.x, cursor.y);
    return pointed.inside ? PicturePixel{pointed.column, pointed.row}
                          : PicturePixel{screen_width / 2, screen_height / 2};
}

ExploreGesture zoom_gesture(bool in, PicturePixel about) {
    return {in ? GestureKind::zoom_in : GestureKind::zoom_out, about.column, about.row};
}

// The keys that are gestures while exploring: + and - (the main keyboard's
// and the keypad's), Alt+Left and Alt+Right.
std::optional<ExploreGesture> gesture_of_key(HWND window, WPARAM key, bool alt) {
    switch (key) {
    case VK_OEM_PLUS:
    case VK_ADD:
        return zoom_gesture(true, zoom_point(window));
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
        return zoom_gesture(false, zoom_point(window));
    case VK_LEFT:
        return alt ? std::optional(ExploreGesture{GestureKind::back}) : std::nullopt;
    case VK_RIGHT:
        return alt ? std::optional(ExploreGesture{GestureKind::forward}) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// The pointer's place in a mouse message, in the client area.
int x_of(LPARAM l) {
    return static_cast<short>(LOWORD(l));
}
int y_of(LPARAM l) {
    return static_cast<short>(HIWORD(l));
}

// The mouse's messages while exploring; true where the message was one.
bool on_mouse(HWND window, UINT message, WPARAM w, LPARAM l) {
    WindowDisplay& display = *shown;
    switch (message) {
    case WM_LBUTTONDOWN: {
        const PointedPixel pointed = pixel_at(window, x_of(l), y_of(l));
        if (pointed.inside) {
            display.dragging = true;
            display.drag_from = display.drag_to = {pointed.column, pointed.row};
            SetCapture(window);
        }
        return true;
    }
    case WM_MOUSEMOVE:
        if (display.dragging) {
            const PointedPixel pointed = pixel_at(window, x_of(l), y_of(l));
            const PicturePixel pixel{pointed.column, pointed.row};
            if (pixel != display.drag_to) {
                display.drag_to = pixel;
                InvalidateRect(window, nullptr, FALSE);
            }
        }
        return true;
    case WM_LBUTTONUP:
        if (display.dragging) {
            const PointedPixel pointed = pixel_at(window, x_of(l), y_of(l));
            display.drag_to = {pointed.column, pointed.row};
            display.dragging = false;
            ReleaseCapture();
            InvalidateRect(window, nullptr, FALSE);
            // A click without a drag chooses nothing.
            if (display.drag_from != display.drag_to) {
                queue_gesture(rectangle_of_drag(display.drag_from, display.drag_to));
            }
        }
        return true;
    case WM_MOUSEWHEEL: {
        POINT at{x_of(l), y_of(l)}; // on the screen
        ScreenToClient(window, &at);
        const PointedPixel pointed = pixel_at(window, at.x, at.y);
        const int turned = GET_WHEEL_DELTA_WPARAM(w);
        if (turned != 0) {
            queue_gesture(zoom_gesture(turned > 0, {pointed.column, pointed.row}));
        }
        return true;
    }
    case WM_XBUTTONDOWN:
        queue_gesture(
            {GET_XBUTTON_WPARAM(w) == XBUTTON1 ? GestureKind::back : GestureKind::forward});
        return true;
    default:
        return false;
    }
}

void toggle_fullscreen(HWND window) {
    WindowDisplay& display = *shown;
    if (!display.fullscreen) {
        MONITORINFO monitor{sizeof(MONITORINFO)};
        GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
        display.windowed_style = GetWindowLongPtrW(window, GWL_STYLE);
        GetWindowPlacement(window, &display.windowed_place);
        SetWindowLongPtrW(window, GWL_STYLE, display.windowed_style & ~WS_OVERLAPPEDWINDOW);
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(window, HWND_TOP, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        SetWindowLongPtrW(window, GWL_STYLE, display.windowed_style);
        SetWindowPlacement(window, &display.windowed_place);
        SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    display.fullscreen = !display.fullscreen;
    InvalidateRect(window, nullptr, FALSE);
}

bool held_down(int key) {
    return (GetKeyState(key) & 0x8000) != 0;
}

void on_key(HWND window, WPARAM key, LPARAM l) {
    if (shown->exploring) {
        // A key held down zooms once: its repeats are not a gesture each.
        const bool repeated = (l & (LPARAM(1) << 30)) != 0;
        if (const auto gesture = gesture_of_key(window, key, held_down(VK_MENU))) {
            if (!repeated) {
                queue_gesture(*gesture);
            }
            return;
        }
    }
    const VirtualKeyPress press{
        .key = static_cast<std::uint16_t>(key),
        .types_a_character = MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_CHAR) != 0,
        .ctrl = held_down(VK_CONTROL),
        .alt = held_down(VK_MENU),
    };
    switch (classify_virtual_key(press)) {
    case WindowKey::interrupt:
        // As the interrupt key on the console: noted, and acted on by the
        // main thread at its next operation or point of the drawing.
        deliver_interrupt_key();
        break;
    case WindowKey::toggle_fullscreen:
        toggle_fullscreen(window);
        break;
    case WindowKey::key:
        queue_key(WindowKey::key);
        break;
    case WindowKey::snapshot:
        queue_key(WindowKey::snapshot);
        break;
    case WindowKey::ignored:
        break;
    }
}

// The picture at 4:3 in the middle of the window, the rest black.
void paint(HWND window) {
    PAINTSTRUCT paint_state{};
    const HDC device = BeginPaint(window, &paint_state);
    RECT client{};
    GetClientRect(window, &client);
    const PixelRect picture = letterbox(client.right, client.bottom);
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT bars[] = {
        {0, 0, client.right, picture.y},
        {0, picture.y + picture.height, client.right, client.bottom},
        {0, picture.y, picture.x, picture.y + picture.height},
        {picture.x + picture.width, picture.y, client.right, picture.y + picture.height},
    };
    for (const RECT& bar : bars) {
        if (bar.right > bar.left && bar.bottom > bar.top) {
            FillRect(device, &bar, black);
        }
    }
    SetStretchBltMode(device, COLORONCOLOR);
    {
        const std::lock_guard held(shown->pixels_lock);
        StretchDIBits(device, picture.x, picture.y, picture.width, picture.height, 0, 0,
                      screen_width, screen_height, shown->pixels.data(),
                      reinterpret_cast<const BITMAPINFO*>(&shown->bitmap), DIB_RGB_COLORS, SRCCOPY);
        shown->changed = false;
    }
    if (shown->dragging && shown->drag_from != shown->drag_to) {
        // The rectangle the drag makes, white with a black line inside.
        const ExploreGesture dragged = rectangle_of_drag(shown->drag_from, shown->drag_to);
        const PixelRect area =
            area_of_pixels(picture, dragged.left, dragged.top, dragged.right, dragged.bottom);
        const RECT outer{area.x, area.y, area.x + area.width, area.y + area.height};
        FrameRect(device, &outer, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        if (area.width > 2 && area.height > 2) {
            const RECT inner{outer.left + 1, outer.top + 1, outer.right - 1, outer.bottom - 1};
            FrameRect(device, &inner, black);
        }
    }
    EndPaint(window, &paint_state);
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the painting covers everything
    case WM_TIMER: {
        bool changed = false;
        {
            const std::lock_guard held(shown->pixels_lock);
            changed = shown->changed;
        }
        if (changed) {
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_MOUSEWHEEL:
    case WM_XBUTTONDOWN:
        if (shown->exploring && on_mouse(window, message, w, l)) {
            return message == WM_XBUTTONDOWN ? TRUE : 0;
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        on_key(window, w, l);
        return 0; // nothing for the system's menu keys (Alt, F10)
    case WM_SYSCHAR:
        return 0; // no beep for Alt+Enter
    case WM_SETCURSOR:
        if (shown->fullscreen && LOWORD(l) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // Closing the window ends the wait, as a key does; the window goes
        // at the restore.
        queue_key(WindowKey::key);
        return 0;
    case close_message:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
}

// The largest whole multiple of 320 x 240 that the desktop's work area has
// room for, as the window's client area, centred on it.
RECT first_place(DWORD style) {
    RECT work{0, 0, 2 * picture_aspect_width, 2 * picture_aspect_height};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const WindowSize size = first_window_size(work.right - work.left, work.bottom - work.top, 1.0);
    RECT frame{0, 0, size.width, size.height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    return {left, top, left + width, top + height};
}

void run_window_thread() {
    WindowDisplay& display = *shown;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{sizeof(WNDCLASSEXW)};
    window_class.lpfnWndProc = on_message;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    window_class.lpszClassName = class_name;
    RegisterClassExW(&window_class);
    constexpr DWORD style = WS_OVERLAPPEDWINDOW;
    const RECT place = first_place(style);
    display.window = CreateWindowExW(0, class_name, L"mandelview", style, place.left, place.top,
                                     place.right - place.left, place.bottom - place.top, nullptr,
                                     nullptr, instance, nullptr);
    if (display.window == nullptr) {
        display.failure =
            "the window could not be made (error " + std::to_string(GetLastError()) + ")";
        SetEvent(display.window_ready);
        return;
    }
    SetTimer(display.window, present_timer, present_interval_ms, nullptr);
    ShowWindow(display.window, SW_SHOWNORMAL);
    UpdateWindow(display.window);
    SetForegroundWindow(display.window);
    SetEvent(display.window_ready);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    UnregisterClassW(class_name, instance);
}

void tear_down() {
    if (shown == nullptr) {
        return;
    }
    if (shown->thread.joinable()) {
        if (shown->window != nullptr) {
            PostMessageW(shown->window, close_message, 0, 0);
        }
        shown->thread.join();
    }
    for (HANDLE event : {shown->key_arrived, shown->window_ready}) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
    delete shown;
    shown = nullptr;
}

bool open_window(const Screen& screen, const DisplaySetup& setup) {
    // Pixels of the screen, not units a scaled desktop enlarges (and blurs).
    SetProcessDPIAware();
    shown = new WindowDisplay;
    WindowDisplay& display = *shown;
    display.screen = &screen;
    display.snapshot_path = setup.snapshot_path;
    display.exploring = setting_number(setup.settings, explore_setting).has_value();
    display.bitmap.header = {
        .biSize = sizeof(BITMAPINFOHEADER),
        .biWidth = screen_width,
        .biHeight = -screen_height,
        .biPlanes = 1,
        .biBitCount = 8,
        .biCompression = BI_RGB,
        .biClrUsed = 256,
    };
    for (std::size_t index = 0; index < display.bitmap.colours.size(); ++index) {
        display.bitmap.colours[index] = rgb_of(screen.dac[index]);
    }
    display.pixels = screen.pixels;
    display.key_arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    display.window_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    display.thread = std::thread(run_window_thread);
    WaitForSingleObject(display.window_ready, INFINITE);
    if (display.window == nullptr) {
        const std::string why = display.failure;
        tear_down();
        write_error_line("mandelview: cannot open the window: " + why);
        return false;
    }
    return true;
}

void pixel_changed_in_window(const Screen& screen, int column, int row) {
    const int at = row * screen_width + column;
    const std::lock_guard held(shown->pixels_lock);
    shown->pixels[at] = screen.pixels[at];
    shown->changed = true;
}

void save_snapshot_now() {
    std::string path = shown->snapshot_path;
    std::string error;
    if (!path.empty()) {
        error = write_snapshot(*shown->screen, path);
    } else {
        NumberedSnapshot written = write_numbered_snapshot(*shown->screen, "");
        path = std::move(written.path);
        error = std::move(written.error);
    }
    write_error_line(error.empty() ? "mandelview: snapshot saved to " + path : error);
}

// The keys the window took, in order, until one ends the wait: those after
// it stay queued.
bool take_keys() {
    for (;;) {
        WindowKey key = WindowKey::ignored;
        std::optional<ExploreGesture> gesture;
        {
            const std::lock_guard held(shown->keys_lock);
            if (shown->keys.empty()) {
                ResetEvent(shown->key_arrived);
                return shown->key_waiting;
            }
            std::tie(key, gesture) = shown->keys.front();
            shown->keys.pop_front();
        }
        if (key == WindowKey::snapshot) {
            save_snapshot_now();
        } else if (key == WindowKey::key) {
            if (gesture) {
                choose_explore_gesture(*gesture);
            }
            shown->key_waiting = true;
            return true;
        }
    }
}

bool wait_for_key_in_window(int timeout_ms) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console_input = GetConsoleMode(input, &mode) != 0;
    for (;;) {
        if (shown->key_waiting || take_keys()) {
            return true;
        }
        if (wait_for_standard_input(0) == InputReadiness::standard_input) {
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const DWORD wait_ms = static_cast<DWORD>(left.count());
        if (console_input) {
            const std::array<HANDLE, 2> events = {shown->key_arrived, input};
            WaitForMultipleObjects(2, events.data(), FALSE, wait_ms);
        } else {
            WaitForSingleObject(shown->key_arrived, std::min(wait_ms, wait_slice_ms));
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
// goes with the process.
constexpr DisplayBackend window = {
    .identity = window_identity,
    .open = open_window,
    .pixel_changed = pixel_changed_in_window,
    .close = close_window,
    .key_wait = wait_for_key_in_window,
};

} // namespace

const DisplayBackend& window_backend() {
    return window;
}
