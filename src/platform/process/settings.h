// The platform's settings, read from the environment at start-up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class DisplayKind {
    none,      // nothing can show a picture
    offscreen, // the screen in memory only
    window,    // a window of the desktop's window system
    terminal,  // the picture on the controlling terminal
    web,       // the canvas of the page the web edition runs in
};

// How the terminal display shows the picture, as MANDELVIEW_TERMINAL_GRAPHICS
// asks: guess from the environment unless a way is named.
enum class TerminalGraphics {
    guess, // unset: judged from the terminal the environment names
    cells, // half-block character cells
    sixel, // sixel images
    kitty, // the kitty graphics protocol
};

// A value a setting accepts, by the name the user gives it.
struct NamedCode {
    std::string_view name;
    std::int16_t code;
};

// What the settings may name: the displays this build has and the adapters
// MANDELVIEW_ADAPTER offers. The settings know the names of every display
// there is, so that one the build leaves out is told apart from a typing error.
struct SettingsVocabulary {
    std::span<const DisplayKind> built_displays;
    std::span<const NamedCode> adapters;
    // Whether the build writes snapshot files; without, MANDELVIEW_SNAPSHOT is
    // refused.
    bool snapshot_files = true;
};

struct PlatformSettings {
    // Without MANDELVIEW_DISPLAY: the page's canvas in the web edition; the
    // window when a window system is reachable, else the terminal, which may
    // still turn out to have no display to offer, each where the build has
    // it; else none.
    DisplayKind display = DisplayKind::none;
    // True when MANDELVIEW_DISPLAY named the display.
    bool display_chosen = false;
    // The adapter code forced by MANDELVIEW_ADAPTER, if any.
    std::optional<std::int16_t> adapter_code;
    // Where the screen is saved when the graphics mode ends; empty for nowhere.
    std::string snapshot_path;
    // How the terminal display draws, wherever the build has one.
    TerminalGraphics terminal_graphics = TerminalGraphics::guess;
};

// One environment lookup: the value of a variable, or nullopt when it is unset.
using EnvironmentLookup = std::optional<std::string_view> (*)(const char* name);

// The lookup in this process's environment.
std::optional<std::string_view> environment_value(const char* name);

// Whether a switch of the kernel's (a file under /proc/sys whose value is a
// number) is on, that is not 0; when_unreadable where the file cannot be read
// (an older kernel, or no /proc).
bool kernel_switch_on(const char* path, bool when_unreadable);

struct SettingsResult {
    PlatformSettings settings;
    // Empty when every setting was understood, else one line for stderr.
    std::string error;
};

// Reads MANDELVIEW_DISPLAY, MANDELVIEW_ADAPTER, MANDELVIEW_SNAPSHOT and
// MANDELVIEW_TERMINAL_GRAPHICS. An empty value counts as unset.
SettingsResult read_settings(EnvironmentLookup lookup, const SettingsVocabulary& vocabulary);

// The text after "NO87=" in the first environment entry that begins with it,
// without leading blanks; nullopt when there is no such entry.
std::optional<std::string> no87_entry(const char* const* environment);
