// The Windows program with its standard streams on pipes made inside Windows,
// as a Windows shell's redirections and pipes are: the same bytes, statuses
// and pictures as the other editions, the 512-byte buffer of a standard
// output that is no console, and the key wait on a pipe.
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "support/program_texts.h"
#include "support/temporary_folder.h"
#include "support/windows_child.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> pixels_of(const Screen& screen) {
    return {screen.pixels.begin(), screen.pixels.end()};
}

TEST(WindowsStreams, TheDialogueOnPipesGivesTheBytesStatusesAndPicturesOfEveryEdition) {
    struct Case {
        const char* input;
        std::vector<std::string> settings;
        std::string out;
        std::string err;
        int status;
        bool picture; // the snapshot is the picture of the input's bounds
    };
    const std::string no87 = "NO87=  text";
    const Case cases[] = {
        {"-2 1.5 -1.25 1.25\n", {}, prompt + example_echo, "", 0, true},
        {"-2 1.5 -1.25 1.25\n", {no87}, "text\r\n" + prompt + example_echo, "", 0, true},
        {"1 1 0 1\n", {}, prompt + illegal_data, "", 1, false},
        {"0 1 5 -5\n", {}, prompt + illegal_data, "", 1, false},
        {"-2 1.5 -1.25 1.25\n", {"MANDELVIEW_ADAPTER=ega"}, prompt + cannot_set_mode, "", 2, false},
        {"1 1 0 1\n", {"MANDELVIEW_ADAPTER=ega"}, prompt + illegal_data, "", 1, false},
        {"-1e200 1e200 -1 1\n", {}, prompt, overflow_report, 132, true},
        {"-1e200 1e200 -1 1\n", {no87}, "text\r\n" + prompt, overflow_report, 132, true},
        {"-1e400 1 -1 1\n", {}, prompt, invalid_report, 129, true},
        {"-1e400 1 -1 1\n", {"NO87="}, prompt, invalid_report, 129, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string snapshot = make_temporary_folder() + "\\shot.png";
        WindowsRun run;
        run.input = c.input;
        run.environment = c.settings;
        run.environment.push_back("MANDELVIEW_DISPLAY=offscreen");
        run.environment.push_back("MANDELVIEW_SNAPSHOT=" + snapshot);
        const WindowsResult result = run_windows_child(run);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
        const auto image = read_indexed_png(snapshot);
        EXPECT_EQ(image.has_value(), c.picture);
        if (image && c.status == 0) {
            EXPECT_EQ(image->indices, pixels_of(render_offscreen({-2, 1.5, -1.25, 1.25})));
        } else if (image) {
            EXPECT_TRUE(std::all_of(image->indices.begin(), image->indices.end(),
                                    [](std::uint8_t index) { return index == 0; }));
        }
    }
}

TEST(WindowsStreams, ThePipesKeyWaitEndsWithTheNextByteAndTheOutputWaitsInItsBuffer) {
    WindowsRun run;
    run.input = "-2 1.5 -1.25 1.25\n";
    run.environment = {"MANDELVIEW_DISPLAY=offscreen"};
    run.keep_input_open = true;
    run.key_after = 1500ms;
    const WindowsResult result = run_windows_child(run);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_GE(result.took, run.key_after) << "the wait ended before the key";
    // A pipe is no console: the prompt stays in the 512-byte buffer until the
    // program ends.
    EXPECT_EQ(result.out_before_key, "");
    EXPECT_EQ(result.out, prompt + example_echo);
}

TEST(WindowsStreams, OutputLongerThanTheBufferGoesOutInPiecesOf512Bytes) {
    WindowsRun run;
    run.input = "1 1 0 1\n";
    const std::string long_text(700, 'n');
    run.environment = {"NO87=" + long_text};
    run.keep_input_open = true;
    const WindowsResult result = run_windows_child(run);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, long_text + "\r\n" + prompt + illegal_data);
}

} // namespace
