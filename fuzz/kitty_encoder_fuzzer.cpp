// Kitty images made a few rows at a time, as the strips of the terminal
// display are, read back by the protocol's rules: a small image of arbitrary
// indices in an arbitrary palette, cut into slices of arbitrary rows, placed
// by cells or not. The bytes must be a series of graphics commands and
// nothing else; the first carries the transmission's keys (a=T, f=24, o=z,
// the size, the id, placement 1, the cursor left where it is, the cells where
// given), the later ones only m and q; every one asks for no reply; each
// payload is base64 of at most 4,096 characters, a multiple of four but in
// the last; every chunk says more follow but the last. The payloads together
// inflate (zlib) to the image's 24-bit pixels, each its index's colour. The
// image made in one go inflates the same; the deletion and the end of a cut
// transmission are commands of their own.
#include "fuzz_images.h"
#include "platform/display/terminal/kitty.h"
#include "support/whole_images.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

std::map<std::string, std::string> keys_of(std::string_view control) {
    std::map<std::string, std::string> keys;
    while (!control.empty()) {
        const std::size_t comma = control.find(',');
        const std::string_view pair = control.substr(0, comma);
        const std::size_t equals = pair.find('=');
        require(equals != std::string_view::npos && equals > 0, "each key with a value");
        require(keys.emplace(pair.substr(0, equals), pair.substr(equals + 1)).second,
                "each key once");
        control = comma == std::string_view::npos ? std::string_view() : control.substr(comma + 1);
    }
    return keys;
}

struct Command {
    std::map<std::string, std::string> keys;
    std::string_view payload;
};

// The graphics commands bytes consist of, each ESC _ G keys ; payload ESC \.
std::vector<Command> commands_of(std::string_view bytes) {
    std::vector<Command> commands;
    while (!bytes.empty()) {
        require(bytes.starts_with("\x1b_G"), "only graphics commands");
        const std::size_t end = bytes.find("\x1b\\");
        require(end != std::string_view::npos, "each command terminated");
        const std::string_view body = bytes.substr(3, end - 3);
        require(body.find('\x1b') == std::string_view::npos, "no escape inside a command");
        const std::size_t semicolon = body.find(';');
        commands.push_back({keys_of(body.substr(0, semicolon)), semicolon == std::string_view::npos
                                                                    ? std::string_view()
                                                                    : body.substr(semicolon + 1)});
        bytes.remove_prefix(end + 2);
    }
    return commands;
}

unsigned long value(const std::map<std::string, std::string>& keys, const char* key) {
    const auto found = keys.find(key);
    require(found != keys.end(), "the key is there");
    require(!found->second.empty() && found->second.size() <= 10 &&
                found->second.find_first_not_of("0123456789") == std::string::npos,
            "a number");
    return std::stoul(found->second);
}

std::string unbase64(std::string_view text) {
    require(text.size() % 4 == 0, "base64 in groups of four");
    const auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') {
            return c - 'A';
        }
        if (c >= 'a' && c <= 'z') {
            return c - 'a' + 26;
        }
        if (c >= '0' && c <= '9') {
            return c - '0' + 52;
        }
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const std::string_view group = text.substr(at, 4);
        const int padding = group.ends_with("==") ? 2 : group.ends_with('=') ? 1 : 0;
        require(padding == 0 || at + 4 == text.size(), "padding only at the end");
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = i < 4 - padding ? digit(group[i]) : 0;
            require(d >= 0, "base64 digits");
            bits = bits << 6 | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>(bits >> 16);
        if (padding < 2) {
            out += static_cast<char>(bits >> 8 & 0xFF);
        }
        if (padding < 1) {
            out += static_cast<char>(bits & 0xFF);
        }
    }
    return out;
}

