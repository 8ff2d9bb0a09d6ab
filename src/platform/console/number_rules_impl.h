// Template definitions for number_rules.h; included at its end.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace number_rules_detail {

inline constexpr int ctrl_z = 0x1A;

// Exponent digits are accumulated up to this bound and stay there, so that an
// arbitrarily long exponent neither overflows nor changes the (already
// infinite or zero) result.
inline constexpr long saturated_exponent = 1'000'000;

inline bool is_decimal_digit(int byte) {
    return byte >= '0' && byte <= '9';
}

inline bool can_start_number(int byte) {
    return is_decimal_digit(byte) || byte == '+' || byte == '-' || byte == '.';
}

} // namespace number_rules_detail

template <typename Raw>
int TextModeSource<Raw>::peek() {
    if (ended) {
        return -1;
    }
    if (holds_carriage_return) {
        return '\r';
    }
    const int byte = raw.peek();
    if (byte == number_rules_detail::ctrl_z) {
        ended = true;
        return -1;
    }
    if (byte != '\r') {
        return byte;
    }
    // Deciding what a carriage return means takes the byte after it, and the
    // raw source can only show one byte ahead: take the CR and remember it
    // unless a line feed follows.
    raw.advance();
    if (raw.peek() == '\n') {
        return '\n';
    }
    holds_carriage_return = true;
    return '\r';
}

template <typename Raw>
void TextModeSource<Raw>::advance() {
    if (ended) {
        return;
    }
    if (holds_carriage_return) {
        holds_carriage_return = false;
        return;
    }
    raw.advance();
}

template <typename Source>
ScannedNumber scan_number(Source& in) {
    using number_rules_detail::is_decimal_digit;

    while (is_number_white_space(in.peek())) {
        in.advance();
    }
    const int first = in.peek();
    if (first == -1) {
        return {ScanOutcome::end_of_input, 0.0};
    }
    if (!number_rules_detail::can_start_number(first)) {
        return {ScanOutcome::no_number, 0.0};
    }

    int width_left = max_number_width;
    // Consumes the next byte as part of the number; a "+" is not counted.
    auto take = [&](bool counted) {
        in.advance();
        if (counted) {
            --width_left;
        }
    };

    bool negative = false;
    if (first == '+') {
        take(false);
    } else if (first == '-') {
        negative = true;
        take(true);
    }

    std::array<char, max_significant_digits> significant{};
    std::size_t kept = 0;
    long scale = 0; // power of ten that turns the kept digits into the value
    bool has_digit = false;
    bool has_point = false;
    while (width_left > 0) {
        const int byte = in.peek();
        if (byte == '.' && !has_point) {
            has_point = true;
        } else if (is_decimal_digit(byte)) {
            has_digit = true;
            if (kept == 0 && byte == '0') {
                // A leading zero is not significant; after the point it still
                // shifts the digits that follow.
                scale -= has_point ? 1 : 0;
            } else if (kept < significant.size()) {
                significant[kept++] = static_cast<char>(byte);
                scale -= has_point ? 1 : 0;
            } else if (!has_point) {
                // A dropped digit of the integer part still counts for the magnitude.
                ++scale;
            }
        } else {
            break;
        }
        take(true);
    }
    if (!has_digit) {
        return {ScanOutcome::no_value, 0.0};
    }

    long exponent = 0;
    if (width_left > 0 && (in.peek() == 'e' || in.peek() == 'E')) {
        take(true);
        bool exponent_negative = false;
        if (width_left > 0 && in.peek() == '+') {
            take(false);
        } else if (width_left > 0 && in.peek() == '-') {
            exponent_negative = true;
            take(true);
        }
        while (width_left > 0 && is_decimal_digit(in.peek())) {
            if (exponent < number_rules_detail::saturated_exponent) {
                exponent = exponent * 10 + (in.peek() - '0');
            }
            take(true);
        }
        exponent = std::min(exponent, number_rules_detail::saturated_exponent);
        if (exponent_negative) {
            exponent = -exponent;
        }
    }

    const std::string_view digits(significant.data(), kept);
    return {ScanOutcome::stored, number_value(negative, digits, exponent + scale)};
}

template <typename Source>
int scan_formatted(Source& in, std::string_view format, std::span<double* const> targets) {
    int stored = 0;
    std::size_t next_target = 0;
    // C's rule: running out of input before anything was stored gives -1.
    auto input_ended = [&] { return stored == 0 ? -1 : stored; };

    std::size_t at = 0;
    while (at < format.size()) {
        const char directive = format[at];
        if (is_number_white_space(static_cast<unsigned char>(directive))) {
            while (is_number_white_space(in.peek())) {
                in.advance();
            }
            ++at;
        } else if (format.substr(at, 3) == "%lf") {
            if (next_target == targets.size()) {
                return stored;
            }
            const ScannedNumber number = scan_number(in);
            switch (number.outcome) {
            case ScanOutcome::stored:
                *targets[next_target++] = number.value;
                ++stored;
                break;
            case ScanOutcome::no_value:
                ++next_target;
                break;
            case ScanOutcome::no_number:
                return stored;
            case ScanOutcome::end_of_input:
                return input_ended();
            }
            at += 3;
        } else {
            const int byte = in.peek();
            if (byte == -1) {
                return input_ended();
            }
            if (byte != static_cast<unsigned char>(directive)) {
                return stored;
            }
            in.advance();
            ++at;
        }
    }
    return stored;
}
