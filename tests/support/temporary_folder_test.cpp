// The tests' temporary folders go when their test ends, passed or failed, and
// lie under TMPDIR; what a killed or aborted test program leaves goes with the
// next one, but never the folder of one still running. Seen from outside, by
// running a test program of folders (temporary_folder_child) as a child.
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

// The folders the child said it made, by kind ("test", "suite").
std::vector<std::string> announced(const std::string& out, const std::string& kind) {
    std::vector<std::string> folders;
    const std::string mark = kind + " ";
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end;
        const std::string line = out.substr(at, end - at);
        if (line.starts_with(mark)) {
            folders.push_back(line.substr(mark.size()));
        }
        at = end + 1;
    }
    return folders;
}

// The child's environment: its tests, where its temporary folders go (no
// TMPDIR at all for nullopt), and the folder that its links lead to.
std::vector<std::string> child_environment(const std::string& tests,
                                           const std::optional<std::string>& tmpdir,
                                           const std::string& outside) {
    std::vector<std::string> environment = {"GTEST_FILTER=" + tests, "OUTSIDE_FOLDER=" + outside};
    if (tmpdir) {
        environment.push_back("TMPDIR=" + *tmpdir);
    }
    return environment;
}

ChildResult run_tests_of_child(const std::string& tests, const std::optional<std::string>& tmpdir,
                               const std::string& outside) {
    ChildRun run;
    run.environment = child_environment(tests, tmpdir, outside);
    return run_child(MANDELVIEW_TEMPORARY_FOLDER_CHILD, run);
}

// A folder outside that the children link to, with a file in it.
struct Outside {
    std::string folder = make_temporary_folder();
    Outside() { close(open((folder + "/keep").c_str(), O_WRONLY | O_CREAT, 0600)); }
    bool intact() const { return exists(folder + "/keep"); }
};

TEST(TemporaryFolders, GoWhenTheirTestEndsPassedOrFailedAndTheSuitesAtTheEnd) {
    struct Case {
        const char* tests;
        int exit_status;
    };
    const Case cases[] = {
        {"Child.Passes:Child.SeesTheFolderOfTheTestBeforeGoneAndTheSuitesStill", 0},
        {"Child.Fails:Child.SeesTheFolderOfTheTestBeforeGoneAndTheSuitesStill", 1},
    };
    const Outside outside;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tests);
        const std::string tmpdir = make_temporary_folder();
        const ChildResult result = run_tests_of_child(c.tests, tmpdir, outside.folder);
        EXPECT_EQ(result.exit_status, c.exit_status) << result.out << result.err;
        EXPECT_NE(result.out.find("[       OK ] Child.SeesTheFolderOfTheTestBeforeGone"),
                  std::string::npos)
            << result.out;
        const std::vector<std::string> made = announced(result.out, "test");
        ASSERT_EQ(made.size(), 1u) << result.out;
        EXPECT_TRUE(made[0].starts_with(tmpdir + "/mandelview-tests-")) << made[0];
        EXPECT_EQ(announced(result.out, "suite").size(), 1u) << result.out;
        EXPECT_EQ(names_in(tmpdir), std::set<std::string>{});
        EXPECT_TRUE(outside.intact());
    }
}

// The child waiting for the end of its input, running until then.
struct WaitingChild {
    pid_t pid = -1;
    int input = -1;
    int output = -1;    // kept open, so that the child's next lines find a reader
    std::string folder; // the one it made

