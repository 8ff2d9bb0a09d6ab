// Arbitrary bytes as the program's standard input, read as "%lf %lf %lf %lf"
// through the console's reader and checked against a reading of the same
// bytes made here from the number rules, with the C library's strtod for the
// values: the same numbers end in the same places, the same bounds are
// stored, each value is the correctly rounded one, every stored value reads
// back from its own 17-digit text, and nothing after the fourth number (not
// even the character that ended it) is consumed.
#include "fuzz_support.h"
#include "platform/console/number_rules.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char ctrl_z = 0x1A;

// The input as text mode gives it to the reader, and for each of its bytes
// (and for its end) the offset of the raw byte it came from.
struct TextModeInput {
    std::string text;
    std::vector<std::size_t> raw_offset;
};

TextModeInput text_mode(std::string_view raw) {
    TextModeInput input;
    std::size_t at = 0;
    while (at < raw.size() && raw[at] != ctrl_z) {
        input.raw_offset.push_back(at);
        if (raw[at] == '\r' && at + 1 < raw.size() && raw[at + 1] == '\n') {
            input.text += '\n';
            at += 2;
        } else {
            input.text += raw[at++];
        }
    }
    input.raw_offset.push_back(at);
    return input;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One conversion as the rules read it from text at a given place.
struct ExpectedNumber {
    ScanOutcome outcome = ScanOutcome::end_of_input;
    std::size_t end = 0;         // where the reading stops
    std::string value_text;      // for strtod: digits past the 18th significant one zeroed
    bool all_digits_zero = true; // then the value is +0 whatever the sign
};

ExpectedNumber expected_number(std::string_view text, std::size_t at) {
    ExpectedNumber number;
    while (at < text.size() && is_space(text[at])) {
        ++at;
    }
    number.end = at;
    if (at == text.size()) {
        return number;
    }
    const char first = text[at];
    if (!is_digit(first) && first != '+' && first != '-' && first != '.') {
        number.outcome = ScanOutcome::no_number;
        return number;
    }
    // At most 64 characters, "+" signs not counted.
    int width = 64;
    auto take = [&] {
        const char c = text[at++];
        if (c != '+') {
            --width;
        }
        return c;
    };
    auto next_is = [&](auto test) { return width > 0 && at < text.size() && test(text[at]); };

    if (next_is([](char c) { return c == '+' || c == '-'; })) {
        number.value_text += take();
    }
    bool point = false;
    bool digit = false;
    int significant = 0;
    while (next_is([&](char c) { return is_digit(c) || (c == '.' && !point); })) {
        char c = take();
        if (c == '.') {
            point = true;
        } else {
            digit = true;
            number.all_digits_zero = number.all_digits_zero && c == '0';
            if (c != '0' || significant > 0) {
                // Digits past the 18th significant one are dropped, but still
                // count for the magnitude.
                if (++significant > 18) {
                    c = '0';
                }
            }
        }
        number.value_text += c;
    }
    if (!digit) {
        number.outcome = ScanOutcome::no_value;
        number.end = at;
        return number;
    }
    if (next_is([](char c) { return c == 'e' || c == 'E'; })) {
        std::string exponent(1, take());
        if (next_is([](char c) { return c == '+' || c == '-'; })) {
            exponent += take();
        }
        bool exponent_digits = false;
        while (next_is(is_digit)) {
            exponent += take();
            exponent_digits = true;
        }
        // An exponent letter without digits counts as exponent 0.
        if (exponent_digits) {
            number.value_text += exponent;
        }
    }
    number.outcome = ScanOutcome::stored;
    number.end = at;
    return number;
}

double expected_value(const ExpectedNumber& number) {
    if (number.all_digits_zero) {
        return 0.0;
    }
    return std::strtod(number.value_text.c_str(), nullptr);
}

// A byte source that counts what is consumed from it.
template <typename Inner>
struct CountingSource {
    Inner& inner;
    std::size_t consumed = 0;

    int peek() { return inner.peek(); }
    void advance() {
        if (inner.peek() != -1) {
            ++consumed;
        }
        inner.advance();
    }
};

std::uint64_t bits_of(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

// A pattern the reader cannot produce, to see which bounds it left alone.
constexpr std::uint64_t untouched = 0x7FF4'0000'DEAD'BEEF;

// The stored value, printed with 17 significant digits (enough to tell any two
// doubles apart) in a form the reader takes, reads back as the same double; a
// zero of either sign reads back as +0.
void check_reads_back(double value) {
    if (std::isinf(value)) {
        return;
    }
    std::array<char, 40> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.17g", value);
    require(length > 0 && length < 64, "17-digit text fits one number");
    StringSource source{std::string_view(text.data(), static_cast<std::size_t>(length))};
    const ScannedNumber again = scan_number(source);
    require(again.outcome == ScanOutcome::stored, "17-digit text is a number");
    require(source.position == static_cast<std::size_t>(length), "17-digit text read whole");
    require(bits_of(again.value) == bits_of(value == 0.0 ? 0.0 : value),
            "value reads back from its 17-digit text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);

    StringSource bytes{raw};
    TextModeSource<StringSource> text_source{bytes};
    CountingSource<TextModeSource<StringSource>> counted{text_source};
    std::array<double, 4> bounds{};
    bounds.fill(std::bit_cast<double>(untouched));
    const std::array<double*, 4> targets = {&bounds[0], &bounds[1], &bounds[2], &bounds[3]};
    const int count = scan_formatted(counted, "%lf %lf %lf %lf", targets);

    // The same reading, worked out from the rules.
    const TextModeInput input = text_mode(raw);
    std::array<std::uint64_t, 4> expected_bits{untouched, untouched, untouched, untouched};
    int expected_count = 0;
    std::size_t expected_end = 0;
    bool ended_early = false;
    for (std::size_t target = 0; target < 4 && !ended_early; ++target) {
        const ExpectedNumber number = expected_number(input.text, expected_end);
        expected_end = number.end;
        switch (number.outcome) {
        case ScanOutcome::stored:
            expected_bits[target] = bits_of(expected_value(number));
            ++expected_count;
            break;
        case ScanOutcome::no_value:
            break;
        case ScanOutcome::no_number:
            ended_early = true;
            break;
        case ScanOutcome::end_of_input:
            expected_count = expected_count == 0 ? -1 : expected_count;
            ended_early = true;
            break;
        }
    }

    require(count == expected_count, "count of stored values");
    for (std::size_t target = 0; target < 4; ++target) {
        require(bits_of(bounds[target]) == expected_bits[target],
                "each bound holds the correctly rounded value, or is left alone");
        if (expected_bits[target] != untouched) {
            require(!std::isnan(bounds[target]), "no number reads as a NaN");
            check_reads_back(bounds[target]);
        }
    }
    require(counted.consumed == expected_end,
            "the reading consumes exactly the numbers and the white space before them");
    // Underneath, the text-mode view may have taken a carriage return to look
    // at the byte after it, but nothing further, and never the Ctrl-Z.
    const std::size_t raw_end = input.raw_offset[expected_end];
    const bool looked_past_carriage_return =
        raw_end < raw.size() && raw[raw_end] == '\r' && bytes.position == raw_end + 1;
    require(bytes.position == raw_end || looked_past_carriage_return,
            "the raw input is read no further than the last number");
    return 0;
}
