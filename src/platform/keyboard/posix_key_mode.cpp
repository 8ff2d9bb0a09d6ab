#include "platform/keyboard/key_mode.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"
#include "platform/process/posix_kernel_switch.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct KeyboardState {
    bool switched = false;
    termios saved{};
};

KeyboardState keyboard;

// The saved settings without line editing and echo; the interrupt keys stay.
// Without XON/XOFF flow control too, so that Ctrl+S is a key like any other
// rather than one that holds the program's output, and with it the program,
// until Ctrl+Q; turning it off also lets output go on that Ctrl+S held
// before.
termios single_key_settings(cc_t minimum_bytes) {
    termios settings = keyboard.saved;
    settings.c_iflag &= static_cast<tcflag_t>(~IXON);
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_lflag |= ISIG;
    settings.c_cc[VMIN] = minimum_bytes;
    settings.c_cc[VTIME] = 0;
    return settings;
}

// TIOCSTI, which puts a byte back into the terminal's input queue, works only on
// the controlling terminal, and newer kernels may switch it off; then a key
// read to look at it could not be put back, so the check is skipped and a lone
// end-of-file character stays queued like any other key.
bool can_push_back_input() {
    if (tcgetsid(STDIN_FILENO) != getsid(0)) {
        return false;
    }
    // A kernel from before the switch existed has none to read.
    return kernel_switch_on("/proc/sys/dev/tty/legacy_tiocsti", true);
}

// Called while the terminal is still non-canonical, so a byte read here and
// put back re-enters the queue exactly as it was typed, without echo.
void discard_lone_end_of_file_key() {
    const cc_t end_of_file = keyboard.saved.c_cc[VEOF];
    if (end_of_file == _POSIX_VDISABLE) {
        return;
    }
    int pending = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &pending) != 0 || pending != 1 || !can_push_back_input()) {
        return;
    }
    const termios no_wait = single_key_settings(0);
    tcsetattr(STDIN_FILENO, TCSANOW, &no_wait);
    unsigned char key = 0;
    ssize_t got = -1;
    do {
        got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    if (got == 1 && key != end_of_file) {
        char byte = static_cast<char>(key);
        ioctl(STDIN_FILENO, TIOCSTI, &byte);
    }
}

// Only the settings, with async-signal-safe calls: for a signal handler, and
// before the process stops.
void restore_terminal_settings_now() {
    if (keyboard.switched) {
        tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.saved);
    }
}

// After a stop of the process, with the settings put back before it: single-key
// mode again, as entered before.
void reenter_key_mode() {
    if (keyboard.switched) {
        const termios single_key = single_key_settings(1);
        tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
    }
}

constexpr ExitSteps key_mode_steps = {
    .at_exit = leave_key_mode,
    .in_signal_handler = restore_terminal_settings_now,
    .before_stop = restore_terminal_settings_now,
    .after_continue = reenter_key_mode,
    .before_stop_in_signal_handler = restore_terminal_settings_now,
};

} // namespace

void enter_key_mode() {
    if (keyboard.switched || !isatty(STDIN_FILENO) ||
        tcgetattr(STDIN_FILENO, &keyboard.saved) != 0) {
        return;
    }
    // The steps are registered before the switch and withdrawn after the
    // settings are back, with the signals that act from their handler (an
    // abort, a fault) held meanwhile, so that none of them finds the terminal
    // switched with nothing registered to put it back.
    const SignalsHeld held = hold_exit_signals();
    keyboard.switched = true;
    register_exit_steps(key_mode_steps);
    const termios single_key = single_key_settings(1);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &single_key) != 0) {
        keyboard.switched = false;
        withdraw_exit_steps(key_mode_steps);
    }
    release_held_signals(held);
}

void leave_key_mode() {
    if (!keyboard.switched) {
        return;
    }
    discard_lone_end_of_file_key();
    // TCSANOW, not TCSAFLUSH: the key that ended the wait stays queued.
    tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.saved);
    keyboard.switched = false;
    withdraw_exit_steps(key_mode_steps);
}
