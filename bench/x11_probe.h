// A look at a window on an X server from outside, for the window benchmarks.
// Apart from the rest: Xlib's headers declare names (Screen, Window) of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct X11Probe;

// nullptr when the server cannot be reached.
X11Probe* connect_probe(const std::string& display);
void disconnect_probe(X11Probe* probe);

struct PixelCheck {
    int x;
    int y;
    std::uint32_t rgb; // 0xRRGGBB
};

// Whether a top-level window of that name is on show, width pixels wide, with
// the given colours at the given places.
bool window_shows(X11Probe* probe, const char* name, int width,
                  const std::vector<PixelCheck>& checks);
