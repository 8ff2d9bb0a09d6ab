// The Windows program and the console's Ctrl+Break, sent to its process
// group: during the drawing it is acted on at once, the picture so far saved,
// and the program ends with the interrupt's status, 130; at the prompt it
// ends the program at once with the same status.
#include "support/png_reader.h"
#include "support/temporary_folder.h"
#include "support/windows_child.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

// Every point inside the set, on the software path with one thread: a
// drawing long enough to interrupt, and nothing plotted to notice it by.
WindowsRun all_inside_run(const std::string& snapshot) {
    WindowsRun run;
    run.input = "-0.1 0.1 -0.1 0.1\n";
    run.environment = {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot, "NO87=",
                       "MANDELVIEW_THREADS=1"};
    return run;
}

TEST(WindowsExitSignals, CtrlBreakDuringTheDrawingEndsItAtOnceWithThePictureSaved) {
    const WindowsResult whole = run_windows_child(all_inside_run(""));
    ASSERT_EQ(whole.exit_status, 0);
    WindowsRun refused = all_inside_run("");
    refused.input = "1 0 0 1\n";
    const WindowsResult start = run_windows_child(refused);
    ASSERT_EQ(start.exit_status, 1);

    const std::string snapshot = make_temporary_folder() + "\\shot.png";
    WindowsRun run = all_inside_run(snapshot);
    run.break_after = start.took + (whole.took - start.took) / 2;
    const WindowsResult result = run_windows_child(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 130);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(is_snapshot(snapshot)) << "the way out was the whole one";
    EXPECT_LT(result.cpu_time, whole.cpu_time * 3 / 4)
        << "the whole picture took " << whole.cpu_time.count() << " us";
    EXPECT_LT(result.took, run.break_after + 1s);
}

TEST(WindowsExitSignals, CtrlBreakAtThePromptEndsTheProgramWithTheSameStatus) {
    WindowsRun run;
    run.keep_input_open = true;
    run.break_after = 1000ms;
    run.environment = {"MANDELVIEW_DISPLAY=offscreen"};
    const WindowsResult result = run_windows_child(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 130);
    // As a signal ends the program elsewhere: what waited in the buffer is
    // lost.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

} // namespace
