// The built program's snapshot, written where MANDELVIEW_SNAPSHOT leads as a
// careful program writes a file: through links, never over a device, FIFO or
// someone else's file, keeping a file's mode, owner and other names; run as
// root and as a user without privileges. And signals at any moment of the
// way out leave no temporary file behind.
#include "support/child_process.h"
#include "support/piped_child.h"
#include "support/png_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Every point escapes at once: the picture takes no time to draw.
const std::string quick_input = "2 3 2 3\n";

struct Owner {
    uid_t uid;
    gid_t gid;
};

constexpr Owner root_user{0, 0};
constexpr Owner unprivileged_user{65534, 65534}; // nobody

void make_file(const std::string& path, mode_t mode, const Owner& owner) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "old", 3), 3);
    close(fd);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
}

void make_folder(const std::string& path, const Owner& owner) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chown(path.c_str(), owner.uid, owner.gid), 0);
}

void make_link(const std::string& leads_to, const std::string& path, const Owner& owner) {
    ASSERT_EQ(symlink(leads_to.c_str(), path.c_str()), 0);
    ASSERT_EQ(lchown(path.c_str(), owner.uid, owner.gid), 0);
}

struct stat status_of(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

enum class Runner { root, user };

// What a row's set-up and check know: the folder, whose the run is, and
// another user (the one whose file is not the runner's).
struct Place {
    std::string folder;
    Owner runner;
    Owner other;
};

struct Row {
    const char* name;
    bool set_up_needs_root; // a device node, a file of another user
    // Makes what stands where the snapshot goes; returns the path to give.
    std::function<std::string(const Place&)> set_up;
    // What the one line on stderr names, per runner; empty: written, no line.
    std::string reason_as_root;
    std::string reason_as_user;
    std::function<void(const Place&)> check;
};

const Row rows[] = {
    {"a character device node: written through, left a device", true,
     [](const Place& at) {
         const std::string path = at.folder + "/null";
         EXPECT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         chmod(path.c_str(), 0666);
         return path;
     },
     "", "",
     [](const Place& at) {
         const struct stat status = status_of(at.folder + "/null");
         EXPECT_TRUE(S_ISCHR(status.st_mode));
         EXPECT_EQ(status.st_rdev, makedev(1, 3));
         EXPECT_EQ(names_in(at.folder), std::set<std::string>{"null"});
     }},
    {"a full character device node: the write fails, the device stays", true,
     [](const Place& at) {
         const std::string path = at.folder + "/full";
         EXPECT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
         chmod(path.c_str(), 0666);
         return path;
     },
     "No space left on device", "No space left on device",
     [](const Place& at) {
         const struct stat status = status_of(at.folder + "/full");
         EXPECT_TRUE(S_ISCHR(status.st_mode));
         EXPECT_EQ(status.st_rdev, makedev(1, 7));
         EXPECT_EQ(names_in(at.folder), std::set<std::string>{"full"});
     }},
    {"a FIFO: never opened, never replaced", false,
     [](const Place& at) {
         const std::string path = at.folder + "/fifo";
         EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
         EXPECT_EQ(chown(path.c_str(), at.runner.uid, at.runner.gid), 0);
         return path;
     },
     "a FIFO is there", "a FIFO is there",
     [](const Place& at) {
         EXPECT_TRUE(S_ISFIFO(status_of(at.folder + "/fifo").st_mode));
         EXPECT_EQ(names_in(at.folder), std::set<std::string>{"fifo"});
     }},
    {"a symbolic link: its target is replaced, the link stays", false,
     [](const Place& at) {
         make_folder(at.folder + "/other", at.runner);
         make_file(at.folder + "/other/real.png", 0644, at.runner);
         make_link("other/real.png", at.folder + "/link.png", at.runner);
         return at.folder + "/link.png";
     },
     "", "",
     [](const Place& at) {
         EXPECT_TRUE(S_ISLNK(status_of(at.folder + "/link.png").st_mode));
         EXPECT_TRUE(is_snapshot(at.folder + "/other/real.png"));
         EXPECT_EQ(names_in(at.folder), (std::set<std::string>{"link.png", "other"}));
         EXPECT_EQ(names_in(at.folder + "/other"), std::set<std::string>{"real.png"});
     }},
    {"a dangling symbolic link: its target is made, the link stays", false,
     [](const Place& at) {
         make_folder(at.folder + "/other", at.runner);
         make_link("other/new.png", at.folder + "/link.png", at.runner);
         return at.folder + "/link.png";
     },
     "", "",
     [](const Place& at) {
         EXPECT_TRUE(S_ISLNK(status_of(at.folder + "/link.png").st_mode));
         EXPECT_TRUE(is_snapshot(at.folder + "/other/new.png"));
         EXPECT_EQ(status_of(at.folder + "/other/new.png").st_uid, at.runner.uid);
         EXPECT_EQ(names_in(at.folder + "/other"), std::set<std::string>{"new.png"});
     }},
    {"a file with a second name: both names show the new image", false,
     [](const Place& at) {
         make_file(at.folder + "/a.png", 0640, at.runner);
         EXPECT_EQ(link((at.folder + "/a.png").c_str(), (at.folder + "/b.png").c_str()), 0);
         return at.folder + "/a.png";
     },
     "", "",
     [](const Place& at) {
         const struct stat a = status_of(at.folder + "/a.png");
         const struct stat b = status_of(at.folder + "/b.png");
         EXPECT_EQ(a.st_ino, b.st_ino);
         EXPECT_EQ(a.st_nlink, 2u);
         EXPECT_EQ(a.st_mode & 07777, 0640u);
         EXPECT_TRUE(is_snapshot(at.folder + "/b.png"));
         EXPECT_EQ(names_in(at.folder), (std::set<std::string>{"a.png", "b.png"}));
     }},
    {"a private file: replaced, still private", false,
     [](const Place& at) {
         make_file(at.folder + "/shot.png", 0600, at.runner);
         return at.folder + "/shot.png";
     },
     "", "",
     [](const Place& at) {
         const struct stat status = status_of(at.folder + "/shot.png");
         EXPECT_EQ(status.st_mode & 07777, 0600u);
         EXPECT_EQ(status.st_uid, at.runner.uid);
         EXPECT_TRUE(is_snapshot(at.folder + "/shot.png"));
         EXPECT_EQ(names_in(at.folder), std::set<std::string>{"shot.png"});
     }},
    // Root may write to any file: it replaces it and gives it back to its
    // owner. Anyone else is refused, though the folder is theirs to write in.
    {"another user's read-only file in a folder the runner may write to", true,
     [](const Place& at) {
         make_file(at.folder + "/shot.png", 0444, at.other);
         return at.folder + "/shot.png";
     },
     "", "Permission denied",
     [](const Place& at) {
         const std::string path = at.folder + "/shot.png";
         const struct stat status = status_of(path);
         EXPECT_EQ(status.st_uid, at.other.uid);
         EXPECT_EQ(status.st_gid, at.other.gid);
         EXPECT_EQ(status.st_mode & 07777, 0444u);
         if (at.runner.uid == 0) {
             EXPECT_TRUE(is_snapshot(path));
         } else {
             EXPECT_EQ(read_file(path), "old");
         }
         EXPECT_EQ(names_in(at.folder), std::set<std::string>{"shot.png"});
     }},
};

// What of the program and the folder the rows run in the user cannot reach
// (a folder above it closed to others, as a home folder of mode 0700 is), as
// a reason to skip; empty where the user can run the program and write in the
// folder.
std::string unreachable_by(const Owner& user, const std::string& folder) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        return "no pipe to ask through";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        std::string why;
        if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) {
            why = "the user cannot be taken on";
        } else if (access(MANDELVIEW_BINARY, X_OK) != 0) {
            why = std::string(MANDELVIEW_BINARY) + " cannot be run: " + std::strerror(errno);
        } else if (access(folder.c_str(), W_OK | X_OK) != 0) {
            why = folder + " cannot be written in: " + std::strerror(errno);
        }
        [[maybe_unused]] const ssize_t ignored = write(pipe_ends[1], why.data(), why.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string why;
    char bytes[512];
    ssize_t got = 0;
    while ((got = read(pipe_ends[0], bytes, sizeof bytes)) > 0) {
        why.append(bytes, static_cast<std::size_t>(got));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return why;
}

void run_rows(Runner runner) {
    const bool root = geteuid() == 0;
    if (runner == Runner::root && !root) {
        GTEST_SKIP() << "the rows as root need the tests to run as root";
    }
    // As root, the rows for a user without privileges run as nobody; as
    // anyone else, as that user.
    const Owner as = runner == Runner::root ? root_user
                     : root                 ? unprivileged_user
                                            : Owner{getuid(), getgid()};
    const Owner other = runner == Runner::root ? unprivileged_user : root_user;
    if (root && runner == Runner::user) {
        const std::string folder = make_temporary_folder();
        ASSERT_EQ(chown(folder.c_str(), as.uid, as.gid), 0);
        if (const std::string why = unreachable_by(as, folder); !why.empty()) {
            GTEST_SKIP() << "the build or the temporary folders are out of reach of user " << as.uid
                         << ": " << why;
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.set_up_needs_root && !root) {
            std::printf("row skipped, its set-up needs root: %s\n", row.name);
            continue;
        }
        const Place at{make_temporary_folder(), as, other};
        ASSERT_FALSE(at.folder.empty());
        ASSERT_EQ(chown(at.folder.c_str(), as.uid, as.gid), 0);
        const std::string path = row.set_up(at);

        PipedRun run;
        run.input = {{quick_input}};
        run.environment = {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + path};
        if (root && runner == Runner::user) {
            run.run_as = RunAs{as.uid, as.gid};
        }
        run.timeout = 30s;
        const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.child.exit_status, 0) << result.child.err;
        const std::string& reason =
            runner == Runner::root ? row.reason_as_root : row.reason_as_user;
        if (reason.empty()) {
            EXPECT_EQ(result.child.err, "");
        } else {
            const std::string& line = result.child.err;
            EXPECT_TRUE(line.starts_with("mandelview: cannot write snapshot " + path + ": "))
                << line;
            EXPECT_NE(line.find(reason), std::string::npos) << line;
            EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
        }
        row.check(at);
    }
}

