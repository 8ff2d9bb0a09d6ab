// The ways the program can take on a terminal, told from what it wrote there.
#pragma once

#include <regex>
#include <string>

enum class Way { graphics_mode_error, cells_256, cells_24_bit, sixel, kitty, nothing };

inline const char* way_name(Way way) {
    switch (way) {
    case Way::graphics_mode_error:
        return "\"Cannot set graphics mode\"";
    case Way::cells_256:
        return "cells in 256 colours";
    case Way::cells_24_bit:
        return "cells in 24-bit colour";
    case Way::sixel:
        return "sixel";
    case Way::kitty:
        return "kitty images";
    case Way::nothing:
        break;
    }
    return "nothing drawn";
}

// The way the program's output to its terminal took.
inline Way way_taken(const std::string& output) {
    if (output.find("Cannot set graphics mode") != std::string::npos) {
        return Way::graphics_mode_error;
    }
    // A kitty image sent: a transmission, not the query (a=q).
    static const std::regex kitty_transmission("\x1b_G[^;\x1b]*a=[Tt]");
    if (std::regex_search(output, kitty_transmission)) {
        return Way::kitty;
    }
    static const std::regex sixel_image("\x1bP[0-9;]*q");
    if (std::regex_search(output, sixel_image)) {
        return Way::sixel;
    }
    if (output.find("8;2;") != std::string::npos) {
        return Way::cells_24_bit;
    }
    if (output.find("8;5;") != std::string::npos && output.find("\xe2\x96") != std::string::npos) {
        return Way::cells_256;
    }
    return Way::nothing;
}
