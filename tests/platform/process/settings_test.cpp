/*
 * Feeds made-up environments to read_settings and compares the display chosen, the values kept and
 * the exact refusal texts with what is expected. The usual path is settings_from: it turns a map
 * into an Environment, lists the displays as built or left out, and reads the settings; display_of
 * and terminal_graphics_of then turn the result back into names. The chosen display comes back as
 * an index, so the list from the latest call is kept in last_offered, and display_of has to be
 * asked before settings_from runs again with another list. Two tests go round this path, one with
 * displays of its own and one with raw entries for no87_entry.
 */
#include "every_display.h"
#include "platform/display/adapter.h"
#include "platform/display/terminal/identity.h"
#include "platform/process/settings.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using Built = std::vector<std::string_view>;

// The displays of a native build; "web" is not among them. The order here has no effect, because
// offered() follows display_identities: the refusals list window, terminal, offscreen although
// offscreen stands first here.
const Built every_display = {"offscreen", "window", "terminal"};

// Every display there is, in the order the program lists them, each built
// when built names it.
std::vector<OfferedDisplay> offered(const Built& built) {
    std::vector<OfferedDisplay> displays;
    for (const DisplayIdentity* identity : display_identities) {
        // A display that built does not name is still listed, only marked as not built. That is
        // what lets a refusal tell a display this build leaves out from a name nobody knows. A
        // name in built that matches no identity is silently ignored.
        const bool is_built = std::find(built.begin(), built.end(), identity->name) != built.end();
        displays.push_back({*identity, is_built});
    }
    return displays;
}

// Builds an Environment from name and value pairs. The strings and pointers die on return, which
// is fine because Environment keeps a copy. A map holds each name once, so an environment with a
// repeated name cannot be made here.
Environment environment_of(const std::map<std::string, std::string>& variables) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    // The pointers are taken in a second loop, once entries has stopped growing. Taken while it
    // was still being filled, they could dangle: growth moves the strings, and a short one keeps
    // its characters inside the string object itself.
    std::vector<const char*> pointers;
    for (const std::string& entry : entries) {
        pointers.push_back(entry.c_str());
    }
    // The null pointer ends the list, as in the environment a process is given; without it the
    // reader would run past the last entry.
    pointers.push_back(nullptr);
    return Environment(pointers.data());
}

// The displays the settings were last read against.
std::vector<OfferedDisplay> last_offered;

// The display the settings chose, by name; "none" when none.
std::string_view display_of(const SettingsResult& result) {
    // The index counts all offered displays, built or not, so it fits only the list that was
    // passed to the same read.
    return result.settings.display ? last_offered[*result.settings.display].identity.name
                                   : std::string_view("none");
}

// MANDELVIEW_TERMINAL_GRAPHICS's value, "guess" when unset.
std::string_view terminal_graphics_of(const SettingsResult& result) {
    const auto code = setting_code(result.settings.values, terminal_graphics_setting);
    if (!code) {
        return "guess";
    }
    // Looks the code up backwards in the table of names, so that the tests can compare names and
    // need not know the codes.
    for (const NamedCode& value : terminal_graphics_names) {
        if (value.code == *code) {
            return value.name;
        }
    }
    // A code missing from the table gives a text that no case expects, so the comparison fails
    // instead of passing for a guess.
    return "?";
}

// Reads the settings as a build with the given displays would, by default a native one that can
// write snapshot files. The list is stored in last_offered before the read, so that display_of can
// resolve the index in the result.
SettingsResult settings_from(const std::map<std::string, std::string>& environment,
                             const Built& built = every_display, bool snapshot_files = true) {
    last_offered = offered(built);
    return read_settings(
        environment_of(environment),
        {.displays = last_offered, .adapters = adapter_names, .snapshot_files = snapshot_files});
}

TEST(Settings, DefaultsWithNothingSet) {
    const SettingsResult result = settings_from({});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(display_of(result), "terminal");
    EXPECT_FALSE(result.settings.named_by_setting);
    EXPECT_FALSE(setting_code(result.settings.values, adapter_setting).has_value());
    EXPECT_EQ(setting_path(result.settings.values, snapshot_setting), std::nullopt);
}

TEST(Settings, AReachableWindowSystemMakesTheWindowTheDefault) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string_view expected;
        // Whether MANDELVIEW_DISPLAY made the choice. The name alone cannot show it: "window"
        // comes out both as the default with DISPLAY set and as a named display without it.
        bool chosen;
    };
    // With nothing named, a non-empty DISPLAY or WAYLAND_DISPLAY gives the window; an empty
    // DISPLAY counts as none and leaves the terminal. A named display wins either way, even the
    // window with no window system announced.
    const Case cases[] = {
        {{{"DISPLAY", ":0"}}, "window", false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, "window", false},
        {{{"DISPLAY", ""}}, "terminal", false},
        {{{"DISPLAY", ":0"}, {"MANDELVIEW_DISPLAY", "terminal"}}, "terminal", true},
        {{{"DISPLAY", ":0"}, {"MANDELVIEW_DISPLAY", "offscreen"}}, "offscreen", true},
        {{{"MANDELVIEW_DISPLAY", "window"}}, "window", true},
    };
    for (const Case& c : cases) {
        const SettingsResult result = settings_from(c.environment);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(display_of(result), c.expected);
        EXPECT_EQ(result.settings.named_by_setting, c.chosen);
    }
}