TEST(SnapshotTargets, AsRoot) {
    run_rows(Runner::root);
}

TEST(SnapshotTargets, AsAUserWithoutPrivileges) {
    run_rows(Runner::user);
}

// How long a run with a snapshot takes when nothing disturbs it: the quickest
// of a few, so that a moment of load does not spread signals past its end.
std::chrono::microseconds quickest_run_time() {
    std::chrono::microseconds run_time = 1h;
    for (int baseline_run = 0; baseline_run < 3; ++baseline_run) {
        const std::string baseline_folder = make_temporary_folder();
        PipedRun baseline;
        baseline.input = {{quick_input}};
        baseline.environment = {"MANDELVIEW_DISPLAY=offscreen",
                                "MANDELVIEW_SNAPSHOT=" + baseline_folder + "/shot.png"};
        const PipedResult whole = run_piped_child(MANDELVIEW_BINARY, baseline);
        EXPECT_EQ(whole.child.exit_status, 0);
        run_time =
            std::min(run_time, std::chrono::duration_cast<std::chrono::microseconds>(whole.took));
    }
    return run_time;
}

// Two signals on the way out (Ctrl+C twice; a hang-up, then a request to
// end), at every moment of a run: the second acts at once from its handler,
// possibly while the snapshot is being written. Whatever the moment, the
// folder holds the complete snapshot or nothing, never a temporary file.
TEST(SnapshotSignals, TwoSignalsAtAnyMomentLeaveNoTemporaryFileBehind) {
    const std::chrono::microseconds run_time = quickest_run_time();

    struct Pair {
        const char* name;
        int first;
        int second;
    };
    const Pair pairs[] = {{"Ctrl+C twice", SIGINT, SIGINT},
                          {"SIGHUP, then SIGTERM", SIGHUP, SIGTERM}};
    constexpr int runs_per_pair = 100;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        int ended_by_signal = 0;
        for (int run_number = 0; run_number < runs_per_pair; ++run_number) {
            const std::string folder = make_temporary_folder();
            PipedRun run;
            run.input = {{quick_input}};
            run.environment = {"MANDELVIEW_DISPLAY=offscreen",
                               "MANDELVIEW_SNAPSHOT=" + folder + "/shot.png"};
            const auto first_at = run_time * run_number / runs_per_pair;
            run.signals = {{first_at, pair.first}, {first_at + 200us, pair.second}};
            run.timeout = 30s;
            const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
            ASSERT_FALSE(result.timed_out);
            if (result.child.killed_by != 0) {
                ++ended_by_signal;
                EXPECT_TRUE(result.child.killed_by == pair.first ||
                            result.child.killed_by == pair.second)
                    << result.child.killed_by;
            } else {
                EXPECT_EQ(result.child.exit_status, 0);
            }
            const std::set<std::string> names = names_in(folder);
            EXPECT_TRUE(names.empty() || names == std::set<std::string>{"shot.png"})
                << "run " << run_number << " left " << *names.rbegin();
            if (names.contains("shot.png")) {
                EXPECT_TRUE(is_snapshot(folder + "/shot.png")) << "run " << run_number;
            }
        }
        // Many runs were still going when the signals came.
        EXPECT_GT(ended_by_signal, runs_per_pair / 4);
    }
}

