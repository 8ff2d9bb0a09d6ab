/*
 * Bytes are gathered in pending, and feed_pixel_terminal cuts complete escape sequences off its
 * front for control_sequence, sixel_image or kitty_command, leaving an unfinished tail for the
 * next call. All state lives in the PixelTerminal: sixel images are painted into its pixel layer
 * as they arrive, while kitty images and placements wait in maps until composed_view draws them
 * over a copy of that layer. Images are placed at the tracked cursor, which text, relative moves
 * and sixel images make unknown; an image arriving then is noted in errors and not shown.
 */
#include "support/pixel_terminal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sixel.h>
#include <zlib.h>

namespace {

// The whole text must be one number: "12" gives 12, while "", "12x" and a value too large for an
// int give fallback.
int number_or(std::string_view text, int fallback) {
    int value = fallback;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// Kitty images and placements are left alone here. The background in force at the moment of the
// clear picks the marker, and both markers have a non-zero top byte, so neither can equal a
// painted 0xRRGGBB.
void clear_sixels(PixelTerminal& terminal) {
    std::fill(terminal.sixels.pixels.begin(), terminal.sixels.pixels.end(),
              terminal.black_background ? cleared_black : unpainted);
    std::fill(terminal.sixel_registers.begin(), terminal.sixel_registers.end(), no_register);
}

void control_sequence(PixelTerminal& terminal, std::string_view parameters, char final_byte) {
    if (final_byte == 'H' || final_byte == 'f') {
        const std::size_t separator = parameters.find(';');
        // With no separator, substr takes the whole text as the row, so "5" means row 5, column 1,
        // and empty parameters mean the top left corner.
        const int row = number_or(parameters.substr(0, separator), 1);
        const int column = separator == std::string_view::npos
                               ? 1
                               : number_or(parameters.substr(separator + 1), 1);
        // Parameters count from 1 and the cursor fields from 0. On 80 by 24 cells "999;999"
        // becomes row 23, column 79. This is also what makes an unknown column known again.
        terminal.cursor_row = std::clamp(row, 1, terminal.rows) - 1;
        terminal.cursor_column = std::clamp(column, 1, terminal.columns) - 1;
    } else if (final_byte == 'm') {
        // Only the parameters the program uses: a reset, and a reset to black.
        if (parameters.empty() || parameters == "0") {
            terminal.black_background = false;
        } else if (parameters == "0;48;5;16") {
            terminal.black_background = true;
        }
    } else if (final_byte == 'J' && parameters == "2") {
        clear_sixels(terminal);
    } else if (final_byte == 'A' || final_byte == 'B' || final_byte == 'C' || final_byte == 'D' ||
               final_byte == 'G') {
        // These moves are not followed. Marking the column is enough, since the image functions
        // test only the column before they use the position.
        terminal.cursor_column = -1;
    }
}

// Takes the sequence with its introducer and terminator, as the decoder parses it whole. The image
// is counted before any check, so sixel_images includes those that fail.
void sixel_image(PixelTerminal& terminal, std::string_view sequence) {
    ++terminal.sixel_images;
    if (terminal.cursor_column < 0) {
        terminal.errors.push_back("a sixel image at an unknown cursor position");
        return;
    }
    // The decoder wants a pointer to mutable bytes, which the view cannot give.
    std::string bytes(sequence);
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0;
    int height = 0;
    int colours = 0;
    if (SIXEL_FAILED(sixel_decode_raw(reinterpret_cast<unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()), &pixels, &width, &height,
                                      &palette, &colours, nullptr))) {
        terminal.errors.push_back("a sixel image libsixel cannot decode");
        return;
    }
    // Cells become pixels: column 3, row 2 with cells of 10 by 20 put the image's corner at 30,
    // 40.
    const int left = terminal.cursor_column * terminal.cell_width;
    const int top = terminal.cursor_row * terminal.cell_height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int register_number = pixels[y * width + x];
            // The test is made per pixel, so what was painted before the first pixel outside
            // stays. Setting y to height ends the outer loop as well, which keeps it to one error
            // per image.
            if (left + x >= terminal.sixels.width || top + y >= terminal.sixels.height) {
                terminal.errors.push_back("a sixel image beyond the screen");
                y = height;
                break;
            }
            // The palette holds three bytes per register, so register 2 starts at byte 6.
            const unsigned char* rgb = palette + 3 * register_number;
            const std::size_t at = static_cast<std::size_t>(top + y) * terminal.sixels.width +
                                   static_cast<std::size_t>(left + x);
            terminal.sixels.pixels[at] =
                static_cast<std::uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            // The register is kept beside the colour, under the same index, because two registers
            // may hold the same colour.
            terminal.sixel_registers[at] = register_number;
        }
    }
    std::free(pixels); // libsixel's default allocator is malloc's
    std::free(palette);
    // Where a terminal leaves the cursor after an image differs between them.
    terminal.cursor_column = -1;
}

