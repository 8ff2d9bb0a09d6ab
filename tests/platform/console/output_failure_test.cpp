// The built program where its output cannot go where it should: standard
// output or error into a pipe nobody reads or onto a full device, standard
// descriptors closed from the start, and a snapshot that cannot be written.
// The run goes on as it would have otherwise; lost standard output is said on
// standard error and ends the run with a status of its own.
#include "support/piped_child.h"
#include "support/png_reader.h"
#include "support/program_texts.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string example_input = "-2 1.5 -1.25 1.25\n";
const std::string overflow_input = "-1e200 1e200 -1 1\n";

const std::string broken_pipe = "mandelview: cannot write standard output: Broken pipe\n";
const std::string device_full =
    "mandelview: cannot write standard output: No space left on device\n";

TEST(OutputFailure, LostStandardOutputIsOneLineAndAStatusOfItsOwnUnlessATrapCameFirst) {
    struct Case {
        const char* name;
        OutputTo stdout_to;
        OutputTo stderr_to;
        std::string input;
        int status;
        std::string err; // when stderr goes to a file
        std::vector<std::string> settings = {};
    };
    const Case cases[] = {
        {"stdout into a closed pipe", OutputTo::closed_pipe, OutputTo::file, example_input, 74,
         broken_pipe},
        {"stdout into a closed pipe, illegal bounds", OutputTo::closed_pipe, OutputTo::file,
         "1 1 0 1\n", 74, broken_pipe},
        {"stdout into a closed pipe, a trap", OutputTo::closed_pipe, OutputTo::file, overflow_input,
         132, overflow_report + broken_pipe},
        {"stdout onto a full device", OutputTo::full_device, OutputTo::file, example_input, 74,
         device_full},
        {"stdout onto a full device, illegal bounds", OutputTo::full_device, OutputTo::file,
         "1 1 0 1\n", 74, device_full},
        {"stdout onto a full device, a trap", OutputTo::full_device, OutputTo::file, overflow_input,
         132, overflow_report + device_full},
        // "Cannot set graphics mode" (status 2) that cannot be written.
        {"stdout onto a full device, the adapter refused",
         OutputTo::full_device,
         OutputTo::file,
         example_input,
         74,
         device_full,
         {"MANDELVIEW_ADAPTER=ega"}},
        {"stdout into a closed pipe, the adapter refused",
         OutputTo::closed_pipe,
         OutputTo::file,
         example_input,
         74,
         broken_pipe,
         {"MANDELVIEW_ADAPTER=ega"}},
        // Nothing is left to report a lost standard error on: the status stands.
        {"stderr into a closed pipe, a trap", OutputTo::file, OutputTo::closed_pipe, overflow_input,
         132, ""},
        {"stderr onto a full device, a trap", OutputTo::file, OutputTo::full_device, overflow_input,
         132, ""},
        {"stderr into a closed pipe", OutputTo::file, OutputTo::closed_pipe, example_input, 0, ""},
        {"both into closed pipes, a trap", OutputTo::closed_pipe, OutputTo::closed_pipe,
         overflow_input, 132, ""},
        {"both into closed pipes", OutputTo::closed_pipe, OutputTo::closed_pipe, example_input, 74,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string snapshot = make_temporary_folder() + "/shot.png";
        PipedRun run;
        run.input = {{c.input}};
        run.stdout_to = c.stdout_to;
        run.stderr_to = c.stderr_to;
        run.environment = {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + snapshot};
        run.environment.insert(run.environment.end(), c.settings.begin(), c.settings.end());
        run.timeout = 30s;
        const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.child.killed_by, 0);
        EXPECT_EQ(result.child.exit_status, c.status);
        if (c.stdout_to == OutputTo::file) {
            EXPECT_EQ(result.child.out, c.input == example_input ? prompt + example_echo : prompt);
        }
        if (c.stderr_to == OutputTo::file) {
            EXPECT_EQ(result.child.err, c.err);
        }
        // The rest of the run still happened: the picture was drawn and saved.
        EXPECT_EQ(is_snapshot(snapshot), c.input != "1 1 0 1\n" && c.settings.empty());
    }
}

