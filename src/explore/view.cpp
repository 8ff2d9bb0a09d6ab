/*
 * Writes doubles, and views made of four of them, as text with 17 significant digits.
 */
#include "explore/view.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

std::string typed_number(double value) {
    constexpr int digits = 17;
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, value);
    const std::string_view scientific(text);
    const std::size_t e = scientific.find('e');
    // Read from the rounded text, so a value that rounds up to the next power of ten gets the
    // right exponent.
    const int exponent = std::atoi(text + e + 1);
    if (exponent < -6 || exponent >= digits) {
        std::string mantissa(scientific.substr(0, e));
        return mantissa + "e" + (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
    }
    // Keeps 17 significant digits: 0.5 has exponent -1, hence 17 decimals.
    std::snprintf(text, sizeof text, "%.*f", digits - 1 - exponent, value);
    return text;
}

std::string typed_view(const View& view) {
    return typed_number(view.min_x) + ' ' + typed_number(view.max_x) + ' ' +
           typed_number(view.min_y) + ' ' + typed_number(view.max_y);
}