// Splits "a=T,f=24" into a map. A repeated key keeps its last value and "a=" gives an empty one; a
// pair with no key or no equals sign is reported and skipped, and the rest is still read.
std::map<std::string, std::string> kitty_keys(std::string_view control,
                                              std::vector<std::string>& errors) {
    std::map<std::string, std::string> keys;
    while (!control.empty()) {
        const std::size_t comma = control.find(',');
        const std::string_view pair = control.substr(0, comma);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            errors.push_back("a kitty key without a value: " + std::string(pair));
        } else {
            keys[std::string(pair.substr(0, equals))] = std::string(pair.substr(equals + 1));
        }
        // Without the npos case, comma + 1 would wrap to 0 and the last pair would be read for
        // ever.
        control = comma == std::string_view::npos ? std::string_view() : control.substr(comma + 1);
    }
    return keys;
}

// Works on the first chunk's keys and the joined payload once the last chunk is in. Each check
// that returns does so before the maps change, so a rejected image leaves an earlier one with the
// same id in place.
void finish_kitty_image(PixelTerminal& terminal) {
    const auto& keys = terminal.chunked_keys;
    // A missing key reads as an empty string, which number_or then turns into its fallback.
    const auto key = [&](const char* name) {
        const auto found = keys.find(name);
        return found == keys.end() ? std::string() : found->second;
    };
    ++terminal.kitty_transmissions;
    const std::optional<std::string> data = decode_base64(terminal.chunked_payload);
    if (!data) {
        terminal.errors.push_back("a kitty payload that is not base64");
        return;
    }
    if (key("f") != "24" || key("o") != "z" || key("a") != "T") {
        terminal.errors.push_back("a kitty image other than a=T, f=24, o=z");
        return;
    }
    KittyImage image;
    image.width = number_or(key("s"), 0);
    image.height = number_or(key("v"), 0);
    const auto id = static_cast<std::uint32_t>(number_or(key("i"), 0));
    if (image.width <= 0 || image.height <= 0 || id == 0) {
        terminal.errors.push_back("a kitty image without its size or id");
        return;
    }
    // One byte more than the pixels need: a 2 by 2 image gets 13. Data that inflates to 13 bytes
    // is then caught by the size test, and anything longer makes uncompress fail.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(image.width) * image.height * 3 + 1);
    uLongf size = static_cast<uLongf>(rgb.size());
    if (uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(data->data()),
                   static_cast<uLong>(data->size())) != Z_OK ||
        size != rgb.size() - 1) {
        terminal.errors.push_back("a kitty image whose data does not inflate to its size");
        return;
    }
    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        image.pixels.push_back(
            static_cast<std::uint32_t>(rgb[at] << 16 | rgb[at + 1] << 8 | rgb[at + 2]));
    }
    if (terminal.cursor_column < 0) {
        terminal.errors.push_back("a kitty image at an unknown cursor position");
        return;
    }
    // Reported only; the image is still stored and placed.
    if (key("C") != "1") {
        terminal.errors.push_back("a kitty placement that moves the cursor");
    }
    // The image and its placement are stored together under one id, so composed_view can look up
    // the image of any placement. Sending an id again replaces both, and the new order number
    // brings it to the top.
    terminal.images[id] = std::move(image);
    KittyPlacement placement;
    placement.column = terminal.cursor_column;
    placement.row = terminal.cursor_row;
    placement.cell_columns = number_or(key("c"), 0);
    placement.cell_rows = number_or(key("r"), 0);
    placement.order = ++terminal.placements_made;
    terminal.placements[id] = placement;
}