void check_image(const std::string& bytes, std::span<const std::uint8_t> indices, int width,
                 int height, const DacPalette& dac, std::uint32_t id,
                 std::optional<KittyCells> cells) {
    const std::vector<Command> commands = commands_of(bytes);
    require(!commands.empty(), "at least one chunk");
    std::string payload;
    for (std::size_t at = 0; at < commands.size(); ++at) {
        const Command& command = commands[at];
        require(command.keys.at("q") == "2", "no reply asked for");
        require(command.keys.count("m") == 1 &&
                    command.keys.at("m") == (at + 1 < commands.size() ? "1" : "0"),
                "m=1 while more follow, m=0 on the last");
        require(command.payload.size() <= 4096, "a chunk of 4096 characters at most");
        require(at + 1 == commands.size() || command.payload.size() % 4 == 0,
                "a chunk but the last in whole groups");
        if (at == 0) {
            const auto& keys = command.keys;
            require(keys.at("a") == "T" && keys.at("f") == "24" && keys.at("o") == "z" &&
                        keys.at("p") == "1" && keys.at("C") == "1",
                    "transmitted and placed at the cursor, which stays");
            require(value(keys, "s") == static_cast<unsigned long>(width) &&
                        value(keys, "v") == static_cast<unsigned long>(height),
                    "the image's size");
            require(value(keys, "i") == id, "the image's id");
            require(keys.count("c") == (cells ? 1u : 0u) && keys.count("r") == (cells ? 1u : 0u),
                    "the cells only where given");
            if (cells) {
                require(value(keys, "c") == static_cast<unsigned long>(cells->columns) &&
                            value(keys, "r") == static_cast<unsigned long>(cells->rows),
                        "the cells given");
            }
            require(keys.size() == 10u + (cells ? 2u : 0u), "no other key");
        } else {
            require(command.keys.size() == 2, "a later chunk has only m and q");
        }
        payload += command.payload;
    }
    const std::string compressed = unbase64(payload);
    std::vector<std::uint8_t> rgb(indices.size() * 3 + 1);
    uLongf inflated = static_cast<uLongf>(rgb.size());
    require(uncompress(rgb.data(), &inflated, reinterpret_cast<const Bytef*>(compressed.data()),
                       static_cast<uLong>(compressed.size())) == Z_OK,
            "the payload inflates");
    require(inflated == indices.size() * 3, "to the image's size");
    for (std::size_t at = 0; at < indices.size(); ++at) {
        const DacColour colour = dac[indices[at]];
        require(rgb[3 * at] == dac_to_8bit(colour.red) &&
                    rgb[3 * at + 1] == dac_to_8bit(colour.green) &&
                    rgb[3 * at + 2] == dac_to_8bit(colour.blue),
                "each pixel its index's colour");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes in{{data, size}};
    const int width = in.in_range(1, 80);
    const int height = in.in_range(1, 64);
    const std::uint32_t id = in.bits(32);
    std::optional<KittyCells> cells;
    if (in.flag()) {
        cells = KittyCells{in.in_range(1, 400), in.in_range(1, 200)};
    }
    const DacPalette dac = take_palette(in);
    // Runs of indices, and now and then noise, which compresses badly and so
    // takes several chunks.
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    for (std::size_t at = 0; at < indices.size();) {
        const std::uint8_t kind = in.byte();
        const int run = in.in_range(1, 255);
        if (kind < 0x20) {
            std::uint32_t noise = in.bits(32) | 1;
            for (int i = 0; i < run * 8 && at < indices.size(); ++i) {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                indices[at++] = static_cast<std::uint8_t>(noise);
            }
        } else {
            const std::uint8_t index = in.byte();
            for (int i = 0; i < run && at < indices.size(); ++i) {
                indices[at++] = index;
            }
        }
    }

    KittyStream stream(width, height, dac, id, cells);
    std::string sliced;
    for (int row = 0; row < height;) {
        const int rows = std::min(in.in_range(1, 16), height - row);
        stream.add_rows(std::span(indices).subspan(static_cast<std::size_t>(row) * width,
                                                   static_cast<std::size_t>(rows) * width),
                        sliced);
        row += rows;
    }
    stream.finish(sliced);
    check_image(sliced, indices, width, height, dac, id, cells);
    check_image(encode_kitty_image(indices, width, height, dac, id, cells), indices, width, height,
                dac, id, cells);

    for (const std::string& command : {encode_kitty_delete(id), encode_kitty_transmission_end()}) {
        const std::vector<Command> commands = commands_of(command);
        require(commands.size() == 1 && commands[0].payload.empty() &&
                    commands[0].keys.at("q") == "2",
                "a command of its own, with no payload, that asks for no reply");
    }
    return 0;
}
