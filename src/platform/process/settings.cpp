/*
 * Turns environment variables into a SettingsResult, stopping at the first value it cannot take.
 * read_settings settles the display first, then walks the platform's table and after it each
 * display's own, sending these values through read_setting and parsed into settings.values. A
 * helper that refuses a value writes the complete line into result.error and returns false, and
 * its caller returns at once, so settings may be partly filled when error is not empty. The
 * lookups such as setting_number later search that list by variable name.
 */
#include "platform/process/settings.h"

#include <algorithm>

namespace {

// The entry of names called name, or the end of names.
template <typename Names>
auto find_named(const Names& names, std::string_view name) {
    return std::find_if(names.begin(), names.end(),
                        [name](const auto& named) { return named.name == name; });
}

std::string listed(std::span<const std::string_view> names) {
    std::string list;
    for (const std::string_view name : names) {
        list += list.empty() ? "" : ", ";
        list += name;
    }
    return list;
}

// Lists only what the build has, so that an error line never offers a name that would itself be
// refused.
std::string built_display_names(const SettingsVocabulary& vocabulary) {
    std::vector<std::string_view> names;
    for (const OfferedDisplay& display : vocabulary.displays) {
        if (display.built) {
            names.push_back(display.identity.name);
        }
    }
    return listed(names);
}

// The value is quoted as the user gave it: MANDELVIEW_THREADS=0 gives: mandelview: unknown
// MANDELVIEW_THREADS value "0"; accepted values: a whole number from 1 to 1024.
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

DefaultFit fit_of(const OfferedDisplay& display, const Environment& environment) {
    // Tested before the call, so a display left out of the build is never asked and a null
    // default_fit is never called.
    if (!display.built || display.identity.default_fit == nullptr) {
        return DefaultFit::never;
    }
    return display.identity.default_fit(environment);
}

// The first built display that fits the environment, else the first that
// falls back on being there.
std::optional<std::size_t> default_display(const Environment& environment,
                                           const SettingsVocabulary& vocabulary) {
    // The outer loop is over the fit, so a fitting display wins over a fallback listed before it:
    // with fallback, never, fits the answer is index 2. Within one fit, table order decides.
    for (const DefaultFit wanted : {DefaultFit::fits, DefaultFit::fallback}) {
        for (std::size_t index = 0; index < vocabulary.displays.size(); ++index) {
            if (fit_of(vocabulary.displays[index], environment) == wanted) {
                return index;
            }
        }
    }
    return std::nullopt;
}

// MANDELVIEW_DISPLAY into result; false with result.error set when it names
// nothing this build shows.
bool read_display(const Environment& environment, const SettingsVocabulary& vocabulary,
                  SettingsResult& result) {
    const auto display = environment.non_empty(display_setting.variable);
    if (!display) {
        // Finding no default is no error here: display stays nullopt and the reading goes on.
        result.settings.display = default_display(environment, vocabulary);
        return true;
    }
    const auto& displays = vocabulary.displays;
    // The search takes in displays that are not built, so that the check further down can tell a
    // left-out display from a mistyped name. The match is exact, upper and lower case included.
    const auto named = std::find_if(displays.begin(), displays.end(), [&](const auto& offered) {
        return offered.identity.name == *display;
    });
    if (named == displays.end()) {
        result.error =
            unknown_value(display_setting.variable, *display, built_display_names(vocabulary));
        return false;
    }
    if (!named->built) {
        result.error = display_left_out(*display, built_display_names(vocabulary));
        return false;
    }
    result.settings.display = static_cast<std::size_t>(named - displays.begin());
    result.settings.named_by_setting = true;
    return true;
}

// A whole number from least to most, in decimal digits alone.
std::optional<int> whole_number(std::string_view text, int least, int most) {
    // all_of holds for an empty text, so emptiness needs its own test. A sign or a blank fails the
    // digit test, so "+4" and "-1" are both refused.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long number = 0;
    for (const char digit : text) {
        number = number * 10 + (digit - '0');
        // Checked after each digit, so that a long text cannot overflow number: with most at 1024,
        // "99999" stops at 9999. Leading zeros do no harm, "0008" being 8. The check against least
        // has to wait for the last digit, since "12" passes through 1.
        if (number > most) {
            return std::nullopt;
        }
    }
    if (number < least) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// The value text gives setting, whose choice's values are values; nullopt
// where its kind does not take it.
std::optional<SettingValue> parsed(const Setting& setting, std::span<const NamedCode> values,
                                   std::string_view text) {
    switch (setting.kind) {
    case SettingKind::choice: {
        const auto named = find_named(values, text);
        if (named == values.end()) {
            return std::nullopt;
        }
        return SettingValue{setting.variable, named->code, {}};
    }
    case SettingKind::whole_number:
        if (const auto number = whole_number(text, setting.least, setting.most)) {
            return SettingValue{setting.variable, *number, {}};
        }
        return std::nullopt;
    case SettingKind::path:
        // Any text passes; whether the path can be used is not looked at here.
        return SettingValue{setting.variable, 0, std::string(text)};
    }
    return std::nullopt;
}

// setting into result when it is set; false with result.error set when its
// value is not one it takes.
bool read_setting(const Environment& environment, const Setting& setting,
                  std::span<const NamedCode> values, SettingsResult& result) {
    const auto text = environment.non_empty(setting.variable);
    if (!text) {
        // An unset variable leaves no entry in values, which is how the lookups tell it from one
        // set to 0.
        return true;
    }
    std::optional<SettingValue> value = parsed(setting, values, *text);
    if (!value) {
        result.error = unknown_value(setting.variable, *text, accepted_values(setting, values));
        return false;
    }
    result.settings.values.push_back(std::move(*value));
    return true;
}

// The first entry wins if two tables share a variable. The pointer leads into values and holds
// only as long as they do.
const SettingValue* find_value(std::span<const SettingValue> values, const Setting& setting) {
    for (const SettingValue& value : values) {
        if (value.variable == setting.variable) {
            return &value;
        }
    }
    return nullptr;
}

} // namespace

std::optional<std::int16_t> setting_code(std::span<const SettingValue> values,
                                         const Setting& setting) {
    if (const SettingValue* value = find_value(values, setting)) {
        // Loses nothing for a choice, whose number came from a 16-bit code. A whole number may be
        // larger, such as 16777215, and needs setting_number.
        return static_cast<std::int16_t>(value->number);
    }
    return std::nullopt;
}

std::optional<int> setting_number(std::span<const SettingValue> values, const Setting& setting) {
    if (const SettingValue* value = find_value(values, setting)) {
        return value->number;
    }
    return std::nullopt;
}

std::optional<std::string> setting_path(std::span<const SettingValue> values,
                                        const Setting& setting) {
    if (const SettingValue* value = find_value(values, setting)) {
        return value->text;
    }
    return std::nullopt;
}

std::string accepted_values(const Setting& setting, std::span<const NamedCode> values) {
    switch (setting.kind) {
    case SettingKind::choice: {
        std::vector<std::string_view> names;
        // An empty span means the caller gave no values, and the setting's own are listed.
        for (const NamedCode& value : values.empty() ? setting.values : values) {
            names.push_back(value.name);
        }
        return listed(names);
    }
    case SettingKind::whole_number:
        return "a whole number from " + std::to_string(setting.least) + " to " +
               std::to_string(setting.most);
    case SettingKind::path:
        return "a file path";
    }
    return {};
}

SettingsResult read_settings(const Environment& environment, const SettingsVocabulary& vocabulary) {
    SettingsResult result;
    if (!read_display(environment, vocabulary, result)) {
        return result;
    }
    // The platform's own, in their table's order; MANDELVIEW_DISPLAY was read
    // first, against the displays.
    for (const Setting& setting : platform_settings) {
        if (setting.variable == display_setting.variable) {
            continue;
        }
        // Comes before read_setting, which would accept any text as a path. Unset or empty, the
        // variable is no error even without snapshot files.
        if (setting.variable == snapshot_setting.variable && !vocabulary.snapshot_files &&
            environment.non_empty(setting.variable)) {
            result.error = "mandelview: MANDELVIEW_SNAPSHOT names a file, and this build writes "
                           "no snapshot files";
            return result;
        }
        // The adapter's row has no values of its own, so the vocabulary's serve both for parsing
        // and for the error line.
        const std::span<const NamedCode> values =
            setting.variable == adapter_setting.variable ? vocabulary.adapters : setting.values;
        if (!read_setting(environment, setting, values, result)) {
            return result;
        }
    }
    // Every display's, whichever shows the picture and whether or not the
    // build has it, so that a mistyped value in a profile is noticed the
    // first time, not the first time that display draws.
    for (const OfferedDisplay& display : vocabulary.displays) {
        for (const Setting& setting : display.identity.settings) {
            if (!read_setting(environment, setting, setting.values, result)) {
                return result;
            }
        }
    }
    return result;
}

std::optional<std::string> no87_entry(const Environment& environment) {
    // Read with value, not non_empty: an entry with nothing after the equals sign gives an empty
    // string, not nullopt.
    auto text = environment.value("NO87");
    if (!text) {
        return std::nullopt;
    }
    // Only leading spaces and tabs go; trailing ones stay, and a text of blanks alone ends up
    // empty.
    while (!text->empty() && (text->front() == ' ' || text->front() == '\t')) {
        text->remove_prefix(1);
    }
    return std::string(*text);
}
