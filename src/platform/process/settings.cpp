#include "platform/process/settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

struct NamedDisplay {
    std::string_view name;
    DisplayKind kind;
};

constexpr std::array<NamedDisplay, 4> display_names = {{
    {"window", DisplayKind::window},
    {"terminal", DisplayKind::terminal},
    {"offscreen", DisplayKind::offscreen},
    {"web", DisplayKind::web},
}};

bool is_built(const SettingsVocabulary& vocabulary, DisplayKind kind) {
    return std::find(vocabulary.built_displays.begin(), vocabulary.built_displays.end(), kind) !=
           vocabulary.built_displays.end();
}

// The entry of names called name, or the end of names.
template <typename Names>
auto find_named(const Names& names, std::string_view name) {
    return std::find_if(names.begin(), names.end(),
                        [name](const auto& named) { return named.name == name; });
}

struct NamedGraphics {
    std::string_view name;
    TerminalGraphics graphics;
};

constexpr std::array<NamedGraphics, 3> graphics_names = {{
    {"kitty", TerminalGraphics::kitty},
    {"sixel", TerminalGraphics::sixel},
    {"cells", TerminalGraphics::cells},
}};

std::string built_display_names(const SettingsVocabulary& vocabulary) {
    std::string names;
    for (const NamedDisplay& display : display_names) {
        if (is_built(vocabulary, display.kind)) {
            names += names.empty() ? "" : ", ";
            names += display.name;
        }
    }
    return names;
}

std::string adapter_names(const SettingsVocabulary& vocabulary) {
    std::string names;
    for (const NamedCode& adapter : vocabulary.adapters) {
        names += names.empty() ? "" : ", ";
        names += adapter.name;
    }
    return names;
}

std::optional<std::string_view> non_empty(EnvironmentLookup lookup, const char* name) {
    auto value = lookup(name);
    if (value && value->empty()) {
        return std::nullopt;
    }
    return value;
}

std::string unknown_value(std::string_view setting, std::string_view value,
                          const std::string& accepted) {
    std::string line = "mandelview: unknown ";
    line += setting;
    line += " value \"";
    line += value;
    line += "\"; accepted values: ";
    line += accepted;
    return line;
}

std::string display_left_out(std::string_view value, const std::string& accepted) {
    std::string line = "mandelview: MANDELVIEW_DISPLAY value \"";
    line += value;
    line += "\" names a display this build leaves out; accepted values: ";
    line += accepted;
    return line;
}

// The page's canvas in the web edition; the window where a window system is
// reachable, else the terminal, each only where the build has it.
DisplayKind default_display(EnvironmentLookup lookup, const SettingsVocabulary& vocabulary) {
    if (is_built(vocabulary, DisplayKind::web)) {
        return DisplayKind::web;
    }
    const bool window_system = non_empty(lookup, "DISPLAY") || non_empty(lookup, "WAYLAND_DISPLAY");
    if (window_system && is_built(vocabulary, DisplayKind::window)) {
        return DisplayKind::window;
    }
    if (is_built(vocabulary, DisplayKind::terminal)) {
        return DisplayKind::terminal;
    }
    return DisplayKind::none;
}

} // namespace

std::optional<std::string_view> environment_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

bool kernel_switch_on(const char* path, bool when_unreadable) {
    std::FILE* setting = std::fopen(path, "r");
    if (setting == nullptr) {
        return when_unreadable;
    }
    const int first = std::fgetc(setting);
    std::fclose(setting);
    return first == EOF ? when_unreadable : first != '0';
}

SettingsResult read_settings(EnvironmentLookup lookup, const SettingsVocabulary& vocabulary) {
    SettingsResult result;
    if (auto display = non_empty(lookup, "MANDELVIEW_DISPLAY")) {
        const auto named = find_named(display_names, *display);
        if (named == display_names.end()) {
            result.error =
                unknown_value("MANDELVIEW_DISPLAY", *display, built_display_names(vocabulary));
            return result;
        }
        if (!is_built(vocabulary, named->kind)) {
            result.error = display_left_out(*display, built_display_names(vocabulary));
            return result;
        }
        result.settings.display = named->kind;
        result.settings.display_chosen = true;
    } else {
        result.settings.display = default_display(lookup, vocabulary);
    }
    if (auto adapter = non_empty(lookup, "MANDELVIEW_ADAPTER")) {
        const auto named = find_named(vocabulary.adapters, *adapter);
        if (named == vocabulary.adapters.end()) {
            result.error = unknown_value("MANDELVIEW_ADAPTER", *adapter, adapter_names(vocabulary));
            return result;
        }
        result.settings.adapter_code = named->code;
    }
    if (auto snapshot = non_empty(lookup, "MANDELVIEW_SNAPSHOT")) {
        if (!vocabulary.snapshot_files) {
            result.error = "mandelview: MANDELVIEW_SNAPSHOT names a file, and this build writes "
                           "no snapshot files";
            return result;
        }
        result.settings.snapshot_path = std::string(*snapshot);
    }
    // Read whatever the display, so that a mistyped value in a profile is
    // noticed the first time, not the first time the terminal draws.
    if (auto graphics = non_empty(lookup, "MANDELVIEW_TERMINAL_GRAPHICS")) {
        const auto named = find_named(graphics_names, *graphics);
        if (named == graphics_names.end()) {
            result.error =
                unknown_value("MANDELVIEW_TERMINAL_GRAPHICS", *graphics, "kitty, sixel, cells");
            return result;
        }
        result.settings.terminal_graphics = named->graphics;
    }
    return result;
}

std::optional<std::string> no87_entry(const char* const* environment) {
    constexpr std::string_view prefix = "NO87=";
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        std::string_view text = *entry;
        if (text.starts_with(prefix)) {
            text.remove_prefix(prefix.size());
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
                text.remove_prefix(1);
            }
            return std::string(text);
        }
    }
    return std::nullopt;
}
