#include "platform/display/window/wayland_seat.h"

#if MANDELVIEW_WAYLAND_PROBE
#include <cstdint>
#include <cstring>
#include <wayland-client.h>

namespace {

void note_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0) {
        *static_cast<bool*>(data) = true;
    }
}

void ignore_global_removal(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registry_listener = {note_global, ignore_global_removal};

} // namespace

// A connection of its own, closed again before SDL makes its own: the
// compositor lists its globals, a seat among them, in answer to one round trip.
WaylandSeat wayland_seat(const Environment& environment) {
    if (environment.value("WAYLAND_SOCKET")) {
        return WaylandSeat::unknown;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return WaylandSeat::no_compositor;
    }
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) {
        return WaylandSeat::no_compositor;
    }
    return seat ? WaylandSeat::present : WaylandSeat::absent;
}

#else

WaylandSeat wayland_seat(const Environment&) {
    return WaylandSeat::unknown;
}

#endif
