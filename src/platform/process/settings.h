// The platform's settings, read from the environment at start-up. The
// settings name no display: each display brings its name, its rule for being
// the one shown when no setting names one, and the settings of its own that
// it reads, and the values those accept are parsed here from its table.
#pragma once

#include "platform/process/environment.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A value a setting accepts, by the name the user gives it.
struct NamedCode {
    std::string_view name;
    std::int16_t code;
};

// A setting that names one of a few values: the variable, and the values in
// the order the line about an unknown one lists them.
struct NamedSetting {
    std::string_view variable;
    std::span<const NamedCode> values;
};

// The value a display's own setting was given.
struct SettingValue {
    std::string_view variable;
    std::int16_t code;
};

// The code setting was given among values; nullopt when it was not set.
std::optional<std::int16_t> setting_value(std::span<const SettingValue> values,
                                          const NamedSetting& setting);

// Whether a display is the one to show the picture when MANDELVIEW_DISPLAY
// names none.
enum class DefaultFit {
    never,    // only when named
    fallback, // when no display fits better
    fits,     // what the environment offers
};

// A display as the settings see it.
struct DisplayIdentity {
    // What MANDELVIEW_DISPLAY calls it.
    std::string_view name;
    // How it knows whether it is the default; nullptr: never.
    DefaultFit (*default_fit)(const Environment& environment) = nullptr;
    // The settings it reads of its own.
    std::span<const NamedSetting> settings;
};

struct OfferedDisplay {
    DisplayIdentity identity;
    // False where the build leaves the display out: naming it is refused as
    // such, not as a typing error, and its settings are still checked.
    bool built = true;
};

// What the settings may name.
struct SettingsVocabulary {
    // Every display there is, in the order MANDELVIEW_DISPLAY's accepted
    // values are listed.
    std::span<const OfferedDisplay> displays;
    // The adapters MANDELVIEW_ADAPTER offers.
    std::span<const NamedCode> adapters;
    // Whether the build writes snapshot files; without, MANDELVIEW_SNAPSHOT is
    // refused.
    bool snapshot_files = true;
};

struct PlatformSettings {
    // The display to show the picture on, as an index into the vocabulary's
    // displays; nullopt when nothing can. Without MANDELVIEW_DISPLAY: the
    // first built display that fits the environment, else the first that
    // falls back.
    std::optional<std::size_t> display;
    // True when MANDELVIEW_DISPLAY named the display.
    bool display_chosen = false;
    // The adapter code forced by MANDELVIEW_ADAPTER, if any.
    std::optional<std::int16_t> adapter_code;
    // Where the screen is saved when the graphics mode ends; empty for nowhere.
    std::string snapshot_path;
    // The displays' own settings that were set, whatever the display.
    std::vector<SettingValue> display_settings;
    // The threads that compute the picture, MANDELVIEW_THREADS; nullopt for
    // one per processor the process may run on.
    std::optional<int> threads;
};

// The most threads MANDELVIEW_THREADS may ask for.
inline constexpr int most_threads = 1024;

struct SettingsResult {
    PlatformSettings settings;
    // Empty when every setting was understood, else one line for stderr.
    std::string error;
};

// Reads MANDELVIEW_DISPLAY, MANDELVIEW_ADAPTER, MANDELVIEW_SNAPSHOT,
// MANDELVIEW_THREADS and every display's own settings. An empty value counts as unset.
SettingsResult read_settings(const Environment& environment, const SettingsVocabulary& vocabulary);

// The text after "NO87=" in the first environment entry that begins with it,
// without leading blanks; nullopt when there is no such entry.
std::optional<std::string> no87_entry(const Environment& environment);
