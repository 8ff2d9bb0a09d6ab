#include "platform/display/adapter.h"
#include "platform/process/settings.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {

std::map<std::string, std::string> fake_environment;

std::optional<std::string_view> fake_lookup(const char* name) {
    const auto found = fake_environment.find(name);
    if (found == fake_environment.end()) {
        return std::nullopt;
    }
    return std::string_view(found->second);
}

constexpr DisplayKind every_display[] = {DisplayKind::offscreen, DisplayKind::window,
                                         DisplayKind::terminal};

SettingsResult settings_from(std::map<std::string, std::string> environment,
                             std::span<const DisplayKind> built = every_display,
                             bool snapshot_files = true) {
    fake_environment = std::move(environment);
    return read_settings(
        fake_lookup,
        {.built_displays = built, .adapters = adapter_names, .snapshot_files = snapshot_files});
}

TEST(Settings, DefaultsWithNothingSet) {
    const SettingsResult result = settings_from({});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.settings.display, DisplayKind::terminal);
    EXPECT_FALSE(result.settings.display_chosen);
    EXPECT_FALSE(result.settings.adapter_code.has_value());
    EXPECT_EQ(result.settings.snapshot_path, "");
}

TEST(Settings, AReachableWindowSystemMakesTheWindowTheDefault) {
    struct Case {
        std::map<std::string, std::string> environment;
        DisplayKind expected;
        bool chosen;
    };
    const Case cases[] = {
        {{{"DISPLAY", ":0"}}, DisplayKind::window, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, DisplayKind::window, false},
        {{{"DISPLAY", ""}}, DisplayKind::terminal, false},
        {{{"DISPLAY", ":0"}, {"MANDELVIEW_DISPLAY", "terminal"}}, DisplayKind::terminal, true},
        {{{"DISPLAY", ":0"}, {"MANDELVIEW_DISPLAY", "offscreen"}}, DisplayKind::offscreen, true},
        {{{"MANDELVIEW_DISPLAY", "window"}}, DisplayKind::window, true},
    };
    for (const Case& c : cases) {
        const SettingsResult result = settings_from(c.environment);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.settings.display, c.expected);
        EXPECT_EQ(result.settings.display_chosen, c.chosen);
    }
}

TEST(Settings, KnownValuesAreRead) {
    const SettingsResult result = settings_from({{"MANDELVIEW_DISPLAY", "offscreen"},
                                                 {"MANDELVIEW_ADAPTER", "mcga"},
                                                 {"MANDELVIEW_SNAPSHOT", "out/shot.png"}});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.settings.display, DisplayKind::offscreen);
    EXPECT_EQ(result.settings.adapter_code, 16);
    EXPECT_EQ(result.settings.snapshot_path, "out/shot.png");
}

TEST(Settings, AdapterNamesGiveTheirCodes) {
    const std::pair<const char*, int> names[] = {{"vga", 8}, {"mcga", 16}, {"ega", 4},
                                                 {"cga", 2}, {"mono", 1},  {"hercules", 32}};
    for (auto [name, code] : names) {
        const SettingsResult result = settings_from({{"MANDELVIEW_ADAPTER", name}});
        EXPECT_EQ(result.error, "") << name;
        EXPECT_EQ(result.settings.adapter_code, code) << name;
    }
    for (const char* name : {"VGA", "svga"}) {
        const SettingsResult result = settings_from({{"MANDELVIEW_ADAPTER", name}});
        EXPECT_NE(result.error, "") << name;
        EXPECT_FALSE(result.settings.adapter_code.has_value()) << name;
    }
}

TEST(Settings, EmptyValuesCountAsUnset) {
    const SettingsResult result = settings_from(
        {{"MANDELVIEW_DISPLAY", ""}, {"MANDELVIEW_ADAPTER", ""}, {"MANDELVIEW_SNAPSHOT", ""}});
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.settings.display, DisplayKind::terminal);
    EXPECT_FALSE(result.settings.display_chosen);
    EXPECT_FALSE(result.settings.adapter_code.has_value());
}

TEST(Settings, UnknownValuesNameTheSettingAndTheAcceptedValues) {
    const SettingsResult display = settings_from({{"MANDELVIEW_DISPLAY", "vr"}});
    EXPECT_EQ(display.error, "mandelview: unknown MANDELVIEW_DISPLAY value \"vr\"; accepted "
                             "values: window, terminal, offscreen");
    const SettingsResult adapter = settings_from({{"MANDELVIEW_ADAPTER", "svga"}});
    EXPECT_EQ(adapter.error, "mandelview: unknown MANDELVIEW_ADAPTER value \"svga\"; accepted "
                             "values: vga, mcga, ega, cga, mono, hercules");
}

TEST(Settings, TerminalGraphicsNamesAWayOrIsGuessed) {
    struct Case {
        const char* value; // nullptr: unset
        TerminalGraphics expected;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, TerminalGraphics::guess, true},  {"", TerminalGraphics::guess, true},
        {"kitty", TerminalGraphics::kitty, true},  {"sixel", TerminalGraphics::sixel, true},
        {"cells", TerminalGraphics::cells, true},  {"Kitty", TerminalGraphics::guess, false},
        {"iterm", TerminalGraphics::guess, false}, {"sixel ", TerminalGraphics::guess, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        std::map<std::string, std::string> environment;
        if (c.value) {
            environment["MANDELVIEW_TERMINAL_GRAPHICS"] = c.value;
        }
        const SettingsResult result = settings_from(environment);
        if (c.accepted) {
            EXPECT_EQ(result.error, "");
            EXPECT_EQ(result.settings.terminal_graphics, c.expected);
        } else {
            EXPECT_EQ(result.error, std::string("mandelview: unknown MANDELVIEW_TERMINAL_GRAPHICS "
                                                "value \"") +
                                        c.value + "\"; accepted values: kitty, sixel, cells");
        }
    }
    // Checked whatever the display, and even where the build has no terminal.
    constexpr DisplayKind offscreen_only[] = {DisplayKind::offscreen};
    const SettingsResult unbuilt = settings_from(
        {{"MANDELVIEW_DISPLAY", "offscreen"}, {"MANDELVIEW_TERMINAL_GRAPHICS", "sixels"}},
        offscreen_only);
    EXPECT_NE(unbuilt.error.find("MANDELVIEW_TERMINAL_GRAPHICS"), std::string::npos);
}

