// Start-up: the one place that knows every platform service and every display
// this build has. Each service's start registers what must be undone on the
// way out; then the viewer runs, and its status ends the process.
#include "platform/arithmetic/arithmetic.h"
#include "platform/console/console.h"
#include "platform/display/adapter.h"
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/snapshot.h"
#include "platform/process/process.h"
#include "platform/process/settings.h"
#include "viewer/program_flow.h"
#if MANDELVIEW_WINDOW
#include "platform/display/window/backend.h"
#endif
#if MANDELVIEW_TERMINAL
#include "platform/display/terminal/backend.h"
#endif
#if MANDELVIEW_WEB
#include "platform/display/web/backend.h"
#endif

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

struct BuiltDisplay {
    DisplayKind kind;
    const DisplayBackend& (*backend)();
};

constexpr std::array built_displays = {
    BuiltDisplay{DisplayKind::offscreen, offscreen_backend},
#if MANDELVIEW_WINDOW
    BuiltDisplay{DisplayKind::window, window_backend},
#endif
#if MANDELVIEW_TERMINAL
    BuiltDisplay{DisplayKind::terminal, terminal_backend},
#endif
#if MANDELVIEW_WEB
    BuiltDisplay{DisplayKind::web, web_backend},
#endif
};

constexpr auto built_display_kinds = [] {
    std::array<DisplayKind, built_displays.size()> kinds{};
    std::transform(built_displays.begin(), built_displays.end(), kinds.begin(),
                   [](const BuiltDisplay& built) { return built.kind; });
    return kinds;
}();

const DisplayBackend* backend_for(DisplayKind kind) {
    for (const BuiltDisplay& built : built_displays) {
        if (built.kind == kind) {
            return &built.backend();
        }
    }
    return nullptr;
}

// The settings (an unknown value ends the process with status 2), the
// arithmetic NO87 asks for and its text, and the display.
void start_platform(const char* const* environment) {
    start_process();
    SettingsResult read =
        read_settings(environment_value, {.built_displays = built_display_kinds,
                                          .adapters = adapter_names,
                                          .snapshot_files = writes_snapshot_files()});
    if (!read.error.empty()) {
        write_error_line(read.error);
        end_process(2);
    }
    const std::optional<std::string> no87 = no87_entry(environment);
    start_arithmetic(no87.has_value());
    if (no87 && !no87->empty()) {
        print_text(*no87 + "\n");
    }
#if MANDELVIEW_TERMINAL
    use_terminal_graphics(read.settings.terminal_graphics);
#endif
    start_display({
        .backend = backend_for(read.settings.display),
        .chosen_by_setting = read.settings.display_chosen,
        .adapter_code = read.settings.adapter_code,
        .snapshot_path = std::move(read.settings.snapshot_path),
    });
}

} // namespace

int main() {
    start_platform(environ);
    end_process(run_viewer());
}
