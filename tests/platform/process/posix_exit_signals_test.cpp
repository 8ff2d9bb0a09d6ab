// Holding the exit signals off: holds nest, each release lets through what
// was let through before it, and the mask from before a hold is the one a
// wait lets the signals in with.
#include "platform/process/posix_exit_signals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

bool blocked_now(int sig) {
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, sig) == 1;
}

TEST(ExitSignalsHeld, HoldsNestAndEachReleaseRestoresWhatWasBefore) {
    ASSERT_FALSE(blocked_now(SIGTERM));
    const SignalsHeld outer = hold_exit_signals();
    EXPECT_TRUE(blocked_now(SIGTERM));
    EXPECT_TRUE(blocked_now(SIGTSTP));
    EXPECT_FALSE(sigismember(&mask_before_hold(outer), SIGTERM));

    const SignalsHeld inner = hold_exit_signals();
    EXPECT_TRUE(sigismember(&mask_before_hold(inner), SIGTERM));
    release_held_signals(inner);
    EXPECT_TRUE(blocked_now(SIGTERM)) << "the outer hold still holds";

    release_held_signals(outer);
    EXPECT_FALSE(blocked_now(SIGTERM));
    EXPECT_FALSE(blocked_now(SIGTSTP));
}

TEST(ExitSignalsHeld, ASignalBlockedBeforeTheHoldStaysBlocked) {
    sigset_t just_usr1;
    sigemptyset(&just_usr1);
    sigaddset(&just_usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &just_usr1, nullptr);
    const SignalsHeld held = hold_exit_signals();
    EXPECT_TRUE(sigismember(&mask_before_hold(held), SIGUSR1));
    release_held_signals(held);
    EXPECT_TRUE(blocked_now(SIGUSR1));
    EXPECT_FALSE(blocked_now(SIGTERM));
    sigprocmask(SIG_UNBLOCK, &just_usr1, nullptr);
}

TEST(ExitSignalsHeld, AReleaseOutOfTurnAborts) {
    EXPECT_DEATH(
        {
            const SignalsHeld outer = hold_exit_signals();
            hold_exit_signals();
            release_held_signals(outer);
        },
        "");
}

} // namespace
