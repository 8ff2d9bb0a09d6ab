// The terminal's mouse, where the key wait takes zoom gestures
// (MANDELVIEW_EXPLORE_FD): the SGR reports (mode 1006, with 1002 for drags)
// read from standard input, the keys that are gestures, and the picture's
// pixel under a character cell.
#pragma once

#include "platform/display/explore_gesture.h"
#include "platform/display/terminal/cell_geometry.h"
#include "platform/display/terminal/pixel_geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What standard input brought while the key wait takes gestures.
struct TerminalInput {
    enum class Kind {
        press,     // the left button down at the cell
        drag,      // the pointer moved with the left button down
        release,   // the left button up
        wheel_in,  // the wheel away from the user
        wheel_out, // the wheel towards the user
        back,      // the mouse's back button, or Alt+Left
        forward,   // its forward button, or Alt+Right
        zoom_in,   // +: about the pointer's last cell
        zoom_out,  // -
        other,     // any other report: nothing
        key,       // a byte that is no report: the key that ends the wait
    };
    Kind kind = Kind::other;
    // The cell, 0-based, of a report.
    int column = 0;
    int row = 0;

    friend bool operator==(const TerminalInput&, const TerminalInput&) = default;
};

// Takes what bytes hold, in order, up to the first key; what could still
// become a report (its start at the end of bytes) stays in bytes for the next
// read, unless final says no more is coming.
std::vector<TerminalInput> take_terminal_input(std::string& bytes, bool final);

// The picture's pixel that a character cell (0-based) shows the middle of,
// in cells or in pixels; nullopt off the picture.
std::optional<PicturePixel> pixel_of_cell(const CellGeometry& geometry, int column, int row);
std::optional<PicturePixel> pixel_of_cell(const PixelGeometry& geometry, int column, int row);