// Takes what follows the G, such as "a=T,m=1;AAAA". Without a semicolon it is all control and the
// payload is empty.
void kitty_command(PixelTerminal& terminal, std::string_view body) {
    const std::size_t semicolon = body.find(';');
    const std::string_view control = body.substr(0, semicolon);
    const std::string_view payload =
        semicolon == std::string_view::npos ? std::string_view() : body.substr(semicolon + 1);
    std::map<std::string, std::string> keys = kitty_keys(control, terminal.errors);
    // Looking up a missing key with [] adds it with an empty value. The loop over a later chunk's
    // keys is not disturbed, because q and m, the two looked up by then, are the ones it allows.
    if (keys["q"] != "2") {
        terminal.errors.push_back("a kitty command that asks for a reply: " + std::string(control));
    }
    if (payload.size() > 4096) {
        terminal.errors.push_back("a kitty chunk over 4096 bytes");
    }
    const bool more = keys["m"] == "1";
    // An image sent with m=1, m=1, m=0 stores its keys at the first chunk, appends at the next two
    // and is finished at the third. One without m=1 is finished at once.
    if (terminal.in_chunks) {
        for (const auto& [name, value] : keys) {
            if (name != "m" && name != "q") {
                terminal.errors.push_back("a later kitty chunk with key " + name);
            }
        }
        terminal.chunked_payload += payload;
    } else if (keys["a"] == "d") {
        ++terminal.kitty_deletions;
        if (keys["d"] != "I") {
            terminal.errors.push_back("a kitty deletion other than by id, data and all");
            return;
        }
        const auto id = static_cast<std::uint32_t>(number_or(keys["i"], 0));
        // Both maps lose the id together, so no placement is left without its image. An unknown id
        // changes nothing, and a missing one reads as 0, which is never stored.
        terminal.images.erase(id);
        terminal.placements.erase(id);
        return;
    } else {
        terminal.chunked_keys = keys;
        terminal.chunked_payload = payload;
    }
    terminal.in_chunks = more;
    if (!more) {
        finish_kitty_image(terminal);
    }
}

} // namespace

// The pixel layer and the registers get the same length, so one index serves both.
PixelTerminal make_pixel_terminal(int columns, int rows, int cell_width, int cell_height) {
    PixelTerminal terminal;
    terminal.columns = columns;
    terminal.rows = rows;
    terminal.cell_width = cell_width;
    terminal.cell_height = cell_height;
    terminal.sixels.width = columns * cell_width;
    terminal.sixels.height = rows * cell_height;
    terminal.sixels.pixels.assign(
        static_cast<std::size_t>(terminal.sixels.width) * terminal.sixels.height, unpainted);
    terminal.sixel_registers.assign(terminal.sixels.pixels.size(), no_register);
    return terminal;
}

