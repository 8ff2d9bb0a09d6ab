// Start-up: the one place that knows every platform service and every display
// there is. Each service's start registers what must be undone on the way
// out; then the viewer runs, and its status ends the process.
#include "every_display.h"
#include "kernel/columns_ahead.h"
#include "platform/arithmetic/arithmetic.h"
#include "platform/console/console.h"
#include "platform/display/adapter.h"
#include "platform/display/display.h"
#include "platform/display/snapshot.h"
#include "platform/process/process.h"
#include "platform/process/settings.h"
#include "platform/process/system.h"
#include "viewer/program_flow.h"

#include <optional>
#include <string>
#include <utility>

namespace {

// The settings (an unknown value ends the process with status 2), the
// arithmetic NO87 asks for and its text, the threads that compute the
// picture, and the display.
void start_platform() {
    start_process();
    Environment environment = process_environment();
    const auto offered = offered_displays();
    SettingsResult read = read_settings(environment, {.displays = offered,
                                                      .adapters = adapter_names,
                                                      .snapshot_files = writes_snapshot_files()});
    if (!read.error.empty()) {
        write_error_line(read.error);
        end_process(2);
    }
    const std::optional<std::string> no87 = no87_entry(environment);
    start_arithmetic(no87.has_value());
    const PlatformSettings& settings = read.settings;
    choose_threads(setting_number(settings.values, threads_setting).value_or(0));
    if (no87 && !no87->empty()) {
        print_text(*no87 + "\n");
    }
    start_display({
        .backend = settings.display ? every_display()[*settings.display] : nullptr,
        .named_by_setting = settings.named_by_setting,
        .adapter_code = setting_code(settings.values, adapter_setting),
        .snapshot_path = setting_path(settings.values, snapshot_setting).value_or(""),
        .environment = std::move(environment),
        .settings = std::move(read.settings.values),
    });
}

} // namespace

int main() {
    start_platform();
    end_process(run_viewer());
}
