/*
 * Output bytes from both print functions pass through put_text, which expands line feeds, and
 * put_byte, which fills one shared buffer. The buffer is written out when a byte finds it full, at
 * the end of a print when the output is a character device, or on an explicit flush. Input runs
 * the other way: scan_formatted takes bytes from console_input, set up over stdin_source, and
 * read_formatted then copies the targets' values into last_read. All this state is global to the
 * file and has no locking.
 */
#include "platform/console/console.h"

#include "platform/console/number_rules.h"
#include "platform/console/streams.h"

#include <array>
#include <cstddef>
#include <vector>

namespace {

constexpr std::size_t output_buffer_size = 512;
constexpr std::size_t input_buffer_size = 512;

struct OutputStream {
    std::array<char, output_buffer_size> buffer{};
    std::size_t used = 0;
    // Why output was first lost, 0 while none was.
    int first_error = 0;
    bool checked_device = false;
    bool character_device = false;
};

OutputStream output;

// The device is queried once, on first use, and the answer is kept for the rest of the run.
bool output_is_character_device() {
    if (!output.checked_device) {
        output.character_device = standard_output_is_character_device();
        output.checked_device = true;
    }
    return output.character_device;
}

// Flushes before storing, not after, so a full buffer may stay pending until the next byte or
// flush.
void put_byte(char byte) {
    if (output.used == output.buffer.size()) {
        flush_console_output();
    }
    output.buffer[output.used++] = byte;
}

void put_text(std::string_view text) {
    for (char byte : text) {
        if (byte == '\n') {
            put_byte('\r');
        }
        put_byte(byte);
    }
}

// Standard input through a buffer of its own; the end of input, once seen, is
// final.
struct StdinSource {
    std::array<unsigned char, input_buffer_size> buffer{};
    std::size_t position = 0;
    std::size_t filled = 0;
    bool ended = false;

    int peek() {
        if (position == filled && !ended) {
            refill();
        }
        // The buffer holds unsigned bytes, so 0xFF comes back as 255 and can't be mistaken for the
        // -1 that marks the end.
        return position < filled ? buffer[position] : -1;
    }
    void advance() {
        if (position < filled) {
            ++position;
        }
    }
    void refill() {
        position = 0;
        filled = read_standard_input(buffer);
        ended = filled == 0;
    }
};

StdinSource stdin_source;
std::vector<double> last_read;
TextModeSource<StdinSource> console_input{stdin_source};

// Reads "<width>.<precision>f" after a "%"; returns the length read, 0 if the
// text is no such conversion.
std::size_t fixed_conversion(std::string_view conversion, int& width, int& precision) {
    std::size_t at = 0;
    auto number = [&](int& into) {
        into = 0;
        // The bound stops the loop once the number reaches 1000, so it can't overflow. In "12345f"
        // it stops at 1234, and the 5 left over makes the conversion fail.
        while (at < conversion.size() && conversion[at] >= '0' && conversion[at] <= '9' &&
               into < 1000) {
            into = into * 10 + (conversion[at++] - '0');
        }
    };
    number(width);
    precision = 6;
    if (at < conversion.size() && conversion[at] == '.') {
        ++at;
        number(precision);
    }
    if (at < conversion.size() && conversion[at] == 'f' && precision <= 20) {
        return at + 1;
    }
    return 0;
}

} // namespace

void print_text(std::string_view text) {
    put_text(text);
    if (output_is_character_device()) {
        flush_console_output();
    }
}

void print_formatted(std::string_view format, std::span<const double> values) {
    std::size_t next_value = 0;
    for (std::size_t at = 0; at < format.size(); ++at) {
        if (format[at] != '%' || at + 1 == format.size()) {
            put_text(format.substr(at, 1));
            continue;
        }
        if (format[at + 1] == '%') {
            put_text("%");
            ++at;
            continue;
        }
        int width = 0;
        int precision = 0;
        const std::size_t length = fixed_conversion(format.substr(at + 1), width, precision);
        if (length == 0 || next_value == values.size()) {
            // Only the percent sign is consumed; the characters after it go out as literal text on
            // the next passes.
            put_text("%");
            continue;
        }
        put_text(format_fixed(values[next_value++], width, precision).view());
        // For "%5.2f" length is 4, which moves to the "f"; the loop's own increment then steps
        // past it.
        at += length;
    }
    if (output_is_character_device()) {
        flush_console_output();
    }
}

int read_formatted(std::string_view format, std::span<double* const> targets) {
    const int count = scan_formatted(console_input, format, targets);
    last_read.clear();
    // Every target is read, even one the scan didn't reach, so all pointers must be valid.
    // Refilling the vector invalidates spans handed out earlier by last_read_values.
    for (const double* target : targets) {
        last_read.push_back(*target);
    }
    return count;
}

std::span<const double> last_read_values() {
    return last_read;
}

void flush_console_output() {
    const int error = write_standard_stream(WrittenStream::output,
                                            std::string_view(output.buffer.data(), output.used));
    if (error != 0 && output.first_error == 0) {
        output.first_error = error;
    }
    // Reset even after a failed write: put_byte relies on it for room to store its next byte.
    output.used = 0;
}

int console_output_error() {
    return output.first_error;
}

void write_error_bytes(std::string_view bytes) {
    // Nowhere is left to say that standard error failed.
    write_standard_stream(WrittenStream::error, bytes);
}

void write_error_line(std::string_view line) {
    write_error_bytes(line);
    write_error_bytes("\n");
}
