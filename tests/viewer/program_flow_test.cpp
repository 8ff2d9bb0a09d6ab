// The built program, run as a user would run it with redirected streams.
#include "platform/display/display.h"
#include "platform/display/screen.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "support/program_texts.h"
#include "viewer/raster_scan.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a run leaves behind: its status and streams, and the path it was told to write the snapshot
// to, whether or not a file ever appeared there.
struct ViewerRun {
    ChildResult result;
    std::string snapshot_path;
    bool snapshot_exists() const {
        struct stat status {};
        return stat(snapshot_path.c_str(), &status) == 0;
    }
};

// Runs the program to its end with the input on its standard input and the settings in its
// environment. A test that names a display itself, or wants none, passes false for offscreen,
// since the offscreen entry is otherwise added after the settings.
ViewerRun run_viewer_process(const std::string& input, std::vector<std::string> settings,
                             bool offscreen = true) {
    ViewerRun run;
    run.snapshot_path = make_temporary_folder() + "/shot.png";
    ChildRun child;
    child.input = input;
    child.environment = std::move(settings);
    if (offscreen) {
        child.environment.push_back("MANDELVIEW_DISPLAY=offscreen");
    }
    child.environment.push_back("MANDELVIEW_SNAPSHOT=" + run.snapshot_path);
    run.result = run_child(MANDELVIEW_BINARY, child);
    return run;
}

// A missing or unreadable image gives an empty vector. That fails against a real picture, but two
// empty results are equal, so a comparison of two runs has to check the size as well.
std::vector<std::uint8_t> snapshot_indices(const ViewerRun& run) {
    const auto image = read_indexed_png(run.snapshot_path);
    return image ? image->indices : std::vector<std::uint8_t>{};
}

// The size, 320 x 200, is checked first because all_of is true of an empty range: without it a run
// that wrote no snapshot would count as black.
bool all_black(const std::vector<std::uint8_t>& indices) {
    return indices.size() == 64000 &&
           std::all_of(indices.begin(), indices.end(), [](std::uint8_t i) { return i == 0; });
}

// Copies the screen's pixels into the type snapshot_indices returns, so that the two compare
// directly, pixel by pixel in row order.
std::vector<std::uint8_t> pixels_of(const Screen& screen) {
    return {screen.pixels.begin(), screen.pixels.end()};
}

TEST(Process, ExampleRunsTheWholeRoad) {
    const ViewerRun run = run_viewer_process("-2 1.5 -1.25 1.25\n", {});
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.out, prompt + example_echo);
    EXPECT_EQ(run.result.err, "");
    const auto image = read_indexed_png(run.snapshot_path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->palette.size(), 256u);
    EXPECT_EQ(image->indices, pixels_of(render_offscreen({-2, 1.5, -1.25, 1.25})));
    // The expected picture above is rendered by the test itself, so a change in code it shares
    // with the program could move both alike. This fixed count of pixels left at 0 would still
    // notice it.
    EXPECT_EQ(std::count(image->indices.begin(), image->indices.end(), 0), 11131);
}

// The two adapters that have mode 13h draw the same picture; the others are
// refused (UserErrorsEndWithTheirMessageAndStatus).
TEST(Process, AVgaOrAnMcgaDrawsThePicture) {
    for (const char* adapter : {"vga", "mcga"}) {
        SCOPED_TRACE(adapter);
        const ViewerRun run = run_viewer_process("-2 1.5 -1.25 1.25\n",
                                                 {std::string("MANDELVIEW_ADAPTER=") + adapter});
        EXPECT_EQ(run.result.exit_status, 0);
        EXPECT_EQ(run.result.out, prompt + example_echo);
        EXPECT_EQ(run.result.err, "");
        EXPECT_EQ(snapshot_indices(run), pixels_of(render_offscreen({-2, 1.5, -1.25, 1.25})));
    }
}

TEST(Process, NumbersOnFourLinesReadLikeOneLine) {
    // The carriage return, the empty line, the spaces and the tab all count as separators, and
    // reading goes on over line ends until the four bounds are there.
    const ViewerRun run = run_viewer_process("-2\r\n1.5\n\n  -1.25\n\t1.25\n", {});
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.out, prompt + example_echo);
    EXPECT_EQ(snapshot_indices(run), pixels_of(render_offscreen({-2, 1.5, -1.25, 1.25})));
}

