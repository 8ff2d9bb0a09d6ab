// How a backend shows the screen. The display services own the screen and call
// these as it changes; a backend never computes anything of the picture. What a
// backend must put back on the way out (the terminal's colours, a window) it
// registers with the exit steps in open() and withdraws in close().
//
// A backend owns its identity: the name MANDELVIEW_DISPLAY gives it, whether
// it is the default and how it knows, and the settings it reads, which the
// settings code parses from its table. Start-up hands the display services
// the one chosen, from the table of every display there is; a display the
// build leaves out is there by its identity alone (open is nullptr).
#pragma once

#include "platform/display/screen.h"
#include "platform/keyboard/keyboard.h"
#include "platform/process/environment.h"
#include "platform/process/interruption_point.h"
#include "platform/process/settings.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct DisplayBackend;

// What start-up chose for the display: the display services keep it, and
// hand it to the backend as it is.
struct DisplaySetup {
    // nullptr: nothing can show a picture.
    const DisplayBackend* backend = nullptr;
    // True when MANDELVIEW_DISPLAY named the display.
    bool named_by_setting = false;
    // The adapter code forced by MANDELVIEW_ADAPTER, if any; otherwise the
    // backend's own judgement, and CGA without a backend.
    std::optional<std::int16_t> adapter_code;
    // Where the screen is saved when the graphics mode ends, and where a
    // snapshot the user asks for goes; empty: nowhere, or the backend's own
    // choice.
    std::string snapshot_path;
    // The environment as it was at start-up (no backend reads it anew).
    Environment environment;
    // The settings that were set, the displays' own among them.
    std::vector<SettingValue> settings;
};

struct DisplayBackend {
    DisplayIdentity identity;
    // The adapter code the display passes as, judged once at start-up;
    // nullopt when there is nothing to draw on. nullptr: a VGA whenever it is
    // there.
    std::optional<std::int16_t> (*adapter_code)(const DisplaySetup& setup) = nullptr;
    // The switch to mode 13h: start showing screen (cleared, palette loaded).
    // Returns false when the picture cannot be shown; the switch is then
    // refused. nullptr: the build leaves the display out.
    bool (*open)(const Screen& screen, const DisplaySetup& setup) = nullptr;
    // One pixel of screen has a new index.
    void (*pixel_changed)(const Screen& screen, int column, int row) = nullptr;
    // The program's own restore: the picture goes away.
    void (*close)() = nullptr;
    // The key wait's step on the display's own events, and its step at the
    // drawing's interruption points: installed once open has succeeded,
    // cleared before close and on the way out. nullptr for none.
    DisplayKeyWait key_wait = nullptr;
    InterruptionStep interruption_step = nullptr;
};