void feed_pixel_terminal(PixelTerminal& terminal, std::string_view bytes) {
    terminal.pending.append(bytes);
    // rest looks into pending, so pending must not change until the loop is over.
    std::string_view rest = terminal.pending;
    while (!rest.empty()) {
        if (rest[0] != '\x1b') {
            // The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative
            // where char is signed.
            if (static_cast<unsigned char>(rest[0]) >= 0x20 || rest[0] == '\n' || rest[0] == '\r' ||
                rest[0] == '\b' || rest[0] == '\v') {
                terminal.cursor_column = -1;
            }
            rest.remove_prefix(1);
            continue;
        }
        // A lone escape at the end waits for the byte that tells its kind.
        if (rest.size() < 2) {
            break;
        }
        const char kind = rest[1];
        if (kind == '[') {
            std::size_t end = 2;
            // A byte from 0x40 to 0x7E ends the sequence: "ESC [ 2 J" gives parameters "2" and
            // final byte J.
            while (end < rest.size() && (static_cast<unsigned char>(rest[end]) < 0x40 ||
                                         static_cast<unsigned char>(rest[end]) > 0x7E)) {
                ++end;
            }
            if (end == rest.size()) {
                break;
            }
            control_sequence(terminal, rest.substr(2, end - 2), rest[end]);
            rest.remove_prefix(end + 1);
        } else if (kind == 'P' || kind == '_') {
            // The search runs again over the whole kept sequence at each feed, so a terminator
            // split between two feeds is still found.
            const std::size_t end = rest.find("\x1b\\", 2);
            if (end == std::string_view::npos) {
                break;
            }
            const std::string_view body = rest.substr(2, end - 2);
            if (kind == '_' && body.starts_with('G')) {
                kitty_command(terminal, body.substr(1));
            } else if (kind == 'P' && body.find('q') != std::string_view::npos) {
                sixel_image(terminal, rest.substr(0, end + 2));
            }
            rest.remove_prefix(end + 2);
        } else {
            if (kind == 'M' || kind == '7' || kind == '8') {
                terminal.cursor_column = -1;
            }
            rest.remove_prefix(2);
        }
    }
    // The tail is copied into a new string before the assignment replaces the buffer that rest
    // points into.
    terminal.pending = std::string(rest);
}

// Draws on a copy, so the terminal can be fed further afterwards. Pixels that nothing covered keep
// their unpainted or cleared marker.
RgbImage composed_view(const PixelTerminal& terminal) {
    RgbImage view = terminal.sixels;
    std::vector<std::pair<long, std::uint32_t>> order;
    for (const auto& [id, placement] : terminal.placements) {
        order.emplace_back(placement.order, id);
    }
    // Order numbers are unique, so the id in the pair never decides.
    std::sort(order.begin(), order.end());
    for (const auto& [unused, id] : order) {
        const KittyPlacement& placement = terminal.placements.at(id);
        const KittyImage& image = terminal.images.at(id);
        const int shown_width =
            placement.cell_columns > 0 ? placement.cell_columns * terminal.cell_width : image.width;
        const int shown_height =
            placement.cell_rows > 0 ? placement.cell_rows * terminal.cell_height : image.height;
        const int left = placement.column * terminal.cell_width;
        const int top = placement.row * terminal.cell_height;
        // Parts beyond the right and bottom edges are cut off without an error.
        for (int y = 0; y < shown_height && top + y < view.height; ++y) {
            for (int x = 0; x < shown_width && left + x < view.width; ++x) {
                // Integer division picks the source pixel: 4 pixels shown over 10 map x = 2 to 0,
                // 3 to 1 and 9 to 3, which never reaches the image's width.
                const int source_x = x * image.width / shown_width;
                const int source_y = y * image.height / shown_height;
                view.pixels[static_cast<std::size_t>(top + y) * view.width + left + x] =
                    image.pixels[static_cast<std::size_t>(source_y) * image.width + source_x];
            }
        }
    }
    return view;
}

// Empty text is valid and gives an empty string, not nullopt.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        int group[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at + i];
            const bool last_group = at + 4 == text.size();
            // Padding may stand only in the last two places of the last group, and in the third
            // only if the fourth has it too: "QQ==" passes, "QQ=A" does not.
            if (c == '=' && last_group && i >= 2 && (i == 3 || text[at + 3] == '=')) {
                group[i] = 0;
                ++padding;
            } else if ((group[i] = value(c)) < 0 || padding > 0) {
                return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, or three bytes: "TWFu" is 19, 22, 5, 46 and gives "Man".
        // Each padding sign drops one byte from the end, so "QQ==" gives only "A".
        const std::uint32_t bits =
            static_cast<std::uint32_t>(group[0] << 18 | group[1] << 12 | group[2] << 6 | group[3]);
        out += static_cast<char>(bits >> 16 & 0xFF);
        if (padding < 2)
            out += static_cast<char>(bits >> 8 & 0xFF);
        if (padding < 1)
            out += static_cast<char>(bits & 0xFF);
    }
    return out;
}
