#include "platform/process/at_exit.h"

#include "platform/process/exit_signals.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdlib>

namespace {

// More than every part of the platform together ever registers at once.
constexpr std::size_t capacity = 8;

// One registrant's steps, and whether the way out has begun their at_exit:
// they stay in the table until it has finished, so that a signal acted on from
// its handler meanwhile still finds their async-signal-safe part.
struct Entry {
    const ExitSteps* steps = nullptr;
    volatile std::sig_atomic_t at_exit_started = 0;
};

// A signal handler reads the table while the rest of the program may be
// changing it, so changes are made with the exit signals blocked. A fault
// can still come in the middle of one; a withdrawal moves the later entries
// down one by one before the count shrinks, so such a handler may see an entry
// twice but never misses one.
struct Registry {
    std::array<Entry, capacity> entries{};
    volatile std::sig_atomic_t count = 0;
};

Registry registry;

std::size_t count() {
    return static_cast<std::size_t>(registry.count);
}

const ExitSteps& steps_at(std::size_t at) {
    return *registry.entries[at].steps;
}

int index_of(const ExitSteps& steps) {
    for (std::size_t at = 0; at < count(); ++at) {
        if (registry.entries[at].steps == &steps) {
            return static_cast<int>(at);
        }
    }
    return -1;
}

} // namespace

void register_exit_steps(const ExitSteps& steps) {
    const SignalsHeld held = hold_exit_signals();
    if (index_of(steps) < 0) {
        if (count() == capacity) {
            std::abort(); // a part registered without ever withdrawing
        }
        registry.entries[count()].steps = &steps;
        registry.entries[count()].at_exit_started = 0;
        registry.count = registry.count + 1;
    }
    release_held_signals(held);
}

void withdraw_exit_steps(const ExitSteps& steps) {
    const SignalsHeld held = hold_exit_signals();
    if (const int found = index_of(steps); found >= 0) {
        for (std::size_t at = static_cast<std::size_t>(found); at + 1 < count(); ++at) {
            registry.entries[at].steps = registry.entries[at + 1].steps;
            registry.entries[at].at_exit_started = registry.entries[at + 1].at_exit_started;
        }
        registry.count = registry.count - 1;
    }
    release_held_signals(held);
}

void run_exit_steps() {
    for (;;) {
        // The last registered whose at_exit has not begun: one that has, and
        // has not finished, is further out on this same way out.
        const SignalsHeld held = hold_exit_signals();
        const ExitSteps* next = nullptr;
        for (std::size_t at = count(); at > 0 && next == nullptr; --at) {
            if (Entry& entry = registry.entries[at - 1]; entry.at_exit_started == 0) {
                entry.at_exit_started = 1;
                next = entry.steps;
            }
        }
        release_held_signals(held);
        if (next == nullptr) {
            return;
        }
        if (next->at_exit != nullptr) {
            next->at_exit();
        }
        withdraw_exit_steps(*next);
    }
}

void run_signal_handler_steps() {
    for (std::size_t at = count(); at > 0; --at) {
        if (const auto step = steps_at(at - 1).in_signal_handler; step != nullptr) {
            step();
        }
    }
}

void run_signal_handler_stop_steps() {
    for (std::size_t at = count(); at > 0; --at) {
        if (const auto step = steps_at(at - 1).before_stop_in_signal_handler; step != nullptr) {
            step();
        }
    }
}

void run_stop_steps() {
    for (std::size_t at = count(); at > 0; --at) {
        if (const auto step = steps_at(at - 1).before_stop; step != nullptr) {
            step();
        }
    }
}

void run_continue_steps() {
    for (std::size_t at = 0; at < count(); ++at) {
        if (const auto step = steps_at(at).after_continue; step != nullptr) {
            step();
        }
    }
}
