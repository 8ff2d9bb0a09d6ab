// The exit steps: what each part registers runs on the way out, last-
// registered first, once, and around a stop in the order the terminal needs.
#include "platform/process/at_exit.h"
#include "platform/process/process.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

std::string log_of_steps;

void record(const char* what) {
    log_of_steps += what;
}

const ExitSteps first = {
    .at_exit = [] { record("exit1 "); },
    .in_signal_handler = [] { record("signal1 "); },
    .before_stop = [] { record("stop1 "); },
    .after_continue = [] { record("continue1 "); },
};
const ExitSteps second = {
    .at_exit = [] { record("exit2 "); },
    .before_stop = [] { record("stop2 "); },
    .after_continue = [] { record("continue2 "); },
};
const ExitSteps third = {
    .at_exit = [] { record("exit3 "); },
    .in_signal_handler = [] { record("signal3 "); },
    .before_stop_in_signal_handler = [] { record("handler-stop3 "); },
};

class ExitStepsTest : public testing::Test {
  protected:
    void SetUp() override {
        run_exit_steps(); // whatever an earlier test left
        log_of_steps.clear();
    }
};

TEST_F(ExitStepsTest, RunLastRegisteredFirstAndOnlyOnce) {
    register_exit_steps(first);
    register_exit_steps(second);
    register_exit_steps(third);
    register_exit_steps(second); // already there: it keeps its place
    run_exit_steps();
    EXPECT_EQ(log_of_steps, "exit3 exit2 exit1 ");
    run_exit_steps();
    EXPECT_EQ(log_of_steps, "exit3 exit2 exit1 ");
}

TEST_F(ExitStepsTest, WithdrawnStepsDoNotRun) {
    register_exit_steps(first);
    register_exit_steps(second);
    register_exit_steps(third);
    withdraw_exit_steps(second);
    withdraw_exit_steps(second);
    run_exit_steps();
    EXPECT_EQ(log_of_steps, "exit3 exit1 ");
}

TEST_F(ExitStepsTest, AStopUndoesNewestFirstAndTheContinueRedoesOldestFirst) {
    register_exit_steps(first);
    register_exit_steps(second);
    register_exit_steps(third);
    run_stop_steps();
    run_continue_steps();
    run_signal_handler_steps();
    EXPECT_EQ(log_of_steps, "stop2 stop1 continue1 continue2 signal3 signal1 ");
    // A stop from a handler runs only what is meant for it: a step for the
    // way out (removing a file) must not run when the process goes on.
    log_of_steps.clear();
    run_signal_handler_stop_steps();
    EXPECT_EQ(log_of_steps, "handler-stop3 ");
    // None of these withdraws anything: the way out still has all three.
    log_of_steps.clear();
    run_exit_steps();
    EXPECT_EQ(log_of_steps, "exit3 exit2 exit1 ");
}

// A step that ends the process itself (a trap while the picture is left)
// comes back into the registry, which must not run it, or anything before
// it, twice.
const ExitSteps reentering = {
    .at_exit =
        [] {
            record("reentering ");
            run_exit_steps();
        },
};

TEST_F(ExitStepsTest, AStepThatEndsTheProcessAgainDoesNotRunStepsTwice) {
    register_exit_steps(first);
    register_exit_steps(reentering);
    run_exit_steps();
    EXPECT_EQ(log_of_steps, "reentering exit1 ");
}

// A fault or a second signal in the middle of a step's way out acts from its
// handler, which must still find that step: the steps already finished are
// gone, the one running and those before it are there, newest first.
const ExitSteps interrupted = {
    .at_exit =
        [] {
            record("exit-interrupted ");
            run_signal_handler_steps();
        },
    .in_signal_handler = [] { record("signal-interrupted "); },
};

TEST_F(ExitStepsTest, AStepBeingRunStaysInSightOfTheSignalHandlerUntilItHasFinished) {
    register_exit_steps(first);
    register_exit_steps(interrupted);
    register_exit_steps(third);
    run_exit_steps();
    EXPECT_EQ(log_of_steps, "exit3 exit-interrupted signal-interrupted signal1 exit1 ");
    log_of_steps.clear();
    run_signal_handler_steps();
    EXPECT_EQ(log_of_steps, "") << "every step withdrawn once it has run";
}

void write_to_stderr(std::string_view text) {
    ASSERT_EQ(write(STDERR_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// end_process runs the steps before its report and the report before the
// buffered standard output, whose bytes all arrive.
TEST(EndProcess, StepsThenTheReportThenStandardOutput) {
    const ForkedResult ended = run_forked([] {
        static const ExitSteps older = {.at_exit = [] { write_to_stderr("older "); }};
        static const ExitSteps newer = {.at_exit = [] { write_to_stderr("newer "); }};
        register_exit_steps(older);
        register_exit_steps(newer);
        end_process(7, "the report");
    });
    EXPECT_EQ(ended.exit_status, 7);
    EXPECT_EQ(ended.err, "newer older the report");
}

} // namespace
