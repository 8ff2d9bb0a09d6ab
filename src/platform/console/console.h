// The standard streams as the DOS console program saw them. Standard output is
// a text stream (each line feed goes out as carriage return and line feed),
// written through at every print when it is a character device and otherwise
// collected in a 512-byte buffer; standard error is unbuffered; standard input
// is read through a buffer of its own by the "%lf" rules.
#pragma once

#include <span>
#include <string_view>

// One print of text as it stands.
void print_text(std::string_view text);

// One formatted print: literal text, "%%" and "%<width>.<precision>f"
// conversions, which take values in order.
void print_formatted(std::string_view format, std::span<const double> values);

template <typename... Values>
void console_print(std::string_view format, Values... values) {
    const double as_doubles[sizeof...(Values) + 1] = {static_cast<double>(values)...};
    print_formatted(format, std::span<const double>(as_doubles, sizeof...(Values)));
}

// One formatted read from standard input: white space, "%lf" conversions and
// literal bytes. Returns the count of values stored, or -1 when the input
// ended before the first one.
int read_formatted(std::string_view format, std::span<double* const> targets);

// The values the targets of the last formatted read held when it returned,
// in order (whether the read stored them or left them as they were): what a
// display service reports of the bounds a run drew. Empty before any read.
std::span<const double> last_read_values();

template <typename... Targets>
int console_scan(std::string_view format, Targets*... targets) {
    double* const as_pointers[sizeof...(Targets) + 1] = {targets...};
    return read_formatted(format, std::span<double* const>(as_pointers, sizeof...(Targets)));
}

// Writes what standard output still holds. What cannot be written (a closed
// pipe, a full device) is dropped, and the first such failure is kept.
void flush_console_output();

// Why output to standard output was first lost (an errno value); 0 while
// everything has been written.
int console_output_error();

// Bytes to standard error as they are, unbuffered.
void write_error_bytes(std::string_view bytes);

// One line of the platform's own to standard error, with a line feed added.
void write_error_line(std::string_view line);
