/*
 * Runs a private Weston and reaches it in three ways: as a Wayland client that checks whether it
 * answers, through a pipe that carries key codes, and by running the screenshooter program beside
 * it. start_weston makes the folder, the configuration and the pipe before it forks, then polls
 * until the compositor answers and a screenshot has the desktop's colour. The WestonServer it
 * returns owns the process, the pipe's writing end and the folder, and stop_weston gives them up
 * in that order. A failed start is told by the failure text, not by an exception.
 */
#include "support/weston_server.h"

#include "support/child_process.h"
#include "support/png_reader.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <wayland-client.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* socket_name = "wayland-mandelview-test";

// A plain desktop, so that nothing but the windows on it is drawn: no panel,
// no animations, no screen lock.
void write_configuration(const std::string& path) {
    std::ofstream ini(path);
    // The background is desktop_colour with an opaque alpha byte in front: 0xffff00ff here,
    // 0xFF00FF there. The two must change together, or start_weston waits in vain for its desktop.
    ini << "[core]\nidle-time=0\n"
           "[shell]\nbackground-color=0xffff00ff\npanel-position=none\nlocking=false\n"
           "animation=none\nclose-animation=none\nstartup-animation=none\n"
           "focus-animation=none\n";
}

// Called for each global the compositor announces; data is the bool that answers() passed in with
// the listener.
void note_seat(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, "wl_seat") == 0) {
        *static_cast<bool*>(data) = true;
    }
}

// A listener needs a function for every event, so this one stands in for removals.
void ignore_removal(void*, wl_registry*, std::uint32_t) {}

// Whether the compositor answers a client, and with a seat when one is wanted.
bool answers(const std::string& socket, bool seat_wanted) {
    wl_display* display = wl_display_connect(socket.c_str());
    if (display == nullptr) {
        return false;
    }
    static constexpr wl_registry_listener listener = {note_seat, ignore_removal};
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &seat);
    // The compositor announces its globals before it replies to the round trip, so note_seat has
    // seen them when this returns. A negative result means the connection broke.
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered && (seat || !seat_wanted);
}

// Runs argv with the given environment in a folder, and waits for it (killing
// it after the time); its exit status, or -1.
int run_in(const std::string& folder, const std::vector<std::string>& argv,
           const std::vector<std::string>& environment, std::chrono::seconds within) {
    // Both lists are built before the fork, so that the child need not allocate memory for them.
    std::vector<char*> args = exec_list(argv);
    std::vector<char*> envp = exec_list(environment);
    const pid_t child = fork();
    if (child == 0) {
        silence_standard_streams();
        if (chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        execvpe(args[0], args.data(), envp.data());
        // Reached only when the program could not be run. Both codes, 126 and 127, come back to
        // the caller as a status other than 0.
        _exit(127);
    }
    if (child < 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + within;
    int status = 0;
    // waitpid gives 0 as long as the child runs, so the loop looks at the clock every 10 ms
    // instead of blocking.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // The killed child is still waited for, so that it does not stay behind as a zombie.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    // A child ended by a signal has no exit status and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The environments made here replace the test's whole environment, so PATH has to be put into them
// by hand.
std::string search_path() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

} // namespace

// The source is left with pid -1, an empty folder and keys -1, so its destructor stops nothing.
// The folder is exchanged rather than moved because a moved-from string need not be empty, and
// stop_weston removes whatever folder is named there.
WestonServer::WestonServer(WestonServer&& other) noexcept
    : pid(std::exchange(other.pid, -1)), folder(std::exchange(other.folder, {})),
      socket(std::move(other.socket)), failure(std::move(other.failure)),
      keys(std::exchange(other.keys, -1)), started_by(other.started_by) {}

WestonServer& WestonServer::operator=(WestonServer&& other) noexcept {
    if (this != &other) {
        // The server held until now is stopped first; otherwise its process, pipe end and folder
        // would have no owner.
        stop_weston(*this);
        pid = std::exchange(other.pid, -1);
        folder = std::exchange(other.folder, {});
        socket = std::move(other.socket);
        failure = std::move(other.failure);
        keys = std::exchange(other.keys, -1);
        started_by = other.started_by;
    }
    return *this;
}

// A server that was never started has started_by -1, which is no process's id, so nothing is done
// for it.
WestonServer::~WestonServer() {
    // Not from a forked child of the test that ends by exit().
    if (started_by == getpid()) {
        stop_weston(*this);
    }
}

WestonServer start_weston(const WestonOptions& options) {
    ensure_standard_streams_open();
    WestonServer server;
    // Set before the first early return, so that the destructor also clears up after a start that
    // failed halfway.
    server.started_by = getpid();
    server.folder = make_temporary_folder(); // mode 0700, as a runtime folder must be
    if (server.folder.empty()) {
        server.failure = "no runtime folder";
        return server;
    }
    // Weston gets the bare name and puts the socket in XDG_RUNTIME_DIR, which is this folder.
    // Clients get the absolute path, so the test's own XDG_RUNTIME_DIR does not matter.
    server.socket = server.folder + "/" + socket_name;
    const std::string configuration = server.folder + "/weston.ini";
    write_configuration(configuration);
    int keys[2];
    // Close-on-exec keeps both ends out of other programs the test starts, such as the
    // screenshooter.
    if (pipe2(keys, O_CLOEXEC) != 0) {
        server.failure = "no pipe for the seat's keys";
        return server;
    }
    server.keys = keys[1];
    std::vector<std::string> argv = {
        "weston",
        "--backend=headless-backend.so",
        "--use-pixman",
        "--socket=" + std::string(socket_name),
        "--width=" + std::to_string(options.width),
        "--height=" + std::to_string(options.height),
        "--scale=" + std::to_string(options.scale),
        "--config=" + configuration,
        "--log=" + server.folder + "/weston.log",
        "--idle-time=0",
        // The screenshooter answers any client only with the debug protocols.
        "--debug",
    };
    if (options.seat) {
        argv.push_back("--modules=" MANDELVIEW_WESTON_SEAT_MODULE);
    }
    const std::vector<std::string> environment = {
        "PATH=" + search_path(),
        "XDG_RUNTIME_DIR=" + server.folder,
        "MANDELVIEW_TEST_KEYS_FD=3",
    };
    std::vector<char*> args = exec_list(argv);
    std::vector<char*> envp = exec_list(environment);
    server.pid = fork();
    if (server.pid == 0) {
        silence_standard_streams();
        // Descriptor 3 reaches Weston, also when the pipe's end is 3 already.
        dup2(keys[0], 3);
        // dup2 clears close-on-exec on its copy, but does nothing when both numbers are the same;
        // the flag is then still set and has to be cleared here.
        fcntl(3, F_SETFD, 0);
        setsid(); // a terminal's interrupt key is not for the compositor
        end_with_parent(server.started_by);
        execvpe("weston", args.data(), envp.data());
        _exit(127);
    }
    // The parent only writes keys, so it gives up the reading end, also when the fork failed.
    close(keys[0]);
    if (server.pid < 0) {
        server.failure = "fork failed";
        return server;
    }
    // One deadline covers both waits below: what the first uses up is missing from the second.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!answers(server.socket, options.seat)) {
        int status = 0;
        // Looks for an early end at each turn, so that a Weston that cannot start is reported at
        // once and not after 20 seconds.
        if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
            // The process has been reaped and its id may be given to another, so stop_weston must
            // not signal it.
            server.pid = -1;
            server.failure = WIFEXITED(status) && WEXITSTATUS(status) == 127
                                 ? "weston is not installed"
                                 : "weston ended at start-up: " + weston_log(server);
            return server;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The log lies in the runtime folder, so it is read before stop_weston removes that
            // folder.
            const std::string failure = "weston did not answer: " + weston_log(server);
            stop_weston(server);
            server.failure = failure;
            return server;
        }
        std::this_thread::sleep_for(20ms);
    }
    // The shell's own client draws the desktop: until it has, a window's
    // surroundings are not yet the desktop's colour.
    for (;;) {
        if (const auto shot = take_screenshot(server); shot && shot->at(0, 0) == desktop_colour) {
            return server;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            const std::string failure = "weston drew no desktop: " + weston_log(server);
            stop_weston(server);
            server.failure = failure;
            return server;
        }
        std::this_thread::sleep_for(20ms);
    }
}

