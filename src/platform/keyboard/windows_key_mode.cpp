#include "platform/keyboard/key_mode.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <windows.h>

namespace {

struct KeyboardState {
    bool switched = false;
    HANDLE input = nullptr;
    DWORD saved = 0;
};

KeyboardState keyboard;

// The console's input modes put back; from any thread (a control event's
// handler, a crash).
void restore_console_mode_now() {
    if (keyboard.switched) {
        SetConsoleMode(keyboard.input, keyboard.saved);
    }
}

constexpr ExitSteps key_mode_steps = {
    .at_exit = leave_key_mode,
    .in_signal_handler = restore_console_mode_now,
};

} // namespace

// Without line input and echo each key is a record of its own in the
// console's input as it is pressed, which the key wait looks at without
// taking it; the interrupt keys stay the console's (processed input). The
// console has no flow control to turn off.
void enter_key_mode() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (keyboard.switched || !GetConsoleMode(input, &saved)) {
        return;
    }
    const SignalsHeld held = hold_exit_signals();
    keyboard = {.switched = true, .input = input, .saved = saved};
    register_exit_steps(key_mode_steps);
    const DWORD single_key = (saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                             ENABLE_PROCESSED_INPUT;
    if (!SetConsoleMode(input, single_key)) {
        keyboard.switched = false;
        withdraw_exit_steps(key_mode_steps);
    }
    release_held_signals(held);
}

// The key that ended the wait stays in the console's input, for the shell.
// The console's end-of-file key (Ctrl+Z, then Enter) ends nothing by itself,
// so nothing is taken out.
void leave_key_mode() {
    if (!keyboard.switched) {
        return;
    }
    SetConsoleMode(keyboard.input, keyboard.saved);
    keyboard.switched = false;
    withdraw_exit_steps(key_mode_steps);
}
