// The built program fed whatever may arrive on standard input: streams far
// longer than any bounds, streams that never end, bytes that are no text at
// all, and numbers cut off or stretched. Each run must end by itself, with the
// status the reading rules lead to, and without its memory growing with the
// input.
#include "support/piped_child.h"
#include "support/program_texts.h"

#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t megabyte = 1024 * 1024;
// Far below anything that holds a stream of this size: the reader keeps one
// small buffer, whatever it is fed.
[[maybe_unused]] constexpr long memory_limit_kb = 16 * 1024;

PipedResult run_fed(std::vector<InputPiece> input, InputFrom from = InputFrom::pipe) {
    PipedRun run;
    run.input = std::move(input);
    run.input_from = from;
    run.environment = {"MANDELVIEW_DISPLAY=offscreen"};
    return run_piped_child(MANDELVIEW_BINARY, run);
}

// What every run must show, whatever its input: it ended by itself, with a
// status, and its memory stayed small.
void expect_bounded_end(const PipedResult& run) {
    EXPECT_FALSE(run.timed_out) << "the program did not end by itself";
    EXPECT_EQ(run.child.killed_by, 0) << "ended by signal " << run.child.killed_by;
    EXPECT_GT(run.peak_rss_kb, 0);
#if !defined(MANDELVIEW_SANITIZED) && !defined(MANDELVIEW_EMULATED)
    // Under the sanitizers the program's own memory is lost among their shadow
    // memory and the test process's quarantine, which the child's peak also
    // counts from before it starts the program; under an emulator, among the
    // emulator's own.
    EXPECT_LT(run.peak_rss_kb, memory_limit_kb);
#endif
}

// "%10.6f" of a whole number with these leading digits and zeros after them.
std::string fixed_text(const std::string& digits, int zeros) {
    return digits + std::string(static_cast<std::size_t>(zeros), '0') + ".000000";
}

TEST(HostileInput, HundredMegabytesOfDigitsAreReadAsFourNumbersOfSixtyFourCharacters) {
    // With a period of nine, the four numbers begin with 0, 1, 2 and 3: legal
    // bounds, all far outside the set, so every point escapes at once.
    const PipedResult run = run_fed({{"012345678", 100 * megabyte}});
    expect_bounded_end(run);
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.child.out, prompt + " Input values:  " + fixed_text("1234567801234568", 47) +
                                 " " + fixed_text("1234567801234568", 48) + " " +
                                 fixed_text("2345678012345678", 48) + " " +
                                 fixed_text("3456780123456780", 48) + " \r\n");
    EXPECT_EQ(run.child.err, "");
    EXPECT_LT(run.bytes_fed, 100 * megabyte) << "the rest of the stream is never read";
    std::printf("100 MB of digits: peak resident memory %ld kB, ended after %lld ms\n",
                run.peak_rss_kb, static_cast<long long>(run.took.count()));
    RecordProperty("peak_rss_kb", static_cast<int>(run.peak_rss_kb));
}

TEST(HostileInput, HundredMegabytesOfWhiteSpaceAreAllSkipped) {
    // Unlike digits, white space before a number is read to its end.
    const PipedResult run = run_fed({{" \t\r\n\v\f", 100 * megabyte}, {"-2 1.5 -1.25 1.25\n"}});
    expect_bounded_end(run);
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.child.out, prompt + example_echo);
    EXPECT_EQ(run.bytes_fed, 100 * megabyte + 18);
    std::printf("100 MB of white space: peak resident memory %ld kB, ended after %lld ms\n",
                run.peak_rss_kb, static_cast<long long>(run.took.count()));
    RecordProperty("peak_rss_kb", static_cast<int>(run.peak_rss_kb));
}

TEST(HostileInput, NothingIsReadBeyondOneBufferAfterTheFourthNumber) {
    const PipedResult run = run_fed({{"-2 1.5 -1.25 1.25 ", 0}, {"7", megabyte}}, InputFrom::file);
    expect_bounded_end(run);
    EXPECT_EQ(run.child.exit_status, 0);
    EXPECT_EQ(run.child.out, prompt + example_echo);
    // The four numbers lie in the first buffer's fill: exactly one buffer of
    // 512 bytes is taken from the file, and the key wait takes nothing more.
    EXPECT_EQ(run.bytes_read, 512u);
}

TEST(HostileInput, StreamsThatNeverEndStopBeingReadAfterFourNumbers) {
    struct Case {
        const char* name;
        std::string repeated;
        int status;
        std::string out;
    };
    const Case cases[] = {
        // As from `yes 1`: four equal bounds.
        {"yes 1", "1\n", 1, prompt + illegal_data},
        // The waiting rest of the stream ends the key wait at once.
        {"the example for ever", "-2 1.5 -1.25 1.25\n", 0, prompt + example_echo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipedResult run = run_fed({{c.repeated, InputPiece::endless}});
        expect_bounded_end(run);
        EXPECT_EQ(run.child.exit_status, c.status);
        EXPECT_EQ(run.child.out, c.out);
        EXPECT_EQ(run.child.err, "");
    }
}

TEST(HostileInput, NulBytesEndTheNumbers) {
    struct Case {
        const char* name;
        std::vector<InputPiece> input;
        int status;
        std::string out;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        // A NUL cannot start a number: no bound gets one, and all stay 0.
        {"only NULs", {{nul, 10 * megabyte}}, 1, prompt + illegal_data},
        // A NUL ends 1.5, and the conversion after it fails.
        {"a NUL among the numbers", {{"-2 1.5" + nul + " -1.25 1.25\n"}}, 1, prompt + illegal_data},
        {"NULs after the fourth number",
         {{"-2 1.5 -1.25 1.25"}, {nul, 10 * megabyte}},
         0,
         prompt + example_echo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipedResult run = run_fed(c.input);
        expect_bounded_end(run);
        EXPECT_EQ(run.child.exit_status, c.status);
        EXPECT_EQ(run.child.out, c.out);
        EXPECT_EQ(run.child.err, "");
    }
}

// Random bytes from alphabet, or any bytes when it is empty.
std::string noise(unsigned seed, std::size_t size, const std::string& alphabet) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> pick(
        0, alphabet.empty() ? 255 : static_cast<int>(alphabet.size()) - 1);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        const int drawn = pick(generator);
        byte =
            alphabet.empty() ? static_cast<char>(drawn) : alphabet[static_cast<std::size_t>(drawn)];
    }
    return bytes;
}