TEST(Settings, KnownValuesAreRead) {
    const SettingsResult result = settings_from({{"MANDELVIEW_DISPLAY", "offscreen"},
                                                 {"MANDELVIEW_ADAPTER", "mcga"},
                                                 {"MANDELVIEW_SNAPSHOT", "out/shot.png"}});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(display_of(result), "offscreen");
    EXPECT_EQ(setting_code(result.settings.values, adapter_setting), 16);
    EXPECT_EQ(setting_path(result.settings.values, snapshot_setting), "out/shot.png");
}

TEST(Settings, AdapterNamesGiveTheirCodes) {
    const std::pair<const char*, int> names[] = {{"vga", 8}, {"mcga", 16}, {"ega", 4},
                                                 {"cga", 2}, {"mono", 1},  {"hercules", 32}};
    for (auto [name, code] : names) {
        const SettingsResult result = settings_from({{"MANDELVIEW_ADAPTER", name}});
        EXPECT_EQ(result.error, "") << name;
        EXPECT_EQ(setting_code(result.settings.values, adapter_setting), code) << name;
    }
    // Names match whole and in their exact case: "VGA" and "svga" are both refused, and a refused
    // name leaves no code behind.
    for (const char* name : {"VGA", "svga"}) {
        const SettingsResult result = settings_from({{"MANDELVIEW_ADAPTER", name}});
        EXPECT_NE(result.error, "") << name;
        EXPECT_FALSE(setting_code(result.settings.values, adapter_setting).has_value()) << name;
    }
}

// An empty value must neither be refused as unknown nor count as a choice, so the result is the
// same as with nothing set.
TEST(Settings, EmptyValuesCountAsUnset) {
    const SettingsResult result = settings_from(
        {{"MANDELVIEW_DISPLAY", ""}, {"MANDELVIEW_ADAPTER", ""}, {"MANDELVIEW_SNAPSHOT", ""}});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(display_of(result), "terminal");
    EXPECT_FALSE(result.settings.named_by_setting);
    EXPECT_FALSE(setting_code(result.settings.values, adapter_setting).has_value());
}

TEST(Settings, UnknownValuesNameTheSettingAndTheAcceptedValues) {
    const SettingsResult display = settings_from({{"MANDELVIEW_DISPLAY", "vr"}});
    EXPECT_EQ(display.error, "mandelview: unknown MANDELVIEW_DISPLAY value \"vr\"; accepted "
                             "values: window, terminal, offscreen");
    const SettingsResult adapter = settings_from({{"MANDELVIEW_ADAPTER", "svga"}});
    EXPECT_EQ(adapter.error, "mandelview: unknown MANDELVIEW_ADAPTER value \"svga\"; accepted "
                             "values: vga, mcga, ega, cga, mono, hercules");
}

TEST(Settings, ThreadsAreAWholeNumberFromOneOrOnePerProcessor) {
    EXPECT_FALSE(setting_number(settings_from({}).settings.values, threads_setting).has_value());
    EXPECT_FALSE(
        setting_number(settings_from({{"MANDELVIEW_THREADS", ""}}).settings.values, threads_setting)
            .has_value());
    // Both ends of the range are accepted, and leading zeros do not make a number octal: "0064" is
    // 64, not 52.
    const std::pair<const char*, int> counts[] = {
        {"1", 1}, {"2", 2}, {"15", 15}, {"0064", 64}, {"1024", 1024}};
    for (auto [text, count] : counts) {
        const SettingsResult result = settings_from({{"MANDELVIEW_THREADS", text}});
        EXPECT_EQ(result.error, "") << text;
        EXPECT_EQ(setting_number(result.settings.values, threads_setting), count) << text;
    }
    // Signs, spaces, fractions, exponents and hexadecimal are refused, although common number
    // parsers would take some of them. "1025" is one past the range, and "4294967298" is 2 to the
    // 32nd plus 2, which would pass as 2 if it were cut to 32 bits before the range check.
    for (const char* text : {"0", "-1", "+2", " 2", "2 ", "2.0", "two", "1025", "99999", "1e3",
                             "4294967298", "0x10"}) {
        const SettingsResult result = settings_from({{"MANDELVIEW_THREADS", text}});
        EXPECT_EQ(result.error, std::string("mandelview: unknown MANDELVIEW_THREADS value \"") +
                                    text + "\"; accepted values: a whole number from 1 to 1024")
            << text;
    }
}

