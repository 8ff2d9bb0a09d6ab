#include "platform/process/at_exit.h"

#include "platform/process/exit_signals.h"

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdlib>

namespace {

// More than every part of the platform together ever registers at once.
constexpr std::size_t capacity = 8;

// A signal handler reads the table while the rest of the program may be
// changing it, so changes are made with the exit signals blocked.
struct Registry {
    std::array<const ExitSteps*, capacity> steps{};
    volatile std::sig_atomic_t count = 0;
};

Registry registry;

std::size_t count() {
    return static_cast<std::size_t>(registry.count);
}

int index_of(const ExitSteps& steps) {
    for (std::size_t at = 0; at < count(); ++at) {
        if (registry.steps[at] == &steps) {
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
        registry.steps[count()] = &steps;
        registry.count = registry.count + 1;
    }
    release_held_signals(held);
}

void withdraw_exit_steps(const ExitSteps& steps) {
    const SignalsHeld held = hold_exit_signals();
    if (const int found = index_of(steps); found >= 0) {
        for (std::size_t at = static_cast<std::size_t>(found); at + 1 < count(); ++at) {
            registry.steps[at] = registry.steps[at + 1];
        }
        registry.count = registry.count - 1;
    }
    release_held_signals(held);
}

void run_exit_steps() {
    for (;;) {
        const SignalsHeld held = hold_exit_signals();
        if (count() == 0) {
            release_held_signals(held);
            return;
        }
        const ExitSteps* last = registry.steps[count() - 1];
        registry.count = registry.count - 1;
        release_held_signals(held);
        if (last->at_exit != nullptr) {
            last->at_exit();
        }
    }
}

void run_signal_handler_steps() {
    for (std::size_t at = count(); at > 0; --at) {
        if (const auto step = registry.steps[at - 1]->in_signal_handler; step != nullptr) {
            step();
        }
    }
}

void run_signal_handler_stop_steps() {
    for (std::size_t at = count(); at > 0; --at) {
        if (const auto step = registry.steps[at - 1]->before_stop_in_signal_handler;
            step != nullptr) {
            step();
        }
    }
}

void run_stop_steps() {
    for (std::size_t at = count(); at > 0; --at) {
        if (const auto step = registry.steps[at - 1]->before_stop; step != nullptr) {
            step();
        }
    }
}

void run_continue_steps() {
    for (std::size_t at = 0; at < count(); ++at) {
        if (const auto step = registry.steps[at]->after_continue; step != nullptr) {
            step();
        }
    }
}