    ~WaitingChild() {
        for (int fd : {input, output}) {
            if (fd >= 0) {
                close(fd);
            }
        }
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

void start_waiting_child(WaitingChild& waiting, const std::string& tmpdir,
                         const std::string& outside) {
    ensure_standard_streams_open();
    int input[2];
    int output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const std::vector<std::string> environment =
        child_environment("Child.WaitsForTheEndOfItsInput", tmpdir, outside);
    std::vector<char*> envp = exec_list(environment);
    waiting.pid = fork();
    if (waiting.pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(MANDELVIEW_TEMPORARY_FOLDER_CHILD), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    waiting.input = input[1];
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (announced(out, "test").empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{output[0], POLLIN, 0};
        char buffer[4096];
        if (poll(&readable, 1, 100) > 0) {
            const ssize_t got = read(output[0], buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }
    waiting.output = output[0];
    const std::vector<std::string> made = announced(out, "test");
    ASSERT_EQ(made.size(), 1u) << out;
    waiting.folder = made[0];
}

// The run folder that holds a folder made in it.
std::string run_of(const std::string& folder) {
    return folder.substr(0, folder.rfind('/'));
}

std::string name_of(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

TEST(TemporaryFolders, AbortedOrKilledProgramsLeaveTheirsToTheNextButALiveOneKeepsIt) {
    const Outside outside;
    const std::string tmpdir = make_temporary_folder();

    WaitingChild live;
    start_waiting_child(live, tmpdir, outside.folder);
    ASSERT_FALSE(live.folder.empty());
    const std::string live_run = name_of(run_of(live.folder));
    const ChildResult aborted = run_tests_of_child("Child.Aborts", tmpdir, outside.folder);
    EXPECT_EQ(aborted.killed_by, SIGABRT) << aborted.out << aborted.err;
    const std::vector<std::string> aborted_made = announced(aborted.out, "test");
    ASSERT_EQ(aborted_made.size(), 1u) << aborted.out;
    EXPECT_EQ(names_in(tmpdir),
              (std::set<std::string>{live_run, name_of(run_of(aborted_made[0]))}));

    // The next program removes what the aborted one left, and the one after
    // it what a killed one left, but never the live one's.
    {
        WaitingChild killed;
        start_waiting_child(killed, tmpdir, outside.folder);
        ASSERT_FALSE(killed.folder.empty());
        ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(killed.pid, nullptr, 0), killed.pid);
        killed.pid = -1;
        EXPECT_EQ(names_in(tmpdir),
                  (std::set<std::string>{live_run, name_of(run_of(killed.folder))}));
    }
    const ChildResult next = run_tests_of_child("Child.Passes", tmpdir, outside.folder);
    EXPECT_EQ(next.exit_status, 0) << next.out << next.err;
    EXPECT_EQ(names_in(tmpdir), std::set<std::string>{live_run});
    EXPECT_TRUE(exists(live.folder + "/file"));

    // Its input ends: it passes, and takes its folders with it.
    close(live.input);
    live.input = -1;
    int status = 0;
    ASSERT_EQ(waitpid(live.pid, &status, 0), live.pid);
    live.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(names_in(tmpdir), std::set<std::string>{});
    EXPECT_TRUE(outside.intact());
}

TEST(TemporaryFolders, LieUnderTmpdirWhenItIsSetElseUnderTmp) {
    const Outside outside;
    const std::string tmpdir = make_temporary_folder();
    struct Case {
        const char* name;
        std::optional<std::string> tmpdir;
        std::string under;
    };
    const Case cases[] = {
        {"TMPDIR set", tmpdir, tmpdir},
        {"TMPDIR empty", "", "/tmp"},
        {"no TMPDIR", std::nullopt, "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildResult result = run_tests_of_child("Child.Passes", c.tmpdir, outside.folder);
        EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
        const std::vector<std::string> made = announced(result.out, "test");
        ASSERT_EQ(made.size(), 1u) << result.out;
        EXPECT_TRUE(made[0].starts_with(c.under + "/mandelview-tests-")) << made[0];
        EXPECT_FALSE(exists(run_of(made[0])));
    }
}

// With TMPDIR pointing elsewhere for the time of one test.
class WithTmpdir {
  public:
    explicit WithTmpdir(const std::string& folder) {
        if (const char* value = std::getenv("TMPDIR")) {
            before_ = value;
        }
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~WithTmpdir() {
        if (before_) {
            setenv("TMPDIR", before_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    WithTmpdir(const WithTmpdir&) = delete;
    WithTmpdir& operator=(const WithTmpdir&) = delete;

  private:
    std::optional<std::string> before_;
};

TEST(UnnamedFile, HoldsWhatIsWrittenWithoutANameUnderTmpdir) {
    const std::string folder = make_temporary_folder();
    const WithTmpdir here(folder);
    const UnnamedFile file;
    ASSERT_GE(file.fd(), 0);
    EXPECT_EQ(names_in(folder), std::set<std::string>{});
    ASSERT_EQ(write(file.fd(), "written", 7), 7);
    EXPECT_EQ(file.contents(), "written"); // from the start, wherever the offset is
    EXPECT_EQ(fcntl(file.fd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(RemoveTree, RemovesFoldersShutToTheirOwnerAndFollowsNoLink) {
    const Outside outside;
    const std::string folder = make_temporary_folder();
    const std::string tree = folder + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
    for (const char* sub : {"/shut", "/read-only", "/deep", "/deep/er"}) {
        ASSERT_EQ(mkdir((tree + sub).c_str(), 0700), 0);
        close(open((tree + sub + "/file").c_str(), O_WRONLY | O_CREAT, 0400));
    }
    ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink(outside.folder.c_str(), (tree + "/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((outside.folder + "/keep").c_str(), (tree + "/to-file").c_str()), 0);
    ASSERT_EQ(chmod((tree + "/shut").c_str(), 0), 0);
    ASSERT_EQ(chmod((tree + "/read-only").c_str(), 0500), 0);
    ASSERT_EQ(chmod((tree + "/deep/er").c_str(), 0100), 0);

    EXPECT_TRUE(remove_tree(tree));
    EXPECT_FALSE(exists(tree));
    EXPECT_TRUE(outside.intact());
    // A plain file and a name that is not there.
    close(open((folder + "/plain").c_str(), O_WRONLY | O_CREAT, 0600));
    EXPECT_TRUE(remove_tree(folder + "/plain"));
    EXPECT_FALSE(exists(folder + "/plain"));
    EXPECT_TRUE(remove_tree(folder + "/missing"));
}

} // namespace