TEST(HostileInput, NoiseEndsWithOneOfTheProgramsStatuses) {
    struct Case {
        const char* name;
        std::string alphabet; // empty: any byte
        unsigned seeds;
    };
    // Bytes that make numbers, signs, points, exponents, white space, carriage
    // returns and Ctrl-Z in every mix, digits the most often.
    const Case cases[] = {
        {"binary noise", "", 8},
        {"number noise", "0123456789012345678901234567890123456789   \t\n\r--+..eE\x1a", 32},
    };
    for (const Case& c : cases) {
        std::set<int> statuses;
        for (unsigned seed = 1; seed <= c.seeds; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            const PipedResult run = run_fed({{noise(seed, 64 * 1024, c.alphabet), 4 * megabyte}});
            expect_bounded_end(run);
            const int status = run.child.exit_status;
            EXPECT_TRUE(status == 0 || status == 1 || status == 129 || status == 132) << status;
            EXPECT_TRUE(run.child.out.starts_with(prompt)) << run.child.out;
            EXPECT_EQ(run.child.err.empty(), status < 129) << run.child.err;
            statuses.insert(status);
        }
        if (!c.alphabet.empty()) {
            EXPECT_GE(statuses.size(), 2u) << c.name << " should reach the drawing now and then";
        }
    }
}

TEST(HostileInput, TenThousandExponentDigitsSaturateWithinTheSixtyFourCharacters) {
    const std::string nines(10'000, '9');
    struct Case {
        const char* name;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // An infinite Max Y passes the check and fails at the first row step.
        {"a huge exponent", "-2 1.5 -1.25 1e" + nines + "\n", 129, prompt, invalid_report},
        // A vanishing Max Y reads as 0; the digits beyond the 64th stay unread.
        {"a huge negative exponent", "0 1 -1 1e-" + nines + "\n", 0,
         prompt + " Input values:    0.000000   1.000000  -1.000000   0.000000 \r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipedResult run = run_fed({{c.input}});
        expect_bounded_end(run);
        EXPECT_EQ(run.child.exit_status, c.status);
        EXPECT_EQ(run.child.out, c.out);
        EXPECT_EQ(run.child.err, c.err);
    }
}

TEST(HostileInput, InputThatStopsInTheMiddleOfANumber) {
    const auto echo_with_max_y = [](const char* max_y) {
        return prompt + " Input values:   -2.000000   1.500000  -1.250000 " + max_y + " \r\n";
    };
    struct Case {
        const char* name;
        std::vector<InputPiece> input;
        std::string out;
    };
    const Case cases[] = {
        {"after the point", {{"-2 1.5 -1.25 1."}}, echo_with_max_y("  1.000000")},
        {"after the exponent letter", {{"-2 1.5 -1.25 1.2e"}}, echo_with_max_y("  1.200000")},
        {"after the exponent's sign", {{"-2 1.5 -1.25 1.2e-"}}, echo_with_max_y("  1.200000")},
        // A lone sign is consumed without a value: Max Y keeps its 0.
        {"after a sign", {{"-2 1.5 -1.25 -"}}, echo_with_max_y("  0.000000")},
        // The stream pauses in the middle of a number and goes on later.
        {"a pause inside a number",
         {{"-2 1.5 -1.25 1.2", 0, 200ms}, {"5\n"}},
         prompt + example_echo},
        {"a pause between CR and LF",
         {{"-2 1.5 -1.25 1.25\r", 0, 200ms}, {"\n"}},
         prompt + example_echo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PipedResult run = run_fed(c.input);
        expect_bounded_end(run);
        EXPECT_EQ(run.child.exit_status, 0);
        EXPECT_EQ(run.child.out, c.out);
        EXPECT_EQ(run.child.err, "");
    }
}

TEST(HostileInput, InputLeftNonBlockingIsWaitedFor) {
    // Nothing to read at first: the reader waits, as on a blocking descriptor,
    // instead of taking the empty pipe for the end of the input.
    PipedRun run;
    run.input = {{"", 0, 300ms}, {"-2 1.5 ", 0, 100ms}, {"-1.25 1.25\n"}};
    run.input_non_blocking = true;
    run.environment = {"MANDELVIEW_DISPLAY=offscreen"};
    const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
    expect_bounded_end(result);
    EXPECT_EQ(result.child.exit_status, 0);
    EXPECT_EQ(result.child.out, prompt + example_echo);
}

} // namespace
