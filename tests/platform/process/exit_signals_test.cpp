// The built program and the signals that end it while the picture is up: one
// during the drawing is acted on at once, whatever the view and on either
// arithmetic path, not once the drawing is over.
#include "support/child_process.h"
#include "support/piped_child.h"
#include "support/png_reader.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

// Every point inside the set: 255 iterations each and not one pixel plotted,
// so nothing but the drawing's own points can notice a signal.
const std::string all_inside_input = "-0.1 0.1 -0.1 0.1\n";

PipedRun all_inside_run(bool software, const std::string& threads, const std::string& snapshot) {
    PipedRun run;
    run.input = {{all_inside_input}};
    run.environment = {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot};
    if (!threads.empty()) {
        run.environment.push_back("MANDELVIEW_THREADS=" + threads);
    }
    if (software) {
        run.environment.push_back("NO87=");
    }
    run.timeout = 60s;
    return run;
}

TEST(ExitSignals, ASignalDuringTheDrawingOfAViewInsideTheSetActsAtOnce) {
    struct Path {
        const char* name;
        bool software;
    };
    const Path paths[] = {{"the coprocessor", false}, {"the software arithmetic (NO87)", true}};
    // One thread, and two: the scan's own and a worker that computes ahead of
    // it, which the signal must not wait for either. (With a thread per
    // processor the drawing is over too soon to time a signal within it.)
    const char* const thread_counts[] = {"1", "2"};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
    for (const Path& path : paths) {
        for (const char* threads : thread_counts) {
            SCOPED_TRACE(std::string(path.name) + ", threads " + threads);
            // What the whole picture costs, undisturbed.
            const PipedResult whole =
                run_piped_child(MANDELVIEW_BINARY, all_inside_run(path.software, threads, ""));
            ASSERT_EQ(whole.child.exit_status, 0);
            // What the start costs: the same run with bounds it refuses at once.
            PipedRun refused = all_inside_run(path.software, threads, "");
            refused.input = {{"1 0 0 1\n"}};
            const PipedResult start = run_piped_child(MANDELVIEW_BINARY, refused);
            ASSERT_EQ(start.child.exit_status, 1);
            // The signal half-way into the drawing, however fast the path and
            // however slow the start on this machine and build (with two
            // threads the drawing is short, and a start slowed by a busy
            // machine must not take a quarter of it).
            const auto when = start.took + (whole.took - start.took) / 2;
            for (int sig : signals) {
                SCOPED_TRACE(sig);
                const std::string snapshot = make_temporary_folder() + "/shot.png";
                PipedRun run = all_inside_run(path.software, threads, snapshot);
                run.signals = {{when, sig}};
                const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
                ASSERT_FALSE(result.timed_out);
                EXPECT_EQ(result.child.killed_by, sig);
                // The way out was the whole one: the picture so far was saved.
                const auto image = read_indexed_png(snapshot);
                EXPECT_TRUE(image && image->indices.size() == 64000u);
                // Acted on long before the drawing would have ended: the run
                // cost well under the whole picture's work, and it ended well
                // within a second of the signal however busy the machine.
                EXPECT_LT(result.cpu_time, whole.cpu_time * 3 / 4)
                    << "the whole picture took " << whole.cpu_time.count() << " us";
                EXPECT_LT(result.took, when + 1s);
            }
        }
    }
}

} // namespace
