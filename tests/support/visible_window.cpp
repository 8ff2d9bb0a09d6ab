/*
 * Searches the window tree of an X display again and again until a viewable window has the wanted
 * name, and returns its id in decimal. wait_for_viewable_window owns the connection, the deadline
 * and the error handler; viewable_named does one depth-first search. An empty result means that
 * the display did not open or that time ran out.
 */
#include "support/visible_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <thread>

namespace {

// The first viewable window named name among window and all below it.
Window viewable_named(Display* connection, Window window, const std::string& name) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(connection, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
        char* window_name = nullptr;
        if (XFetchName(connection, window, &window_name) != 0 && window_name != nullptr) {
            const bool same = name == window_name;
            XFree(window_name);
            if (same) {
                return window;
            }
        }
    }
    // A window that is unnamed, hidden or named otherwise still has its children searched.
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(connection, window, &root, &parent, &children, &count) != 0) {
        // 0 is no window's id, so it can stand for "not found" and the loop stops at the first
        // match.
        for (unsigned int index = 0; index < count && found == 0; ++index) {
            found = viewable_named(connection, children[index], name);
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    return found;
}

// A window may go between the look at its parent and the look at it: such an
// error is no failure of the search.
int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

std::string wait_for_viewable_window(const std::string& display, const std::string& name,
                                     std::chrono::milliseconds within) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return "";
    }
    // The handler is process-wide and Xlib's default one exits the process, hence the swap for the
    // search and the return to the previous one.
    const auto previous_handler = XSetErrorHandler(ignore_error);
    const auto deadline = std::chrono::steady_clock::now() + within;
    Window found = 0;
    while (found == 0 && std::chrono::steady_clock::now() < deadline) {
        found = viewable_named(connection, DefaultRootWindow(connection), name);
        if (found == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    XSetErrorHandler(previous_handler);
    XCloseDisplay(connection);
    return found != 0 ? std::to_string(found) : "";
}