TEST(Settings, TerminalGraphicsNamesAWayOrIsGuessed) {
    struct Case {
        const char* value; // nullptr: unset
        std::string_view expected;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, "guess", true},  {"", "guess", true},        {"kitty", "kitty", true},
        {"sixel", "sixel", true},  {"cells", "cells", true},   {"Kitty", "guess", false},
        {"iterm", "guess", false}, {"sixel ", "guess", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        std::map<std::string, std::string> environment;
        // A null value stays out of the map, as a std::string must not be built from a null
        // pointer. This keeps the unset case apart from the empty one, which is stored and has to
        // give the same result.
        if (c.value) {
            environment["MANDELVIEW_TERMINAL_GRAPHICS"] = c.value;
        }
        const SettingsResult result = settings_from(environment);
        if (c.accepted) {
            EXPECT_EQ(result.error, "");
            EXPECT_EQ(terminal_graphics_of(result), c.expected);
        } else {
            EXPECT_EQ(result.error, std::string("mandelview: unknown MANDELVIEW_TERMINAL_GRAPHICS "
                                                "value \"") +
                                        c.value + "\"; accepted values: kitty, sixel, cells");
        }
    }
    // Checked whatever the display, and even where the build has no terminal.
    const Built offscreen_only = {"offscreen"};
    // The value is wrong by one letter, and the display chosen never uses it; the refusal has to
    // come all the same.
    const SettingsResult unbuilt = settings_from(
        {{"MANDELVIEW_DISPLAY", "offscreen"}, {"MANDELVIEW_TERMINAL_GRAPHICS", "sixels"}},
        offscreen_only);
    EXPECT_NE(unbuilt.error.find("MANDELVIEW_TERMINAL_GRAPHICS"), std::string::npos);
}

// A display's own settings of every kind, read as the platform's are: a path
// taken as it is, a whole number in its range, each refused with the line
// its row makes, even where the build leaves the display out.
TEST(Settings, ADisplaysOwnSettingMayBeAPathOrAWholeNumber) {
    constexpr std::array<Setting, 2> own = {{
        {.variable = "MANDELVIEW_PROBE_FILE",
         .kind = SettingKind::path,
         .help = "Where the probe writes"},
        {.variable = "MANDELVIEW_PROBE_SIZE",
         .kind = SettingKind::whole_number,
         .help = "How large the probe draws",
         .least = 2,
         .most = 64},
    }};
    // The list is written out because "probe" is not one of the program's displays. It is marked
    // as not built, yet its two settings must still be read and checked.
    const std::vector<OfferedDisplay> displays = {
        {{.name = "offscreen"}, true},
        {{.name = "probe", .settings = own}, false},
    };
    // Calls read_settings directly, so last_offered still holds an older list and display_of would
    // not fit these results.
    const auto read = [&](const std::map<std::string, std::string>& variables) {
        return read_settings(environment_of(variables),
                             {.displays = displays, .adapters = adapter_names});
    };
    // The leading space of the path must survive, while the number is read as decimal: "064" is
    // 64, which is also the largest size allowed.
    const SettingsResult set =
        read({{"MANDELVIEW_PROBE_FILE", " out/the probe.ppm"}, {"MANDELVIEW_PROBE_SIZE", "064"}});
    EXPECT_EQ(set.error, "");
    EXPECT_EQ(setting_path(set.settings.values, own[0]), " out/the probe.ppm");
    EXPECT_EQ(setting_number(set.settings.values, own[1]), 64);
    const SettingsResult unset = read({});
    EXPECT_EQ(setting_path(unset.settings.values, own[0]), std::nullopt);
    EXPECT_EQ(setting_number(unset.settings.values, own[1]), std::nullopt);
    // 1 and 65 lie just outside the range of 2 to 64. The last value, twenty nines, is too large
    // even for 64 bits and must be refused like the others, not wrapped or clamped.
    for (const char* size : {"1", "65", "-2", "2x", "99999999999999999999"}) {
        EXPECT_EQ(read({{"MANDELVIEW_PROBE_SIZE", size}}).error,
                  std::string("mandelview: unknown MANDELVIEW_PROBE_SIZE value \"") + size +
                      "\"; accepted values: a whole number from 2 to 64");
    }
}

