#include "platform/console.h"
#include "platform/display_backend.h"

// Placeholder until the terminal display is in: no terminal passes as a
// display unless it is asked for, and then every switch is refused.
namespace {

bool open_terminal(const Screen&) {
    write_error_line("mandelview: this build has no terminal display yet");
    return false;
}
void ignore_pixel(const Screen&, int, int) {}
void nothing() {}

constexpr DisplayBackend terminal = {open_terminal, ignore_pixel, nullptr, nothing, nothing};

} // namespace

const DisplayBackend& terminal_backend() {
    return terminal;
}

std::optional<std::int16_t> terminal_adapter_code(bool selected_by_setting) {
    if (selected_by_setting) {
        return 8;
    }
    return std::nullopt;
}
