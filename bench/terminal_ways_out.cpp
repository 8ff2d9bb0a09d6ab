// How the terminal display leaves a terminal that is slow or stopped when a
// signal ends the run, counted over many runs: the program on a pseudo-terminal
// of its own, drawing the example; a reader that takes its output at a given
// pace (256 bytes every 5 ms), as fast as it comes, or stops taking it; one or
// two signals at random moments of the drawing. After the run every byte is read
// and the terminal's state followed through them: a string or sequence left
// open, the synchronised update left on, the cursor left hidden, colours left
// set, a kitty transmission left between its chunks, the tty's settings not
// back. Each run also gives the time from the signal to the last byte the
// terminal took and to the program's end.
//
//   terminal_ways_out PROGRAM SCENARIO RUNS [GRAPHICS] [COLUMNS ROWS XPIXELS YPIXELS [LATEST]]
//
// The (first) signal comes 20 ms to LATEST ms (600 unless given) after the
// picture's first bytes.
//
// SCENARIO:
//   slow-INT         a slow reader, SIGINT;
//   stopped-TERM     the reader stops in the first 30 ms of the picture, then
//                    SIGTERM 50 to 150 ms later;
//   fault-A-B        (A, B: RT, INT, TERM, SEGV, SYS, ABRT) on a slow reader, A,
//                    then B 1 to 3 ms later; fastfault-A-B the same on a reader
//                    as fast as the output;
//   latency-TERM     a reader as fast as the output, SIGTERM;
//   memory           a reader as fast as the output, no signal: the key after
//                    the picture, and the program's peak memory
//                    (MANDELVIEW_AS_LIMIT_MB in the environment limits its
//                    address space).
// GRAPHICS: sixel, kitty or cells.
#include "support/terminal_left_whole.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Reader {
    int master = -1;
    std::atomic<int> pace_bytes{65536}; // per read
    std::atomic<int> pace_ms{0};        // between reads
    std::atomic<bool> stopped{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::string output;
    Clock::time_point last_byte{};
    Clock::time_point picture_started{};
    bool picture_seen = false;
};