TEST(Process, UserErrorsEndWithTheirMessageAndStatus) {
    struct Case {
        const char* input;
        std::vector<std::string> settings;
        bool offscreen;
        std::string message;
        int status;
    };
    // The bounds are judged before the adapter: equal X bounds on an EGA give illegal_data and
    // status 1, not cannot_set_mode and 2. Equal bounds and reversed ones, such as Y from 5 to -5,
    // are refused alike.
    const Case cases[] = {
        {"1 1 0 1\n", {}, true, illegal_data, 1},
        {"0 1 5 -5\n", {}, true, illegal_data, 1},
        {"", {}, true, illegal_data, 1},      // no numbers: every bound is 0
        {"1 2\n", {}, true, illegal_data, 1}, // Y bounds both 0
        {"-2 1.5 -1.25 1.25\n", {"MANDELVIEW_ADAPTER=ega"}, true, cannot_set_mode, 2},
        {"1 1 0 1\n", {"MANDELVIEW_ADAPTER=ega"}, true, illegal_data, 1},
        {"-2 1.5 -1.25 1.25\n", {"MANDELVIEW_ADAPTER=hercules"}, true, cannot_set_mode, 2},
        {"-2 1.5 -1.25 1.25\n", {}, false, cannot_set_mode, 2}, // no display at all
    };
    for (const Case& c : cases) {
        const ViewerRun run = run_viewer_process(c.input, c.settings, c.offscreen);
        EXPECT_EQ(run.result.exit_status, c.status) << c.input;
        EXPECT_EQ(run.result.out, prompt + c.message) << c.input;
        EXPECT_EQ(run.result.err, "") << c.input;
        EXPECT_FALSE(run.snapshot_exists()) << "the display is untouched: " << c.input;
    }
}

// The left edge is x = -1e200, whose square, 1e400, is far beyond the largest double, about
// 1.8e308, so the first count traps. The echo of the input comes after the picture and is
// therefore missing from the output, while the snapshot is still written.
TEST(Process, OverflowAtTheFirstPixelLeavesABlackScreen) {
    const ViewerRun run = run_viewer_process("-1e200 1e200 -1 1\n", {});
    EXPECT_EQ(run.result.exit_status, 132);
    EXPECT_EQ(run.result.out, prompt);
    EXPECT_EQ(run.result.err, overflow_report);
    EXPECT_TRUE(all_black(snapshot_indices(run)));
}

TEST(Process, OverflowPartWayKeepsThePixelsDrawnBeforeIt) {
    // dx is about 3.1e154: column 0 lies near 0 and is drawn, column 1 lies
    // beyond the overflow threshold and its first pixel ends the run.
    const ViewerRun run = run_viewer_process("-2 1e157 -1 1\n", {});
    EXPECT_EQ(run.result.exit_status, 132);
    EXPECT_EQ(run.result.err, overflow_report);
    const auto indices = snapshot_indices(run);
    ASSERT_EQ(indices.size(), 64000u);

    using Fpu = DefaultArithmetic;
    using X = Fpu::Extended;
    // Repeats the scan's arithmetic in the program's default type, rounding to double with store
    // at each assignment. The counts are compared exactly, so the order of operations and the
    // places of rounding matter.
    const double dx = Fpu::store((X(1e157) - X(-2.0)) / X(320.0));
    const double dy = Fpu::store((X(1.0) - X(-1.0)) / X(200.0));
    // The scan starts one step before the bound and adds the step back. Here dx is 3.125e154, so
    // -2 - dx rounds to -dx and column 0 lands on x = 0, not on -2. Column 1 is then at 3.125e154,
    // whose square, about 9.8e308, overflows.
    const double x = Fpu::store(X(dx) + X(Fpu::store(X(-2.0) - X(dx))));
    // Y starts a step below its bound too: dy is 0.01, so y begins at -1.01 and the first pass of
    // the loop, for the bottom row 199, brings it to about -1.
    double y = Fpu::store(X(-1.0) - X(dy));
    int drawn = 0;
    for (int row = 199; row >= 0; --row) {
        y = Fpu::store(X(dy) + X(y));
        const int k = escape_count<Fpu>(x, y, 255);
        // A count of 255 is the limit, reached without escaping, and such a pixel stays 0.
        EXPECT_EQ(indices[row * 320], k < 255 ? k : 0) << "row " << row;
        drawn += k < 255;
    }
    // At least one row must have escaped, or a picture that was never drawn would satisfy the
    // comparison above.
    EXPECT_GT(drawn, 0);
    // The scan goes column by column, so a trap at the first pixel of column 1 leaves everything
    // to the right of column 0 untouched.
    for (int row = 0; row < 200; ++row) {
        for (int column = 1; column < 320; ++column) {
            ASSERT_EQ(indices[row * 320 + column], 0) << column << ", " << row;
        }
    }
}