// What the kernel says the main thread of a process sleeps in ("do_sys_poll"),
// and its state ('S': asleep).
std::string sleeping_in(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
    const std::size_t after_name = stat.rfind(')');
    if (after_name == std::string::npos || after_name + 2 >= stat.size() ||
        stat[after_name + 2] != 'S') {
        return {};
    }
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    return std::string((std::istreambuf_iterator<char>(wchan)), {});
}

// Ctrl+C while the snapshot is written on the way out of a run whose picture
// is complete, to a terminal that takes nothing (a pseudo-terminal whose
// reader holds it, its buffer full): the signal is noted while the snapshot
// waits for the terminal, still pending when the exit signals are released at
// the end of the restore, and ends the run by SIGINT there, before the echo.
TEST(SnapshotSignals, CtrlCWhileTheSnapshotWaitsForAHeldTerminalEndsTheRun) {
    int held = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&held, &terminal, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(terminal, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &raw), 0);
    const std::string terminal_path = ptsname(held);
    // The terminal's buffer full, until no more room comes (the kernel moves
    // what was written on to the reader's side a little later, which makes
    // room once more): the snapshot's first write must wait.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    for (pollfd room{terminal, POLLOUT, 0}; poll(&room, 1, 200) == 1;) {
        while (write(terminal, block.data(), block.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
    }

    const std::string folder = make_temporary_folder();
    const std::string input_path = folder + "/input";
    const std::string output_path = folder + "/output";
    {
        std::ofstream input(input_path);
        input << quick_input;
    }
    const std::vector<std::string> environment = program_environment(
        {"MANDELVIEW_DISPLAY=offscreen", "MANDELVIEW_SNAPSHOT=" + terminal_path});
    const pid_t child = fork();
    if (child == 0) {
        const int input = open(input_path.c_str(), O_RDONLY);
        const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || output < 0 || dup2(input, STDIN_FILENO) < 0 ||
            dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0) {
            _exit(126);
        }
        std::vector<std::string> arguments = {MANDELVIEW_BINARY};
        execve(MANDELVIEW_BINARY, exec_list(arguments).data(), exec_list(environment).data());
        _exit(127);
    }
    ASSERT_GT(child, 0);
    close(terminal);
    // With its input a file, the key wait ends at once: the one wait of the
    // run is the snapshot's, for the terminal.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (sleeping_in(child) != "do_sys_poll" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    const bool waiting = sleeping_in(child) == "do_sys_poll";
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    close(held);
    ASSERT_TRUE(waiting) << "the snapshot never waited for the terminal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::ifstream output(output_path);
    const std::string written((std::istreambuf_iterator<char>(output)), {});
    EXPECT_EQ(written.find(" Input values:"), std::string::npos) << written;
}

