/*
 * Takes a snapshot of part of a named window and compares chosen pixels with expected colours. A
 * probe owns its display connection from connecting to disconnecting and remembers the window id
 * between looks, so the window tree is searched only when that id is missing or no longer answers.
 * A failed look at any stage simply yields false, so a caller can ask again later.
 */
#include "x11_probe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstring>

struct X11Probe {
    Display* display = nullptr;
    Window window = 0; // the window once found
};

X11Probe* connect_probe(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    return connection != nullptr ? new X11Probe{connection, 0} : nullptr;
}

void disconnect_probe(X11Probe* probe) {
    if (probe != nullptr) {
        XCloseDisplay(probe->display);
        delete probe;
    }
}

namespace {

// Looks only at direct children of the root window and returns the first exact name match, or 0 if
// there is none. The name strings and the child list are Xlib's allocations, so each is released
// with XFree.
Window find_window(Display* display, const char* wanted) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::strcmp(name, wanted) == 0) {
                found = children[i];
            }
            XFree(name);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Xlib's default handler ends the process on a protocol error; with this one the failing call just
// reports failure to its caller.
int ignore_errors(Display*, XErrorEvent*) {
    return 0; // a window that went away between two looks
}

} // namespace

bool window_shows(X11Probe* probe, const char* name, int width,
                  const std::vector<PixelCheck>& checks) {
    XSetErrorHandler(ignore_errors);
    XWindowAttributes attributes{};
    // A remembered id whose window is gone fails here, which leads to a fresh search by name.
    if (probe->window == 0 ||
        XGetWindowAttributes(probe->display, probe->window, &attributes) == 0) {
        probe->window = find_window(probe->display, name);
        if (probe->window == 0 ||
            XGetWindowAttributes(probe->display, probe->window, &attributes) == 0) {
            return false;
        }
    }
    // The empty test also protects the front() calls below.
    if (attributes.map_state != IsViewable || attributes.width != width || checks.empty()) {
        return false;
    }
    // One image of the smallest rectangle around the places looked at.
    int left = checks.front().x;
    int right = left;
    int top = checks.front().y;
    int bottom = top;
    for (const PixelCheck& check : checks) {
        left = std::min(left, check.x);
        right = std::max(right, check.x);
        top = std::min(top, check.y);
        bottom = std::max(bottom, check.y);
    }
    // Both edges are inclusive: in a window 100 wide, x = 99 passes and x = 100 fails.
    if (right >= attributes.width || bottom >= attributes.height) {
        return false;
    }
    // Checks at x = 10 and x = 14 give an image 5 wide, in which the second is read at column 4.
    XImage* image =
        XGetImage(probe->display, probe->window, left, top, static_cast<unsigned>(right - left + 1),
                  static_cast<unsigned>(bottom - top + 1), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    bool shown = true;
    for (const PixelCheck& check : checks) {
        // The mask drops bits above the 24 colour bits: 0xFF102030 compares as 0x102030.
        if ((XGetPixel(image, check.x - left, check.y - top) & 0xFFFFFF) != check.rgb) {
            shown = false;
            break;
        }
    }
    XDestroyImage(image);
    return shown;
}