// -1e400 is beyond the range of a double and becomes minus infinity, which still passes as a lower
// bound. The step is then infinite as well, and stepping back from the bound and forward again
// asks for infinity minus infinity, an invalid operation rather than an overflow.
TEST(Process, AnInfiniteBoundIsAnInvalidOperationBeforeAnyPixel) {
    const ViewerRun run = run_viewer_process("-1e400 1 -1 1\n", {});
    EXPECT_EQ(run.result.exit_status, 129);
    EXPECT_EQ(run.result.out, prompt);
    EXPECT_EQ(run.result.err, invalid_report);
    EXPECT_TRUE(all_black(snapshot_indices(run)));
}

// With standard output on a pipe, the text of NO87 and the prompt are still in the program's
// buffer when the trap comes. They would be lost if the trap ended the process without writing the
// buffer out.
TEST(Process, TheTrapWritesPendingOutputFirst) {
    const ViewerRun run = run_viewer_process("-1e200 1e200 -1 1\n", {"NO87=before"});
    EXPECT_EQ(run.result.exit_status, 132);
    EXPECT_EQ(run.result.out, "before\r\n" + prompt);
}

TEST(Process, No87DrawsTheSamePicturesAndTrapsTheSameWay) {
    // The software arithmetic against the default one of this build, through
    // the whole program: output, report, status and the picture as it stood,
    // for a complete picture, an overflow part-way and at the first pixel, an
    // overflow of the very first x and an infinite bound.
    const char* inputs[] = {
        "-2 1.5 -1.25 1.25\n",
        "-0.7454 -0.7452 0.1130 0.1132\n",
        "-2 1e157 -1 1\n",
        "-1e200 1e200 -1 1\n",
        "-1.7976931348623157e308 1.7976931348623157e308 -1 1\n",
        "-1 1 -1e400 1\n",
        "1.3e154 1.4e154 -1e-300 1e-300\n",
    };
    // In the fifth input the step is about 1.12e306, so the left bound less one step is about
    // -1.809e308, past the largest double of about 1.798e308. The last input starts below the
    // overflow threshold for x, about 1.3408e154, and crosses it near column 130.
    for (const char* input : inputs) {
        const ViewerRun hardware = run_viewer_process(input, {});
        const ViewerRun software = run_viewer_process(input, {"NO87="});
        EXPECT_EQ(software.result.exit_status, hardware.result.exit_status) << input;
        EXPECT_EQ(software.result.out, hardware.result.out) << input;
        EXPECT_EQ(software.result.err, hardware.result.err) << input;
        const auto pixels = snapshot_indices(hardware);
        // Checked on its own because two runs without a snapshot would compare as equal.
        EXPECT_EQ(pixels.size(), 64000u) << input;
        EXPECT_EQ(snapshot_indices(software), pixels) << input;
    }
}

TEST(Process, EchoesFollowTheNumberRules) {
    struct Case {
        const char* input;
        std::string echo;
    };
    // 1e-400 is too small for a double and reads as 0, and -0 is echoed without its sign. A tiny
    // negative bound keeps the sign even when its six decimals are all zero. A fifth number is
    // ignored.
    const Case cases[] = {
        {"1e-400 1 -1 1\n", " Input values:    0.000000   1.000000  -1.000000   1.000000 \r\n"},
        {"-0 1 -1 1\n", " Input values:    0.000000   1.000000  -1.000000   1.000000 \r\n"},
        {"1 2 3 4 5\n", " Input values:    1.000000   2.000000   3.000000   4.000000 \r\n"},
        {"-0.0000001 1 -1 1", " Input values:   -0.000000   1.000000  -1.000000   1.000000 \r\n"},
        {"-0.0000005 1 -1 1", " Input values:   -0.000001   1.000000  -1.000000   1.000000 \r\n"},
        // A bound that gets no number holds 0, which here still makes a rectangle.
        {"0 1 -1", " Input values:    0.000000   1.000000  -1.000000   0.000000 \r\n"},
    };
    for (const Case& c : cases) {
        const ViewerRun run = run_viewer_process(c.input, {});
        EXPECT_EQ(run.result.exit_status, 0) << c.input;
        EXPECT_EQ(run.result.out, prompt + c.echo) << c.input;
    }
}