TEST(OutputFailure, AFullPipeThatWasLeftNonBlockingIsWaitedFor) {
    // A pipe whose descriptor another program left non-blocking (a flag the
    // program shares with it) and which is full when the output comes: the
    // writes wait until the reader has made room, as a blocking pipe's would.
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::size_t filled = 0;
    const std::string block(4096, 'x');
    for (ssize_t written; (written = write(ends[1], block.data(), block.size())) > 0;) {
        filled += static_cast<std::size_t>(written);
    }
    ASSERT_EQ(errno, EAGAIN);

    const std::string input_path = make_temporary_folder() + "/input";
    {
        const int input = open(input_path.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(write(input, example_input.data(), example_input.size()),
                  static_cast<ssize_t>(example_input.size()));
        close(input);
    }
    const pid_t child = fork();
    if (child == 0) {
        const int input = open(input_path.c_str(), O_RDONLY);
        dup2(input, STDIN_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(MANDELVIEW_BINARY), nullptr};
        char* envp[] = {const_cast<char*>("MANDELVIEW_DISPLAY=offscreen"), nullptr};
        execve(MANDELVIEW_BINARY, argv, envp);
        _exit(127);
    }
    close(ends[1]);
    std::this_thread::sleep_for(200ms); // the program meets the full pipe meanwhile
    std::string out;
    char bytes[65536];
    pollfd readable{ends[0], POLLIN, 0};
    while (poll(&readable, 1, 20000) > 0) {
        const ssize_t got = read(ends[0], bytes, sizeof bytes);
        if (got <= 0) {
            break;
        }
        out.append(bytes, static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GE(out.size(), filled);
    EXPECT_EQ(out.substr(filled), prompt + example_echo);
}

TEST(OutputFailure, StandardDescriptorsClosedAtTheStart) {
    struct Case {
        const char* name;
        int closed;
        int status;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        // No input at all: no bound gets a number.
        {"stdin closed", 0, 1, prompt + illegal_data, ""},
        // Everything meant for standard output is lost, as on a full device.
        {"stdout closed", 1, 74, "",
         "mandelview: cannot write standard output: Bad file descriptor\n"},
        {"stderr closed", 2, 0, prompt + example_echo, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_temporary_folder();
        PipedRun run;
        run.input = {{example_input}};
        run.input_from = InputFrom::file;
        run.closed_descriptors = {c.closed};
        run.environment = {"MANDELVIEW_DISPLAY=offscreen",
                           "MANDELVIEW_SNAPSHOT=" + folder + "/shot.png"};
        run.timeout = 30s;
        const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.child.exit_status, c.status);
        EXPECT_EQ(result.child.out, c.out);
        EXPECT_EQ(result.child.err, c.err);
        // The rest of the run still happened where the bounds were read.
        const bool drawn = c.closed != 0;
        EXPECT_EQ(is_snapshot(folder + "/shot.png"), drawn);
        EXPECT_EQ(names_in(folder),
                  drawn ? std::set<std::string>{"shot.png"} : std::set<std::string>{});
    }
}

TEST(OutputFailure, ASnapshotThatCannotBeWrittenIsOneLineAndLeavesNoFileBehind) {
    enum class Place { missing_folder, file_as_folder, existing_folder, full_disk };
    struct Case {
        const char* name;
        Place place;
        std::string input;
        int status;
    };
    const Case cases[] = {
        {"a folder that does not exist", Place::missing_folder, example_input, 0},
        {"a folder that does not exist, a trap", Place::missing_folder, overflow_input, 132},
        {"a file where a folder should be", Place::file_as_folder, example_input, 0},
        {"the path names a folder", Place::existing_folder, example_input, 0},
        {"the path names a folder, a trap", Place::existing_folder, overflow_input, 132},
        // Writing stops part-way, as on a full disk: the file size limit
        // leaves room for the program's own output but not for the image.
        {"the file cannot grow", Place::full_disk, example_input, 0},
        {"the file cannot grow, a trap", Place::full_disk, overflow_input, 132},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_temporary_folder();
        std::string path = folder + "/shot.png";
        PipedRun run;
        switch (c.place) {
        case Place::missing_folder:
            path = folder + "/missing/shot.png";
            break;
        case Place::file_as_folder:
            close(open((folder + "/file").c_str(), O_WRONLY | O_CREAT, 0600));
            path = folder + "/file/shot.png";
            break;
        case Place::existing_folder:
            mkdir((folder + "/shot.png").c_str(), 0700);
            break;
        case Place::full_disk:
            run.file_size_limit = 512;
            break;
        }
        const std::set<std::string> before = names_in(folder);
        run.input = {{c.input}};
        run.environment = {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + path};
        run.timeout = 30s;
        const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.child.killed_by, 0);
        EXPECT_EQ(result.child.exit_status, c.status);
        EXPECT_EQ(result.child.out, c.status == 0 ? prompt + example_echo : prompt);
        // A trap leaves the display, with its snapshot, before its report.
        std::string line = result.child.err;
        if (c.status == 132) {
            EXPECT_TRUE(line.ends_with(overflow_report)) << line;
            line.erase(line.size() - std::min(line.size(), overflow_report.size()));
        }
        EXPECT_TRUE(line.starts_with("mandelview: cannot write snapshot " + path + ": ")) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        EXPECT_TRUE(line.ends_with("\n")) << line;
        EXPECT_EQ(names_in(folder), before) << "no file is left behind";
    }
}

} // namespace
