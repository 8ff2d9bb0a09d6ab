/*
 * Opens a connection to the X server for a single client message, sends it and closes the
 * connection again.
 */
#include "support/window_close.h"

#include <X11/Xlib.h>
#include <cstdlib>

bool ask_window_to_close(const std::string& display, const std::string& window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return false;
    }
    const Window target = std::strtoul(window.c_str(), nullptr, 10);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = target;
    request.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] =
        static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    request.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window.
    const Status sent = XSendEvent(connection, target, False, NoEventMask, &request);
    // XSendEvent only queues the message; this waits until the server has handled it.
    XSync(connection, False);
    XCloseDisplay(connection);
    return sent != 0;
}