void stop_weston(WestonServer& server) {
    // The check matters: kill with -1 would signal every process the test may signal. The wait
    // that follows has Weston gone before its folder is removed, and the resets make a second call
    // do nothing.
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
    server.pid = -1;
    if (server.keys >= 0) {
        close(server.keys);
        server.keys = -1;
    }
    if (!server.folder.empty()) {
        remove_tree(server.folder);
        server.folder.clear();
    }
}

std::optional<RgbImage> take_screenshot(const WestonServer& server) {
    // The screenshooter names its file by the time: a folder of its own for
    // each picture.
    const std::string folder = make_temporary_folder();
    if (folder.empty()) {
        return std::nullopt;
    }
    const int status = run_in(folder, {"weston-screenshooter"},
                              {"PATH=" + search_path(), "WAYLAND_DISPLAY=" + server.socket,
                               "XDG_RUNTIME_DIR=" + server.folder},
                              20s);
    std::optional<RgbImage> picture;
    std::error_code ignored;
    if (status == 0) {
        // With the error code, a folder that cannot be opened gives an empty walk and so nullopt,
        // not an exception.
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            if (entry.path().extension() != ".png") {
                continue;
            }
            if (const auto shot = read_rgba_png(entry.path().string())) {
                RgbImage image{shot->width, shot->height, {}};
                for (const std::uint32_t pixel : shot->pixels) {
                    // The top byte is dropped, so that pixels compare equal to plain 0xRRGGBB
                    // values such as desktop_colour.
                    image.pixels.push_back(pixel & 0xFFFFFFu);
                }
                picture = std::move(image);
            }
        }
    }
    remove_tree(folder);
    return picture;
}

// One byte goes through the pipe, so only codes 0 to 255 arrive unchanged. True means that the
// byte was written, not that a window has had the key yet.
bool press_key(const WestonServer& server, int key_code) {
    const unsigned char code = static_cast<unsigned char>(key_code);
    return server.keys >= 0 && write(server.keys, &code, 1) == 1;
}

std::string weston_log(const WestonServer& server) {
    const std::string log = read_file(server.folder + "/weston.log");
    constexpr std::size_t tail = 3000;
    // Of a log of 10000 bytes, those from 7000 on are kept.
    return log.size() > tail ? log.substr(log.size() - tail) : log;
}
