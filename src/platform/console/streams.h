// The standard streams as the operating system gives them, beneath the
// console's buffering and text mode. The POSIX calls are in posix_streams.cpp
// (a second system adds a sibling).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

enum class WrittenStream { output, error };

// Writes all of bytes to standard output or error, waiting as a blocking
// write would where another program left the stream non-blocking. Returns 0
// when all went out, else why the rest cannot be written (an errno value): a
// closed pipe, a full device, a file at its size limit.
int write_standard_stream(WrittenStream stream, std::string_view bytes);

// Reads what standard input has, at most into.size() bytes, waiting until it
// has something. 0 at its end, and on an error, which ends it too.
std::size_t read_standard_input(std::span<unsigned char> into);

// Keys read from standard input's terminal on its behalf (typed while the
// terminal was asked something, where the system lets no process put them
// back into the terminal's input): read_standard_input returns them before
// anything more, a line at a time as the terminal's line editing gives them,
// and standard_input_held tells whether some still wait.
void hold_standard_input(std::string_view keys);
bool standard_input_held();

// Whether standard output is a character device (a terminal, /dev/null).
bool standard_output_is_character_device();

// The text screen in character cells, as the terminal on the standard streams
// reports its size; nullopt when none does.
struct TextSize {
    int columns = 0;
    int rows = 0;
};
std::optional<TextSize> standard_streams_text_size();