// A known display that is not built and an unknown name get different messages, but both list only
// the displays that are built, in the program's order.
TEST(Settings, ADisplayTheBuildLeavesOutIsRefusedAndNotTheDefault) {
    const Built offscreen_only = {"offscreen"};
    const Built without_window = {"offscreen", "terminal"};
    const SettingsResult chosen = settings_from({{"MANDELVIEW_DISPLAY", "window"}}, offscreen_only);
    EXPECT_EQ(chosen.error, "mandelview: MANDELVIEW_DISPLAY value \"window\" names a display "
                            "this build leaves out; accepted values: offscreen");
    const SettingsResult unknown = settings_from({{"MANDELVIEW_DISPLAY", "vr"}}, without_window);
    EXPECT_EQ(unknown.error, "mandelview: unknown MANDELVIEW_DISPLAY value \"vr\"; accepted "
                             "values: terminal, offscreen");

    struct Case {
        Built built;
        std::map<std::string, std::string> environment;
        std::string_view expected;
    };
    // Without a window in the build, DISPLAY no longer matters and the terminal is the default.
    // Offscreen is not fallen back on: where it is the only display, nothing is chosen and no
    // error is given, so a caller has to expect a result without a display. Naming it does choose
    // it.
    const Case defaults[] = {
        {without_window, {{"DISPLAY", ":0"}}, "terminal"},
        {offscreen_only, {{"DISPLAY", ":0"}}, "none"},
        {offscreen_only, {}, "none"},
        {offscreen_only, {{"MANDELVIEW_DISPLAY", "offscreen"}}, "offscreen"},
    };
    for (const Case& c : defaults) {
        const SettingsResult result = settings_from(c.environment, c.built);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(display_of(result), c.expected);
    }
}

// The web edition's displays: the page's canvas and the screen in memory.
TEST(Settings, TheWebEditionShowsThePageUnlessTheSettingSaysOtherwise) {
    const Built web_edition = {"offscreen", "web"};
    struct Case {
        std::map<std::string, std::string> environment;
        std::string_view expected;
        bool chosen;
    };
    // The page is the default even with DISPLAY set, since this build has no window to prefer.
    // Offscreen is built too, but again has to be named.
    const Case cases[] = {
        {{}, "web", false},
        {{{"DISPLAY", ":0"}}, "web", false},
        {{{"MANDELVIEW_DISPLAY", "web"}}, "web", true},
        {{{"MANDELVIEW_DISPLAY", "offscreen"}}, "offscreen", true},
    };
    for (const Case& c : cases) {
        const SettingsResult result = settings_from(c.environment, web_edition, false);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(display_of(result), c.expected);
        EXPECT_EQ(result.settings.named_by_setting, c.chosen);
    }
    EXPECT_EQ(settings_from({{"MANDELVIEW_DISPLAY", "window"}}, web_edition).error,
              "mandelview: MANDELVIEW_DISPLAY value \"window\" names a display this build leaves "
              "out; accepted values: offscreen, web");
    // A native build has no web display to offer.
    EXPECT_EQ(settings_from({{"MANDELVIEW_DISPLAY", "web"}}).error,
              "mandelview: MANDELVIEW_DISPLAY value \"web\" names a display this build leaves "
              "out; accepted values: window, terminal, offscreen");
}

// Only a non-empty name is refused, because an empty value counts as unset. The last check reads
// the same name where files can be written, which shows that the refusal comes from the build and
// not from the name.
TEST(Settings, ASnapshotFileIsRefusedWhereTheBuildWritesNone) {
    const SettingsResult refused =
        settings_from({{"MANDELVIEW_SNAPSHOT", "shot.png"}}, every_display, false);
    EXPECT_EQ(refused.error, "mandelview: MANDELVIEW_SNAPSHOT names a file, and this build "
                             "writes no snapshot files");
    EXPECT_EQ(settings_from({{"MANDELVIEW_SNAPSHOT", ""}}, every_display, false).error, "");
    EXPECT_EQ(setting_path(settings_from({{"MANDELVIEW_SNAPSHOT", "shot.png"}}).settings.values,
                           snapshot_setting),
              "shot.png");
}

// Here an empty value is not the same as none: "NO87=" gives an empty text, while a missing entry
// gives no value. Leading spaces are dropped and trailing ones kept, so "   spaced out " becomes
// "spaced out ". The name has to match whole and in capitals, and the first of two entries wins.
TEST(Settings, No87EntryIsTheTextAfterTheEqualsSign) {
    struct Case {
        // Raw entries, each list with its own closing null pointer, because the map used by the
        // other tests could not hold NO87 twice.
        std::vector<const char*> environment;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{"HOME=/root", nullptr}, std::nullopt},
        {{"NO87=text", nullptr}, "text"},
        {{"NO87=", nullptr}, ""},
        {{"NO87=   spaced out ", nullptr}, "spaced out "},
        {{"no87=lower", nullptr}, std::nullopt},
        {{"XNO87=inside", nullptr}, std::nullopt},
        {{"NO87X=other", nullptr}, std::nullopt},
        {{"A=1", "NO87=first", "NO87=second", nullptr}, "first"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(no87_entry(Environment(c.environment.data())), c.expected);
    }
}

} // namespace
