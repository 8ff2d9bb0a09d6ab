#include "platform/display/terminal/classification.h"

#include "platform/display/adapter.h"

bool takes_24_bit_colour(std::optional<std::string_view> term,
                         std::optional<std::string_view> colorterm) {
    if (colorterm && (*colorterm == "truecolor" || *colorterm == "24bit")) {
        return true;
    }
    return term && term->ends_with("-direct");
}

std::optional<std::int16_t> classify_terminal(const TerminalEnvironment& environment,
                                              bool selected_by_setting) {
    if (selected_by_setting) {
        return ADAPTER_VGA;
    }
    const auto& term = environment.term;
    if (!environment.has_terminal || !term || term->empty() || *term == "dumb") {
        return std::nullopt;
    }
    if (takes_24_bit_colour(term, environment.colorterm) || term->ends_with("-256color") ||
        environment.terminfo_colours >= 256) {
        return ADAPTER_VGA;
    }
    return ADAPTER_EGA;
}
