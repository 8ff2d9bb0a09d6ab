#include "platform/display/window/wayland_seat.h"

#if MANDELVIEW_WAYLAND_PROBE
#include "platform/display/window/shared_library.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <wayland-client.h>

namespace {

// The Wayland client library's functions the look calls, from the library
// itself (loaded only when a window opens: SDL stands on it too). The
// protocol's own requests, inline in its header, are written out here with
// the library's core calls, as that header writes them.
struct WaylandClient {
    decltype(&wl_display_connect) connect = nullptr;
    decltype(&wl_display_roundtrip) roundtrip = nullptr;
    decltype(&wl_display_disconnect) disconnect = nullptr;
    decltype(&wl_proxy_marshal_constructor) marshal_constructor = nullptr;
    decltype(&wl_proxy_add_listener) add_listener = nullptr;
    decltype(&wl_proxy_destroy) destroy = nullptr;
    const wl_interface* registry_interface = nullptr;
};

bool load_wayland_client(WaylandClient& client) {
    const SharedLibrary library = load_shared_library("libwayland-client.so.0");
    const auto function = [&](auto& pointer, const char* name) {
        pointer =
            shared_library_function<std::remove_reference_t<decltype(pointer)>>(library, name);
        return pointer != nullptr;
    };
    client.registry_interface =
        static_cast<const wl_interface*>(shared_library_symbol(library, "wl_registry_interface"));
    return function(client.connect, "wl_display_connect") &&
           function(client.roundtrip, "wl_display_roundtrip") &&
           function(client.disconnect, "wl_display_disconnect") &&
           function(client.marshal_constructor, "wl_proxy_marshal_constructor") &&
           function(client.add_listener, "wl_proxy_add_listener") &&
           function(client.destroy, "wl_proxy_destroy") && client.registry_interface != nullptr;
}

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
    WaylandClient client;
    if (environment.value("WAYLAND_SOCKET") || !load_wayland_client(client)) {
        return WaylandSeat::unknown;
    }
    wl_display* display = client.connect(nullptr);
    if (display == nullptr) {
        return WaylandSeat::no_compositor;
    }
    bool seat = false;
    // wl_display_get_registry, wl_registry_add_listener and wl_registry_destroy.
    wl_proxy* registry =
        client.marshal_constructor(reinterpret_cast<wl_proxy*>(display), WL_DISPLAY_GET_REGISTRY,
                                   client.registry_interface, nullptr);
    const bool answered =
        registry != nullptr &&
        client.add_listener(registry,
                            reinterpret_cast<void (**)(void)>(
                                const_cast<wl_registry_listener*>(&registry_listener)),
                            &seat) == 0 &&
        client.roundtrip(display) >= 0;
    if (registry != nullptr) {
        client.destroy(registry);
    }
    client.disconnect(display);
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
