/*
 * Turns environment variables into checked settings, against a vocabulary of names that the caller
 * supplies. read_settings takes the display first, then the adapter, the snapshot path, the thread
 * count and the displays' own settings, and returns at the first value it cannot accept, with a
 * complete message in error. Names are matched exactly, and what is stored is the code or index
 * that goes with the match. setting_value looks up one of the stored codes, while no87_entry is
 * read apart from the rest.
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

std::string value_names(std::span<const NamedCode> values) {
    std::vector<std::string_view> names;
    for (const NamedCode& value : values) {
        names.push_back(value.name);
    }
    return listed(names);
}

// Displays the build leaves out are skipped, so that an error message offers only names that
// read_display would accept.
std::string built_display_names(const SettingsVocabulary& vocabulary) {
    std::vector<std::string_view> names;
    for (const OfferedDisplay& display : vocabulary.displays) {
        if (display.built) {
            names.push_back(display.identity.name);
        }
    }
    return listed(names);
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

// A display that is not built, or has no default_fit to ask, can still be chosen by name if built,
// but default_display passes over it.
DefaultFit fit_of(const OfferedDisplay& display, const Environment& environment) {
    if (!display.built || display.identity.default_fit == nullptr) {
        return DefaultFit::never;
    }
    return display.identity.default_fit(environment);
}

// The first built display that fits the environment, else the first that
// falls back on being there.
std::optional<std::size_t> default_display(const Environment& environment,
                                           const SettingsVocabulary& vocabulary) {
    // Two full passes, so that a fit anywhere in the list beats a fallback: with a fallback at
    // index 0 and a fit at index 2, the result is 2. Within a pass the vocabulary's order decides.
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
    const auto display = environment.non_empty("MANDELVIEW_DISPLAY");
    if (!display) {
        // This can be nullopt, when no built display fits or falls back; that is not an error
        // here, and display_chosen is set only for a display named by the user.
        result.settings.display = default_display(environment, vocabulary);
        return true;
    }
    const auto& displays = vocabulary.displays;
    const auto named = std::find_if(displays.begin(), displays.end(), [&](const auto& offered) {
        return offered.identity.name == *display;
    });
    if (named == displays.end()) {
        result.error =
            unknown_value("MANDELVIEW_DISPLAY", *display, built_display_names(vocabulary));
        return false;
    }
    // The name is known but cannot be shown, so the message differs from the one for a mistyped
    // name.
    if (!named->built) {
        result.error = display_left_out(*display, built_display_names(vocabulary));
        return false;
    }
    // The position in vocabulary.displays is what is kept, so it has a meaning only with that same
    // list.
    result.settings.display = static_cast<std::size_t>(named - displays.begin());
    result.settings.display_chosen = true;
    return true;
}

// A whole number from 1 to most_threads, in decimal digits alone.
std::optional<int> thread_count(std::string_view text) {
    // Four digits at most keep count within 9999, so the sum below cannot overflow. Leading zeros
    // count towards the four: "0012" runs through 0, 0, 1 and 12, while "00012" is refused, as are
    // signs and spaces.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int count = 0;
    for (const char digit : text) {
        count = count * 10 + (digit - '0');
    }
    if (count < 1 || count > most_threads) {
        return std::nullopt;
    }
    return count;
}

} // namespace

// The first entry for the variable wins; nullopt means that it was unset or empty when the
// settings were read.
std::optional<std::int16_t> setting_value(std::span<const SettingValue> values,
                                          const NamedSetting& setting) {
    for (const SettingValue& value : values) {
        if (value.variable == setting.variable) {
            return value.code;
        }
    }
    return std::nullopt;
}

// On an error the settings read before it stay filled in and the later ones are not looked at, so
// error has to be checked before settings is used.
SettingsResult read_settings(const Environment& environment, const SettingsVocabulary& vocabulary) {
    SettingsResult result;
    if (!read_display(environment, vocabulary, result)) {
        return result;
    }
    if (auto adapter = environment.non_empty("MANDELVIEW_ADAPTER")) {
        const auto named = find_named(vocabulary.adapters, *adapter);
        if (named == vocabulary.adapters.end()) {
            result.error =
                unknown_value("MANDELVIEW_ADAPTER", *adapter, value_names(vocabulary.adapters));
            return result;
        }
        result.settings.adapter_code = named->code;
    }
    if (auto snapshot = environment.non_empty("MANDELVIEW_SNAPSHOT")) {
        if (!vocabulary.snapshot_files) {
            result.error = "mandelview: MANDELVIEW_SNAPSHOT names a file, and this build writes "
                           "no snapshot files";
            return result;
        }
        result.settings.snapshot_path = std::string(*snapshot);
    }
    if (auto threads = environment.non_empty("MANDELVIEW_THREADS")) {
        result.settings.threads = thread_count(*threads);
        if (!result.settings.threads) {
            result.error =
                unknown_value("MANDELVIEW_THREADS", *threads,
                              "a whole number from 1 to " + std::to_string(most_threads));
            return result;
        }
    }
    // Every display's, whichever shows the picture and whether or not the
    // build has it, so that a mistyped value in a profile is noticed the
    // first time, not the first time that display draws.
    for (const OfferedDisplay& display : vocabulary.displays) {
        for (const NamedSetting& setting : display.identity.settings) {
            const auto value = environment.non_empty(setting.variable);
            if (!value) {
                continue;
            }
            const auto named = find_named(setting.values, *value);
            if (named == setting.values.end()) {
                result.error = unknown_value(setting.variable, *value, value_names(setting.values));
                return result;
            }
            // A variable that two displays list is checked against each one's values and stored
            // once for each.
            result.settings.display_settings.push_back({setting.variable, named->code});
        }
    }
    return result;
}

std::optional<std::string> no87_entry(const Environment& environment) {
    // Looked up with value, not non_empty: "NO87=" gives an empty string, which the caller can
    // tell from nullopt for an unset variable.
    auto text = environment.value("NO87");
    if (!text) {
        return std::nullopt;
    }
    // Only leading blanks go: "  a b " becomes "a b ", and a value of nothing but blanks ends up
    // empty, not unset.
    while (!text->empty() && (text->front() == ' ' || text->front() == '\t')) {
        text->remove_prefix(1);
    }
    return std::string(*text);
}
