// The console's number rules as pure functions: reading one "%lf" from a byte
// source, the text-mode translation of the input stream, and printing a double
// as "%W.Pf". The console (console.cpp) feeds them from stdin and to stdout.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// A byte source is any type with
//   int peek();     // the next byte, 0..255, or -1 at the end of input
//   void advance(); // consume the byte that peek() returned
// peek() may be called any number of times before advance().

// Text-mode view of a raw byte source: a carriage return directly followed by a
// line feed reads as one line feed, and a Ctrl-Z (0x1A) ends the input for good.
template <typename Raw>
struct TextModeSource {
    Raw& raw;
    bool ended = false;
    // A carriage return already taken from raw whose next byte was not a line feed;
    // it is still the next byte of this source.
    bool holds_carriage_return = false;

    int peek();
    void advance();
};

// A byte source over a fixed string, for tests and for reading from memory.
struct StringSource {
    std::string_view text;
    std::size_t position = 0;

    int peek() const {
        return position < text.size() ? static_cast<unsigned char>(text[position]) : -1;
    }
    void advance() {
        if (position < text.size()) {
            ++position;
        }
    }
};

// The result of one "%lf" conversion.
enum class ScanOutcome {
    stored,       // a number was read; value holds it
    no_value,     // a lone sign or decimal point was consumed; nothing stored
    no_number,    // the next byte cannot start a number; it stays unread
    end_of_input, // the input ended before a number began
};

struct ScannedNumber {
    ScanOutcome outcome;
    double value;
};

// The longest run of characters that forms one number ("+" signs are not counted).
inline constexpr int max_number_width = 64;
// Digits beyond this many significant ones are dropped without rounding.
inline constexpr int max_significant_digits = 18;

// True for the bytes "%lf" skips before a number: space, \t, \n, \v, \f, \r.
bool is_number_white_space(int byte);

// Skips white space, then reads one number by the rules of "%lf".
template <typename Source>
ScannedNumber scan_number(Source& in);

// The value of a number from its parts: sign, up to max_significant_digits
// significant decimal digits (no leading zeros; empty or all zeros means zero)
// and the power of ten that scales them as an integer. Rounds to nearest; a
// magnitude at or above the midpoint between the largest double and 2^1024 is
// an infinity with the sign, one too small for a double is a subnormal or a
// zero with the sign, and all-zero digits give +0 whatever the sign.
double number_value(bool negative, std::string_view significant_digits, long exponent);

// Interprets a scanf-style format made of white space, "%lf" conversions and
// literal bytes, storing converted numbers through targets in order. Returns
// the number of values stored, or -1 when the input ended before the first
// conversion. A conversion that finds no number ends the scan; a lone sign or
// point stores nothing and the scan goes on with the next target.
template <typename Source>
int scan_formatted(Source& in, std::string_view format, std::span<double* const> targets);

// Text of one "%W.Pf" conversion. Long enough for any double at precision <= 20.
struct FixedText {
    std::array<char, 360> chars{};
    std::size_t size = 0;

    std::string_view view() const { return {chars.data(), size}; }
};

// Formats value as "%<width>.<precision>f": the digits come from the value's
// 16 significant digits (rounded at the 16th, later positions print as 0), the
// last decimal is then rounded half up from the next digit of those 16, a
// negative value keeps its "-" even when it rounds to zero, a zero of either
// sign has none, and the text is right-aligned in width and never cut.
FixedText format_fixed(double value, int width, int precision);

#include "platform/console/number_rules_impl.h"
