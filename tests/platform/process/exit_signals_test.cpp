// The built program and the signals that end it while the picture is up: one
// during the drawing is acted on at once, whatever the view and on either
// arithmetic path, not once the drawing is over.
#include "support/child_process.h"
#include "support/piped_child.h"
#include "support/png_reader.h"

#include <algorithm>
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
    // A hang guard only: every judgement is by what the program has done.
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
    // processor the drawing is over in a few milliseconds of the wall clock,
    // too soon for a signal to be timed within it from outside.)
    const char* const thread_counts[] = {"1", "2"};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
    for (const Path& path : paths) {
        for (const char* threads : thread_counts) {
            SCOPED_TRACE(std::string(path.name) + ", threads " + threads);
            // The processor time of the whole picture, and of the start alone
            // (the same run with bounds it refuses at once): the drawing's is
            // the difference. The times are what the program did, not when:
            // a busy machine stretches the wall clock, not the work.
            const auto whole =
                least_cpu_time(MANDELVIEW_BINARY, all_inside_run(path.software, threads, ""), 0);
            PipedRun refused = all_inside_run(path.software, threads, "");
            refused.input = {{"1 0 0 1\n"}};
            const auto start = least_cpu_time(MANDELVIEW_BINARY, refused, 1);
            ASSERT_TRUE(whole && start) << "the undisturbed runs did not end as they should";
            const auto drawing = *whole - *start;
            ASSERT_GT(drawing, std::chrono::milliseconds(5)) << "the drawing is too quick to time";
            // The program's processor time from a signal sent at the given
            // share of the drawing's work, whatever the machine's load.
            const auto after_signal_at = [&](int share_in_20ths, int sig) {
                const std::string snapshot = make_temporary_folder() + "/shot.png";
                PipedRun run = all_inside_run(path.software, threads, snapshot);
                run.signals = {
                    {*start + drawing * share_in_20ths / 20, sig, SignalClock::processor}};
                const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
                EXPECT_FALSE(result.timed_out);
                EXPECT_EQ(result.cpu_time_at_signals.size(), 1u);
                EXPECT_EQ(result.child.killed_by, sig);
                // The way out was the whole one: the picture so far was saved.
                const auto image = read_indexed_png(snapshot);
                EXPECT_TRUE(image && image->indices.size() == 64000u);
                return result.cpu_time_at_signals.empty()
                           ? drawing
                           : result.cpu_time - result.cpu_time_at_signals.front();
            };
            // The way out itself (the snapshot written, the threads ended),
            // from a signal a fifth into the drawing, surely past the switch
            // to the picture: the least of three.
            auto way_out = after_signal_at(4, SIGINT);
            for (int run = 0; run < 2; ++run) {
                way_out = std::min(way_out, after_signal_at(4, SIGINT));
            }
            for (int sig : signals) {
                SCOPED_TRACE(sig);
                // Sent once the program has done two fifths of the drawing's
                // work. Acted on at once: from the signal on, the program did
                // the way out and a small part of what the drawing's other
                // three fifths would have cost.
                const auto after_signal = after_signal_at(8, sig);
                EXPECT_LT(after_signal, way_out + drawing / 4)
                    << "the drawing took " << drawing.count() << " us of processor time, the way "
                    << "out alone " << way_out.count() << " us";
            }
        }
    }
}

} // namespace
