// The platform's settings, read from the environment at start-up. The
// settings name no display: each display brings its name, its rule for being
// the one shown when no setting names one, and the settings of its own that
// it reads, and the values those accept are parsed here from its table.
#pragma once

#include "platform/process/environment.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A value a choice accepts, by the name the user gives it.
struct NamedCode {
    std::string_view name;
    std::int16_t code;
};

// What a setting's value may be.
enum class SettingKind {
    choice,       // one of a few named values
    whole_number, // decimal digits alone, from least to most
    path,         // a file's path, taken as it is
};

// A setting: the variable, its kind, the one line that says what it sets
// (the README's and the manual's first words of it), and what its kind
// accepts. The settings code reads and checks every setting from such a row,
// and builds the line about an unknown value from it.
struct Setting {
    std::string_view variable;
    SettingKind kind = SettingKind::choice;
    std::string_view help;
    // A choice's values, in the order the line about an unknown one lists
    // them; empty for MANDELVIEW_DISPLAY and MANDELVIEW_ADAPTER, whose values
    // the vocabulary gives.
    std::span<const NamedCode> values = {};
    // A whole number's range.
    int least = 0;
    int most = 0;
};

// The value a setting was given: a choice's code or a whole number, or a
// path's text.
struct SettingValue {
    std::string_view variable;
    int number = 0;
    std::string text;
};

// What setting was given among values; nullopt when it was not set.
std::optional<std::int16_t> setting_code(std::span<const SettingValue> values,
                                         const Setting& setting);
std::optional<int> setting_number(std::span<const SettingValue> values, const Setting& setting);
std::optional<std::string> setting_path(std::span<const SettingValue> values,
                                        const Setting& setting);

// The platform's own settings.
inline constexpr Setting display_setting = {
    .variable = "MANDELVIEW_DISPLAY",
    .help = "Where the picture goes",
};
inline constexpr Setting adapter_setting = {
    .variable = "MANDELVIEW_ADAPTER",
    .help = "The display adapter the program is told it has",
};
inline constexpr Setting snapshot_setting = {
    .variable = "MANDELVIEW_SNAPSHOT",
    .kind = SettingKind::path,
    .help = "A file to save the screen to",
};
inline constexpr Setting threads_setting = {
    .variable = "MANDELVIEW_THREADS",
    .kind = SettingKind::whole_number,
    .help = "How many threads compute the picture, the one that draws it included",
    .least = 1,
    .most = 1024,
};
// Set by mandelview-explore alone: the descriptor it left open for the
// program's one line about the gesture that ended the key wait. The standard
// streams are never it.
inline constexpr Setting explore_setting = {
    .variable = "MANDELVIEW_EXPLORE_FD",
    .kind = SettingKind::whole_number,
    .help = "A descriptor the companion mandelview-explore reads the chosen zoom from",
    .least = 3,
    .most = 16777215,
};
inline constexpr std::array<Setting, 5> platform_settings = {
    display_setting, adapter_setting, snapshot_setting, threads_setting, explore_setting};

// What a setting's kind accepts, as the line about an unknown value and the
// README's table say it: "kitty, sixel, cells", "a whole number from 1 to
// 1024", "a file path". A choice's values are setting's own unless given.
std::string accepted_values(const Setting& setting, std::span<const NamedCode> values = {});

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
    std::span<const Setting> settings;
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
    bool named_by_setting = false;
    // Every setting that was set but MANDELVIEW_DISPLAY, the platform's and
    // every display's, whatever the display (read with setting_code,
    // setting_number, setting_path).
    std::vector<SettingValue> values;
};

struct SettingsResult {
    PlatformSettings settings;
    // Empty when every setting was understood, else one line for stderr.
    std::string error;
};

// Reads the platform's settings and every display's own. An empty value
// counts as unset.
SettingsResult read_settings(const Environment& environment, const SettingsVocabulary& vocabulary);

// The text after "NO87=" in the first environment entry that begins with it,
// without leading blanks; nullopt when there is no such entry.
std::optional<std::string> no87_entry(const Environment& environment);