// With x near 1.2e10 the square is about 1.5e20, far over 4, so each point escapes at the first
// iteration and the whole picture has colour 1.
TEST(Process, ElevenDigitBoundsDrawOneColour) {
    const ViewerRun run = run_viewer_process("12345678901.123456 12345678902.123456 -1 1\n", {});
    EXPECT_EQ(run.result.exit_status, 0);
    // The echo holds 16 significant digits: 12345678901.123456 has 17, so it is rounded to
    // 12345678901.12346 and a zero fills the sixth decimal.
    EXPECT_EQ(run.result.out,
              prompt + " Input values:  12345678901.123460 12345678902.123460  -1.000000   "
                       "1.000000 \r\n");
    const auto indices = snapshot_indices(run);
    EXPECT_EQ(indices, std::vector<std::uint8_t>(64000, 1));
}

TEST(Process, No87TextIsPrintedBeforeThePrompt) {
    struct Case {
        std::string entry;
        std::string before_prompt;
    };
    // Leading spaces are dropped, and a value with nothing else in it prints no line at all, not
    // an empty one. The percent sign must come out as it is, which it would not if the text were
    // used as a printf format.
    const Case cases[] = {
        {"NO87=text", "text\r\n"}, {"NO87=  padded", "padded\r\n"}, {"NO87=", ""},
        {"NO87=   ", ""},          {"NO87=100%", "100%\r\n"},
    };
    for (const Case& c : cases) {
        const ViewerRun run = run_viewer_process("-2 1.5 -1.25 1.25\n", {c.entry});
        EXPECT_EQ(run.result.exit_status, 0) << c.entry;
        EXPECT_EQ(run.result.out, c.before_prompt + prompt + example_echo) << c.entry;
    }
}

// A build may leave the window or the terminal display out: naming one then
// ends the run before the prompt, and without a setting the run goes on
// without a display, as on a machine without a VGA.
TEST(Process, ADisplayTheBuildLeavesOutIsRefused) {
    struct Case {
        const char* name;
        bool built;
    };
    // Displays that are built in are skipped, so in a build with both of them this loop checks
    // nothing.
    for (const Case& c :
         {Case{"window", MANDELVIEW_WINDOW != 0}, Case{"terminal", MANDELVIEW_TERMINAL != 0}}) {
        if (c.built) {
            continue;
        }
        const ViewerRun run = run_viewer_process(
            "-2 1.5 -1.25 1.25\n", {std::string("MANDELVIEW_DISPLAY=") + c.name}, false);
        EXPECT_EQ(run.result.exit_status, 2) << c.name;
        EXPECT_EQ(run.result.out, "") << c.name;
        EXPECT_NE(run.result.err.find(std::string("\"") + c.name +
                                      "\" names a display this build leaves out"),
                  std::string::npos)
            << run.result.err;
    }
    // DISPLAY names an X server here, yet with no window display built it must not count as a
    // display: the run gets as far as the prompt and then refuses the mode.
    if (!MANDELVIEW_WINDOW && !MANDELVIEW_TERMINAL) {
        const ViewerRun run = run_viewer_process("-2 1.5 -1.25 1.25\n", {"DISPLAY=:0"}, false);
        EXPECT_EQ(run.result.exit_status, 2);
        EXPECT_EQ(run.result.out, prompt + cannot_set_mode);
    }
}

