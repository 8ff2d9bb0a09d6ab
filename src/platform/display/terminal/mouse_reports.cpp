/*
 * Turns the bytes a terminal sends into gestures and keys, and maps character cells to picture
 * pixels. The parsing loop tries a mouse report first, then the two Alt+arrow sequences, then plus
 * and minus, and takes whatever is left as a key. A sequence cut off by the end of the input stays
 * in the caller's string, so the same string has to be passed again with the next read appended.
 * The cells in the results are 0-based, as the pixel lookups expect.
 */
#include "platform/display/terminal/mouse_reports.h"

#include <cmath>

namespace {

constexpr std::string_view report_start = "\x1b[<";
constexpr std::string_view alt_left = "\x1b[1;3D";
constexpr std::string_view alt_right = "\x1b[1;3C";

// The button code's modifier bits (Shift, Meta, Ctrl), which change nothing.
constexpr int modifier_bits = 4 | 8 | 16;

TerminalInput meaning_of(int code, int column, int row, bool released) {
    using Kind = TerminalInput::Kind;
    // Code 20 (Shift and Ctrl with the left button) becomes 0, and 68 becomes 64, so a held
    // modifier does not hide the gesture.
    const int button = code & ~modifier_bits;
    Kind kind = Kind::other;
    if (button == 0) {
        kind = released ? Kind::release : Kind::press;
    } else if (button == 32 && !released) {
        kind = Kind::drag;
    } else if (button == 64 && !released) {
        kind = Kind::wheel_in;
    } else if (button == 65 && !released) {
        kind = Kind::wheel_out;
    } else if (button == 128 && !released) {
        kind = Kind::back;
    } else if (button == 129 && !released) {
        kind = Kind::forward;
    }
    return {kind, column - 1, row - 1};
}

// A report "ESC [ < code ; column ; row M|m" at the start of bytes: its
// length, 0 when it is none, -1 when it is one's start cut off by the end.
int report_at(std::string_view bytes, TerminalInput& input) {
    if (!bytes.starts_with(report_start)) {
        return report_start.starts_with(bytes.substr(0, report_start.size())) &&
                       bytes.size() < report_start.size()
                   ? -1
                   : 0;
    }
    int numbers[3] = {0, 0, 0};
    std::size_t at = report_start.size();
    for (int field = 0; field < 3; ++field) {
        const std::size_t digits_start = at;
        // Six digits at most keep the number within int; a seventh is then read as the separator
        // and rejects the report.
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - digits_start < 6) {
            numbers[field] = numbers[field] * 10 + (bytes[at++] - '0');
        }
        // Tested before the empty field, so that "ESC [ < 0 ;" counts as cut off and not as
        // malformed.
        if (at == bytes.size()) {
            return -1;
        }
        if (at == digits_start) {
            return 0;
        }
        const char end = bytes[at++];
        if (field < 2 ? end != ';' : end != 'M' && end != 'm') {
            return 0;
        }
        if (field == 2) {
            input = meaning_of(numbers[0], numbers[1], numbers[2], end == 'm');
        }
    }
    return static_cast<int>(at);
}

} // namespace

std::vector<TerminalInput> take_terminal_input(std::string& bytes, bool final) {
    using Kind = TerminalInput::Kind;
    std::vector<TerminalInput> taken;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::string_view rest = std::string_view(bytes).substr(at);
        TerminalInput input;
        const int length = report_at(rest, input);
        if (length > 0) {
            taken.push_back(input);
            at += static_cast<std::size_t>(length);
            continue;
        }
        const bool key_start = alt_left.starts_with(rest) || alt_right.starts_with(rest);
        // A lone ESC waits here for more bytes; with final set it falls through and becomes a key.
        if (!final && (length < 0 || (key_start && rest.size() < alt_left.size()))) {
            break; // the rest may still become a report or a key
        }
        if (rest.starts_with(alt_left) || rest.starts_with(alt_right)) {
            taken.push_back({rest.starts_with(alt_left) ? Kind::back : Kind::forward});
            at += alt_left.size();
            continue;
        }
        if (rest[0] == '+' || rest[0] == '-') {
            taken.push_back({rest[0] == '+' ? Kind::zoom_in : Kind::zoom_out});
            ++at;
            continue;
        }
        // Only one byte goes with the key; the bytes behind it stay in the string.
        taken.push_back({Kind::key});
        ++at;
        break;
    }
    bytes.erase(0, at);
    return taken;
}

namespace {

std::optional<PicturePixel> pixel_at(double across, double down) {
    // The upper bounds are exclusive, so the results stay within 0 to 319 and 0 to 199.
    if (across < 0 || across >= 1 || down < 0 || down >= 1) {
        return std::nullopt;
    }
    return PicturePixel{static_cast<int>(std::floor(across * 320)),
                        static_cast<int>(std::floor(down * 200))};
}

} // namespace

std::optional<PicturePixel> pixel_of_cell(const CellGeometry& geometry, int column, int row) {
    if (geometry.columns <= 0 || geometry.rows <= 0) {
        return std::nullopt;
    }
    return pixel_at((column - geometry.left + 0.5) / geometry.columns,
                    (row - geometry.top + 0.5) / geometry.rows);
}

std::optional<PicturePixel> pixel_of_cell(const PixelGeometry& geometry, int column, int row) {
    if (geometry.width <= 0 || geometry.height <= 0) {
        return std::nullopt;
    }
    // The middle of a partly covered last cell can lie outside: with 8-pixel cells and a width of
    // 106, column 13 from the left edge gives 108 / 106, hence nullopt.
    return pixel_at((column - geometry.left + 0.5) * geometry.cell_width / geometry.width,
                    (row - geometry.top + 0.5) * geometry.cell_height / geometry.height);
}
