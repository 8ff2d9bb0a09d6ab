#include "platform/process/settings.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

struct NamedAdapter {
    std::string_view name;
    std::int16_t code;
};

constexpr std::array<NamedAdapter, 6> adapters = {{
    {"vga", 8},
    {"mcga", 16},
    {"ega", 4},
    {"cga", 2},
    {"mono", 1},
    {"hercules", 32},
}};

struct NamedDisplay {
    std::string_view name;
    DisplayKind kind;
};

constexpr std::array<NamedDisplay, 3> displays = {{
    {"window", DisplayKind::window},
    {"terminal", DisplayKind::terminal},
    {"offscreen", DisplayKind::offscreen},
}};

template <typename Table>
std::string accepted_names(const Table& table) {
    std::string names;
    for (const auto& entry : table) {
        if (!names.empty()) {
            names += ", ";
        }
        names += entry.name;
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

} // namespace

std::optional<std::int16_t> adapter_code_named(std::string_view name) {
    for (const auto& adapter : adapters) {
        if (adapter.name == name) {
            return adapter.code;
        }
    }
    return std::nullopt;
}

SettingsResult read_settings(EnvironmentLookup lookup) {
    SettingsResult result;
    if (auto display = non_empty(lookup, "MANDELVIEW_DISPLAY")) {
        bool known = false;
        for (const auto& entry : displays) {
            if (entry.name == *display) {
                result.settings.display = entry.kind;
                known = true;
            }
        }
        if (!known) {
            result.error = unknown_value("MANDELVIEW_DISPLAY", *display, accepted_names(displays));
            return result;
        }
        result.settings.display_chosen = true;
    } else if (non_empty(lookup, "DISPLAY") || non_empty(lookup, "WAYLAND_DISPLAY")) {
        result.settings.display = DisplayKind::window;
    }
    if (auto adapter = non_empty(lookup, "MANDELVIEW_ADAPTER")) {
        result.settings.adapter_code = adapter_code_named(*adapter);
        if (!result.settings.adapter_code) {
            result.error = unknown_value("MANDELVIEW_ADAPTER", *adapter, accepted_names(adapters));
            return result;
        }
    }
    if (auto snapshot = non_empty(lookup, "MANDELVIEW_SNAPSHOT")) {
        result.settings.snapshot_path = std::string(*snapshot);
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