TEST(Settings, ADisplayTheBuildLeavesOutIsRefusedAndNotTheDefault) {
    constexpr DisplayKind offscreen_only[] = {DisplayKind::offscreen};
    constexpr DisplayKind without_window[] = {DisplayKind::offscreen, DisplayKind::terminal};
    const SettingsResult chosen = settings_from({{"MANDELVIEW_DISPLAY", "window"}}, offscreen_only);
    EXPECT_EQ(chosen.error, "mandelview: MANDELVIEW_DISPLAY value \"window\" names a display "
                            "this build leaves out; accepted values: offscreen");
    const SettingsResult unknown = settings_from({{"MANDELVIEW_DISPLAY", "vr"}}, without_window);
    EXPECT_EQ(unknown.error, "mandelview: unknown MANDELVIEW_DISPLAY value \"vr\"; accepted "
                             "values: terminal, offscreen");

    struct Case {
        std::span<const DisplayKind> built;
        std::map<std::string, std::string> environment;
        DisplayKind expected;
    };
    const Case defaults[] = {
        {without_window, {{"DISPLAY", ":0"}}, DisplayKind::terminal},
        {offscreen_only, {{"DISPLAY", ":0"}}, DisplayKind::none},
        {offscreen_only, {}, DisplayKind::none},
        {offscreen_only, {{"MANDELVIEW_DISPLAY", "offscreen"}}, DisplayKind::offscreen},
    };
    for (const Case& c : defaults) {
        const SettingsResult result = settings_from(c.environment, c.built);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.settings.display, c.expected);
    }
}

// The web edition's displays: the page's canvas and the screen in memory.
TEST(Settings, TheWebEditionShowsThePageUnlessTheSettingSaysOtherwise) {
    constexpr DisplayKind web_edition[] = {DisplayKind::offscreen, DisplayKind::web};
    struct Case {
        std::map<std::string, std::string> environment;
        DisplayKind expected;
        bool chosen;
    };
    const Case cases[] = {
        {{}, DisplayKind::web, false},
        {{{"DISPLAY", ":0"}}, DisplayKind::web, false},
        {{{"MANDELVIEW_DISPLAY", "web"}}, DisplayKind::web, true},
        {{{"MANDELVIEW_DISPLAY", "offscreen"}}, DisplayKind::offscreen, true},
    };
    for (const Case& c : cases) {
        const SettingsResult result = settings_from(c.environment, web_edition, false);
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.settings.display, c.expected);
        EXPECT_EQ(result.settings.display_chosen, c.chosen);
    }
    EXPECT_EQ(settings_from({{"MANDELVIEW_DISPLAY", "window"}}, web_edition).error,
              "mandelview: MANDELVIEW_DISPLAY value \"window\" names a display this build leaves "
              "out; accepted values: offscreen, web");
    // A native build has no web display to offer.
    EXPECT_EQ(settings_from({{"MANDELVIEW_DISPLAY", "web"}}).error,
              "mandelview: MANDELVIEW_DISPLAY value \"web\" names a display this build leaves "
              "out; accepted values: window, terminal, offscreen");
}

TEST(Settings, ASnapshotFileIsRefusedWhereTheBuildWritesNone) {
    const SettingsResult refused =
        settings_from({{"MANDELVIEW_SNAPSHOT", "shot.png"}}, every_display, false);
    EXPECT_EQ(refused.error, "mandelview: MANDELVIEW_SNAPSHOT names a file, and this build "
                             "writes no snapshot files");
    EXPECT_EQ(settings_from({{"MANDELVIEW_SNAPSHOT", ""}}, every_display, false).error, "");
    EXPECT_EQ(settings_from({{"MANDELVIEW_SNAPSHOT", "shot.png"}}).settings.snapshot_path,
              "shot.png");
}

TEST(Settings, No87EntryIsTheTextAfterTheEqualsSign) {
    struct Case {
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
        EXPECT_EQ(no87_entry(c.environment.data()), c.expected);
    }
}

TEST(Settings, AKernelSwitchIsOnUnlessItsFileSaysZero) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("mandelview-kernel-switch-" + std::to_string(getpid())))
                                 .string();
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no such file
        bool when_unreadable;
        bool expected;
    };
    const Case cases[] = {
        {"off", "0\n", true, false},
        {"on", "1\n", false, true},
        {"a mode above 1", "2\n", false, true},
        {"no newline", "0", true, false},
        {"missing, careful", std::nullopt, true, true},
        {"missing, permissive", std::nullopt, false, false},
        {"empty", "", true, true},
        {"empty, permissive", "", false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        if (c.content) {
            std::ofstream(path) << *c.content;
        }
        EXPECT_EQ(kernel_switch_on(path.c_str(), c.when_unreadable), c.expected) << c.name;
    }
    std::filesystem::remove(path);
}

} // namespace