// What another process puts where the snapshot goes, in the moment before
// the program gives the image its name (see support/snapshot_race.cpp): a
// FIFO or a link there then is never replaced, whether the name was free or
// held the file that was checked. The run goes on as with any snapshot that
// cannot be written, and leaves no temporary name.
TEST(SnapshotRaces, WhatAppearsJustBeforeTheNameIsGivenIsNeverReplaced) {
    struct Case {
        const char* name;
        bool existing; // the file at the name when the run starts
        const char* puts;
        const char* reason; // in the line on stderr; empty: none
    };
    const Case cases[] = {
        {"a FIFO where the name was free", false, "fifo", "a FIFO is there"},
        {"a FIFO in place of the file checked", true, "fifo",
         "it changed while it was being written"},
        {"a link where the name was free", false, "link", ""},
        {"a link in place of the file checked", true, "link",
         "it changed while it was being written"},
    };
    // Under the emulator, for the emulated program alone: the emulator, a
    // program of the host, cannot load it.
#if defined(MANDELVIEW_EMULATED)
    const std::string preload = "QEMU_SET_ENV=LD_PRELOAD=";
#else
    const std::string preload = "LD_PRELOAD=";
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = make_temporary_folder();
        const std::string path = folder + "/shot.png";
        const std::string leads_to = folder + "/elsewhere.png";
        if (c.existing) {
            make_file(path, 0644, Owner{getuid(), getgid()});
        }
        PipedRun run;
        run.input = {{quick_input}};
        run.environment = {"MANDELVIEW_DISPLAY=offscreen",
                           "MANDELVIEW_SNAPSHOT=" + path,
                           preload + MANDELVIEW_SNAPSHOT_RACE,
                           "MANDELVIEW_TEST_RACE_AT=" + path,
                           std::string("MANDELVIEW_TEST_RACE_PUTS=") + c.puts,
                           "MANDELVIEW_TEST_RACE_LINK=" + leads_to};
        run.timeout = 30s;
        const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
        ASSERT_FALSE(result.timed_out);
        EXPECT_EQ(result.child.exit_status, 0) << result.child.err;
        if (*c.reason == '\0') {
            EXPECT_EQ(result.child.err, "");
        } else {
            EXPECT_TRUE(result.child.err.starts_with("mandelview: cannot write snapshot " + path))
                << result.child.err;
            EXPECT_NE(result.child.err.find(c.reason), std::string::npos) << result.child.err;
        }
        const struct stat status = status_of(path);
        if (std::string_view(c.puts) == "fifo") {
            EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the FIFO stays";
            EXPECT_EQ(names_in(folder), std::set<std::string>{"shot.png"});
        } else {
            ASSERT_TRUE(S_ISLNK(status.st_mode)) << "the link stays";
            std::array<char, 4096> target{};
            ASSERT_GT(readlink(path.c_str(), target.data(), target.size()), 0);
            EXPECT_EQ(std::string(target.data()), leads_to);
            // Where the name was free, the run looks again and follows the
            // link, as it follows any; in place of the checked file, nothing.
            const std::set<std::string> expected =
                c.existing ? std::set<std::string>{"shot.png"}
                           : std::set<std::string>{"elsewhere.png", "shot.png"};
            EXPECT_EQ(names_in(folder), expected);
            if (!c.existing) {
                EXPECT_TRUE(is_snapshot(leads_to));
            }
        }
    }
}

