// Start-up: the one place that knows every platform service and every display
// there is. Each service's start registers what must be undone on the way
// out; then the viewer runs, and its status ends the process.
#include "kernel/columns_ahead.h"
#include "platform/arithmetic/arithmetic.h"
#include "platform/console/console.h"
#include "platform/display/adapter.h"
#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/snapshot.h"
#include "platform/display/terminal/backend.h"
#include "platform/display/web/backend.h"
#include "platform/display/window/backend.h"
#include "platform/process/process.h"
#include "platform/process/settings.h"
#include "platform/process/system.h"
#include "viewer/program_flow.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace {

// Every display there is, in the order MANDELVIEW_DISPLAY's accepted values
// are listed. A display the build leaves out is here by its identity alone.
const std::array displays = {
    &window_backend(),
    &terminal_backend(),
    &offscreen_backend(),
    &web_backend(),
};

// The settings (an unknown value ends the process with status 2), the
// arithmetic NO87 asks for and its text, the threads that compute the
// picture, and the display.
void start_platform() {
    start_process();
    Environment environment = process_environment();
    std::array<OfferedDisplay, displays.size()> offered{};
    std::transform(displays.begin(), displays.end(), offered.begin(),
                   [](const DisplayBackend* display) {
                       return OfferedDisplay{display->identity, display->open != nullptr};
                   });
    SettingsResult read = read_settings(environment, {.displays = offered,
                                                      .adapters = adapter_names,
                                                      .snapshot_files = writes_snapshot_files()});
    if (!read.error.empty()) {
        write_error_line(read.error);
        end_process(2);
    }
    const std::optional<std::string> no87 = no87_entry(environment);
    start_arithmetic(no87.has_value());
    choose_threads(read.settings.threads.value_or(0));
    if (no87 && !no87->empty()) {
        print_text(*no87 + "\n");
    }
    PlatformSettings& settings = read.settings;
    start_display({
        .backend = settings.display ? displays[*settings.display] : nullptr,
        .chosen_by_setting = settings.display_chosen,
        .adapter_code = settings.adapter_code,
        .snapshot_path = std::move(settings.snapshot_path),
        .environment = std::move(environment),
        .settings = std::move(settings.display_settings),
    });
}

} // namespace

int main() {
    start_platform();
    end_process(run_viewer());
}