void read_terminal(Reader& reader) {
    std::vector<char> buffer(65536);
    for (;;) {
        if (reader.stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd ready{reader.master, POLLIN, 0};
        if (poll(&ready, 1, 2) <= 0) {
            if (reader.done) {
                return;
            }
            continue;
        }
        const ssize_t got =
            read(reader.master, buffer.data(), static_cast<std::size_t>(reader.pace_bytes.load()));
        if (got <= 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return; // EIO: nobody has the terminal open any more
        }
        {
            const std::lock_guard lock(reader.mutex);
            reader.output.append(buffer.data(), static_cast<std::size_t>(got));
            reader.last_byte = Clock::now();
            if (!reader.picture_seen && reader.output.find("\x1b[?2026h") != std::string::npos) {
                reader.picture_seen = true;
                reader.picture_started = reader.last_byte;
            }
        }
        if (const int pause = reader.pace_ms; pause > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
    }
}

struct Run {
    bool whole = false;
    std::string faults;
    bool settings_back = false;
    int status = 0;
    double to_last_byte_ms = 0;
    double to_exit_ms = 0;
    bool ended = false;
    long peak_kb = 0;
    std::string said; // what the program wrote that is no escape sequence, in short
    std::size_t images = 0;
};

struct Settings {
    std::string program;
    std::string scenario;
    std::string graphics = "sixel";
    int columns = 200;
    int rows = 60;
    int x_pixels = 2000;
    int y_pixels = 1200;
    int latest_ms = 600;
};

int signal_named(const std::string& name) {
    if (name == "INT") {
        return SIGINT;
    }
    if (name == "TERM") {
        return SIGTERM;
    }
    if (name == "SEGV") {
        return SIGSEGV;
    }
    if (name == "SYS") {
        return SIGSYS;
    }
    if (name == "ABRT") {
        return SIGABRT;
    }
    if (name == "RT") {
        return SIGRTMIN + 18;
    }
    return SIGTERM;
}

Run run_once(const Settings& settings, std::mt19937& random) {
    Run run;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(settings.columns);
    size.ws_row = static_cast<unsigned short>(settings.rows);
    size.ws_xpixel = static_cast<unsigned short>(settings.x_pixels);
    size.ws_ypixel = static_cast<unsigned short>(settings.y_pixels);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        std::perror("openpty");
        std::exit(1);
    }
    termios original{};
    tcgetattr(slave, &original);
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        if (const char* limit = std::getenv("MANDELVIEW_AS_LIMIT_MB")) {
            const rlim_t bytes = static_cast<rlim_t>(std::atol(limit)) << 20;
            const rlimit address_space{bytes, bytes};
            setrlimit(RLIMIT_AS, &address_space);
        }
        const std::string graphics = "MANDELVIEW_TERMINAL_GRAPHICS=" + settings.graphics;
        const char* environment[] = {"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                                     "COLORTERM=truecolor", graphics.c_str(), nullptr};
        execle(settings.program.c_str(), settings.program.c_str(), static_cast<char*>(nullptr),
               environment);
        _exit(127);
    }
    close(slave);
    Reader reader;
    reader.master = master;
    std::thread reading(read_terminal, std::ref(reader));

    const auto wait_for = [&](auto condition, int within_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(within_ms);
        while (Clock::now() < deadline) {
            {
                const std::lock_guard lock(reader.mutex);
                if (condition()) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    };
    wait_for([&] { return reader.output.find("Enter:") != std::string::npos; }, 10000);
    const std::string scenario = settings.scenario;
    const bool slow = scenario.starts_with("slow") || scenario.starts_with("fault-");
    if (slow) {
        reader.pace_bytes = 256;
        reader.pace_ms = 5;
    }
    const char input[] = "-2 1.5 -1.25 1.25\n";
    [[maybe_unused]] const ssize_t typed = write(master, input, sizeof input - 1);
    wait_for([&] { return reader.picture_seen; }, 10000);

    // The moment: somewhere in the drawing.
    std::uniform_int_distribution<int> early(20, settings.latest_ms);
    std::uniform_int_distribution<int> late(1, 3);
    Clock::time_point signalled{};
    int first = 0;
    int second = 0;
    if (scenario.starts_with("slow-")) {
        first = signal_named(scenario.substr(5));
    } else if (scenario.starts_with("stopped-")) {
        first = signal_named(scenario.substr(8));
    } else if (scenario.starts_with("fault-") || scenario.starts_with("fastfault-")) {
        const std::string pair = scenario.substr(scenario.find('-') + 1);
        first = signal_named(pair.substr(0, pair.find('-')));
        second = signal_named(pair.substr(pair.find('-') + 1));
    } else {
        first = SIGTERM;
    }
    const auto picture = [&] {
        const std::lock_guard lock(reader.mutex);
        return reader.picture_started;
    }();
    if (scenario.starts_with("stopped-")) {
        // Stopped while the picture comes, which a reader that keeps up
        // takes in a few tens of milliseconds.
        std::uniform_int_distribution<int> soon(0, 30);
        std::this_thread::sleep_until(picture + std::chrono::milliseconds(soon(random)));
        reader.stopped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + early(random) % 100));
    } else {
        std::this_thread::sleep_until(picture + std::chrono::milliseconds(early(random)));
    }
    signalled = Clock::now();
    if (scenario == "memory") {
        // The picture whole, then the key.
        std::size_t seen = 0;
        for (int quiet = 0; quiet < 20;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::lock_guard lock(reader.mutex);
            quiet = reader.output.size() == seen ? quiet + 1 : 0;
            seen = reader.output.size();
        }
        [[maybe_unused]] const ssize_t key = write(master, "k", 1);
    } else {
        kill(pid, first);
    }
    if (second != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(late(random)));
        kill(pid, second);
    }
    int status = 0;
    const auto give_up = signalled + std::chrono::seconds(20);
    Clock::time_point ended{};
    rusage usage{};
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            ended = Clock::now();
            run.to_exit_ms = milliseconds(ended - signalled);
            run.ended = true;
            break;
        }
        if (Clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    run.status = status;
    run.peak_kb = usage.ru_maxrss;
    // The tty's settings as the program left them (the master's termios
    // calls reach the terminal's own).
    termios now{};
    tcgetattr(master, &now);
    run.settings_back = now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
                        now.c_oflag == original.c_oflag;
    // A stopped reader goes on: everything the terminal was left with arrives.
    reader.stopped = false;
    reader.done = true;
    reading.join();
    close(master);
    run.faults = left_open_by(reader.output);
    if (!run.settings_back) {
        run.faults += "tty-settings ";
    }
    run.whole = run.faults.empty();
    // What the terminal showed as text: the lines of standard error among
    // the sequences, in short.
    for (std::size_t at = reader.output.find("mandelview:"); at != std::string::npos;
         at = reader.output.find("mandelview:", at + 1)) {
        run.said += reader.output.substr(at, reader.output.find('\r', at) - at) + " | ";
    }
    for (std::size_t at = reader.output.find("\x1bPq"); at != std::string::npos;
         at = reader.output.find("\x1bPq", at + 1)) {
        ++run.images;
    }
    for (std::size_t at = reader.output.find("a=T,"); at != std::string::npos;
         at = reader.output.find("a=T,", at + 1)) {
        ++run.images;
    }
    if (!scenario.starts_with("stopped-")) {
        run.to_last_byte_ms = milliseconds(reader.last_byte - signalled);
    } else {
        run.to_last_byte_ms = run.to_exit_ms;
    }
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PROGRAM SCENARIO RUNS [GRAPHICS] [C R X Y]\n", argv[0]);
        return 2;
    }
    Settings settings;
    settings.program = argv[1];
    settings.scenario = argv[2];
    const int runs = std::atoi(argv[3]);
    if (argc > 4) {
        settings.graphics = argv[4];
    }
    if (argc > 8) {
        settings.columns = std::atoi(argv[5]);
        settings.rows = std::atoi(argv[6]);
        settings.x_pixels = std::atoi(argv[7]);
        settings.y_pixels = std::atoi(argv[8]);
    }
    if (argc > 9) {
        settings.latest_ms = std::atoi(argv[9]);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::mt19937 random(20);
    int broken = 0;
    int late = 0;
    double worst_whole = 0;
    double worst_exit = 0;
    std::vector<double> exits;
    for (int i = 0; i < runs; ++i) {
        const Run run = run_once(settings, random);
        if (!run.whole) {
            ++broken;
            std::printf("  run %d: %s(status %d)\n", i, run.faults.c_str(), run.status);
        }
        if (settings.scenario == "memory") {
            std::printf("  run %d: status %d, peak %ld KB, %zu images, said: %s\n", i, run.status,
                        run.peak_kb, run.images, run.said.c_str());
        }
        if (run.to_last_byte_ms > 300 || !run.ended) {
            ++late;
        }
        worst_whole = std::max(worst_whole, run.to_last_byte_ms);
        worst_exit = std::max(worst_exit, run.to_exit_ms);
        exits.push_back(run.to_exit_ms);
    }
    std::sort(exits.begin(), exits.end());
    std::printf("%s %s %dx%d %dx%d: %d of %d broken, %d whole later than 300 ms; signal to "
                "last byte at most %.1f ms, to the end at most %.1f ms (median %.1f)\n",
                settings.scenario.c_str(), settings.graphics.c_str(), settings.columns,
                settings.rows, settings.x_pixels, settings.y_pixels, broken, runs, late,
                worst_whole, worst_exit, exits.empty() ? 0.0 : exits[exits.size() / 2]);
    return 0;
}