// SIGKILL, which no handler sees, at moments spread over the whole run, the
// snapshot's writing included: a new snapshot is made without a name and given
// one only when complete, so the folder holds the whole image or nothing.
TEST(SnapshotSignals, SigkillAtAnyMomentLeavesNoTemporaryName) {
    const std::chrono::microseconds run_time = quickest_run_time();
    constexpr int runs = 60;
    int killed = 0;
    for (int run_number = 0; run_number < runs; ++run_number) {
        const std::string folder = make_temporary_folder();
        PipedRun run;
        run.input = {{quick_input}};
        run.environment = {"MANDELVIEW_DISPLAY=offscreen",
                           "MANDELVIEW_SNAPSHOT=" + folder + "/shot.png"};
        run.signals = {{run_time * run_number / runs, SIGKILL}};
        run.timeout = 30s;
        const PipedResult result = run_piped_child(MANDELVIEW_BINARY, run);
        ASSERT_FALSE(result.timed_out);
        killed += result.child.killed_by == SIGKILL;
        const std::set<std::string> names = names_in(folder);
        EXPECT_TRUE(names.empty() || names == std::set<std::string>{"shot.png"})
            << "run " << run_number << " left " << *names.rbegin();
        if (names.contains("shot.png")) {
            EXPECT_TRUE(is_snapshot(folder + "/shot.png")) << "run " << run_number;
        }
    }
    EXPECT_GT(killed, runs / 4);
}

} // namespace