TEST(Process, AnUnknownSettingEndsBeforeThePrompt) {
    // The offscreen entry is left out so that the unknown value is the one MANDELVIEW_DISPLAY
    // entry the run is given.
    const ViewerRun display =
        run_viewer_process("-2 1.5 -1.25 1.25\n", {"MANDELVIEW_DISPLAY=vr"}, false);
    EXPECT_EQ(display.result.exit_status, 2);
    EXPECT_EQ(display.result.out, "");
    // The accepted values are the displays this build has.
    const std::string built = std::string(MANDELVIEW_WINDOW ? "window, " : "") +
                              (MANDELVIEW_TERMINAL ? "terminal, " : "") + "offscreen";
    EXPECT_EQ(display.result.err,
              "mandelview: unknown MANDELVIEW_DISPLAY value \"vr\"; accepted values: " + built +
                  "\n");
    const ViewerRun adapter =
        run_viewer_process("-2 1.5 -1.25 1.25\n", {"MANDELVIEW_ADAPTER=svga"});
    EXPECT_EQ(adapter.result.exit_status, 2);
    EXPECT_EQ(adapter.result.out, "");
    EXPECT_NE(adapter.result.err.find("MANDELVIEW_ADAPTER"), std::string::npos);
    EXPECT_NE(adapter.result.err.find("vga, mcga, ega, cga, mono, hercules"), std::string::npos);
    const ViewerRun graphics =
        run_viewer_process("-2 1.5 -1.25 1.25\n", {"MANDELVIEW_TERMINAL_GRAPHICS=pixels"});
    EXPECT_EQ(graphics.result.exit_status, 2);
    EXPECT_EQ(graphics.result.out, "");
    EXPECT_EQ(graphics.result.err, "mandelview: unknown MANDELVIEW_TERMINAL_GRAPHICS value "
                                   "\"pixels\"; accepted values: kitty, sixel, cells\n");
    // 0 is the value just below the accepted range.
    const ViewerRun threads = run_viewer_process("-2 1.5 -1.25 1.25\n", {"MANDELVIEW_THREADS=0"});
    EXPECT_EQ(threads.result.exit_status, 2);
    EXPECT_EQ(threads.result.out, "");
    EXPECT_EQ(threads.result.err, "mandelview: unknown MANDELVIEW_THREADS value \"0\"; accepted "
                                  "values: a whole number from 1 to 1024\n");
}

TEST(Process, ASnapshotThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    // Set up by hand because run_viewer_process picks a snapshot path of its own in a temporary
    // folder.
    ChildRun child;
    child.input = "-2 1.5 -1.25 1.25\n";
    child.environment = {"MANDELVIEW_DISPLAY=offscreen",
                         "MANDELVIEW_SNAPSHOT=/nonexistent-folder/shot.png"};
    const ChildResult result = run_child(MANDELVIEW_BINARY, child);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, prompt + example_echo);
    // One newline means one line of report; of its wording, just the path is checked.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find("/nonexistent-folder/shot.png"), std::string::npos);
}

// The test has to look at the output while the program is still waiting, but run_child hands over
// its result after the run. So the pipes and the child are made here.
TEST(Process, RedirectedOutputArrivesOnlyAtTheEnd) {
    // stdout is a pipe, not a character device: the prompt waits in the
    // 512-byte buffer while the program waits for its input.
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        // The originals are closed once duplicated. If the child kept input[1], its own standard
        // input would still have a writer and could never reach its end.
        for (int fd : {input[0], input[1], output[0], output[1]}) {
            close(fd);
        }
        char* argv[] = {const_cast<char*>(MANDELVIEW_BINARY), nullptr};
        char* envp[] = {const_cast<char*>("MANDELVIEW_DISPLAY=offscreen"), nullptr};
        execve(MANDELVIEW_BINARY, argv, envp);
        // Reached just when execve fails. _exit leaves without running the exit handlers or
        // flushing the stream buffers copied from the test process.
        _exit(127);
    }
    // The parent gives up the child's ends. With output[1] still open here, the reading loop below
    // would never see the end of the output.
    close(input[0]);
    close(output[1]);
    pollfd early{output[0], POLLIN, 0};
    // A result of 0 means that 300 ms passed with nothing to read. A child that had already ended
    // would fail this as well, because poll also reports a pipe whose writer has gone.
    EXPECT_EQ(poll(&early, 1, 300), 0) << "nothing is written before the input is read";

    const std::string numbers = "-2 1.5 -1.25 1.25\n";
    ASSERT_EQ(write(input[1], numbers.data(), numbers.size()),
              static_cast<ssize_t>(numbers.size()));
    close(input[1]);
    std::string out;
    char bytes[1024];
    // Reads until the child's end of the pipe is closed, and before waitpid: a child blocked on a
    // full pipe would never end.
    for (ssize_t got; (got = read(output[0], bytes, sizeof bytes)) > 0;) {
        out.append(bytes, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out, prompt + example_echo);
}

// The claimed VGA passes the check that ends the same input with cannot_set_mode and status 2 when
// no adapter is named. The run then goes through to the echo and status 0, and with no display
// there is no snapshot.
TEST(Process, ARefusedSwitchStillWaitsRestoresAndEchoes) {
    // The adapter claims VGA, but there is no display to switch.
    const ViewerRun run =
        run_viewer_process("-2 1.5 -1.25 1.25\n", {"MANDELVIEW_ADAPTER=vga"}, false);
    EXPECT_EQ(run.result.exit_status, 0);
    EXPECT_EQ(run.result.out, prompt + example_echo);
    EXPECT_FALSE(run.snapshot_exists());
}

} // namespace
