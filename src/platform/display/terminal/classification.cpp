#include "platform/display/terminal/classification.h"

#include "platform/display/adapter.h"

#include <algorithm>
#include <array>

namespace {

bool non_empty(const std::optional<std::string_view>& value) {
    return value && !value->empty();
}

// TERM is name itself or one of its variants ("name-256color").
bool names_terminal(const std::optional<std::string_view>& term, std::string_view name) {
    return term && term->starts_with(name) &&
           (term->size() == name.size() || (*term)[name.size()] == '-');
}

bool inside_multiplexer(const TerminalEnvironment& environment) {
    return non_empty(environment.tmux) || names_terminal(environment.term, "tmux") ||
           names_terminal(environment.term, "screen");
}

// TERM_PROGRAM values of terminals that show sixel and set it.
constexpr std::array<std::string_view, 1> sixel_programs = {"iTerm.app"};

} // namespace

PictureProtocol choose_picture_protocol(const TerminalEnvironment& environment,
                                        TerminalGraphics setting) {
    switch (setting) {
    case TerminalGraphics::cells:
        return PictureProtocol::cells;
    case TerminalGraphics::sixel:
        return PictureProtocol::sixel;
    case TerminalGraphics::kitty:
        return PictureProtocol::kitty;
    case TerminalGraphics::guess:
        break;
    }
    if (inside_multiplexer(environment)) {
        return PictureProtocol::cells;
    }
    const auto& program = environment.term_program;
    if (environment.term == "xterm-kitty" || non_empty(environment.kitty_window_id) ||
        program == "WezTerm" || program == "ghostty" ||
        non_empty(environment.ghostty_resources_dir)) {
        return PictureProtocol::kitty;
    }
    if (names_terminal(environment.term, "foot") || names_terminal(environment.term, "mlterm") ||
        (program && std::ranges::find(sixel_programs, *program) != sixel_programs.end())) {
        return PictureProtocol::sixel;
    }
    return PictureProtocol::cells;
}

bool takes_24_bit_colour(std::optional<std::string_view> term,
                         std::optional<std::string_view> colorterm) {
    if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit")) {
        return true;
    }
    return term && term->ends_with("-direct");
}

std::optional<std::int16_t> classify_terminal(const TerminalEnvironment& environment,
                                              bool selected_by_setting, PictureProtocol protocol) {
    if (selected_by_setting) {
        return ADAPTER_VGA;
    }
    const auto& term = environment.term;
    if (!environment.has_terminal || !term || term->empty() || *term == "dumb") {
        return std::nullopt;
    }
    if (protocol != PictureProtocol::cells || takes_24_bit_colour(term, environment.colorterm) ||
        term->ends_with("-256color") || environment.terminfo_colours >= 256) {
        return ADAPTER_VGA;
    }
    return ADAPTER_EGA;
}
