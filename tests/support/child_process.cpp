#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int open_temporary(std::string& path) {
    path = "/tmp/mandelview-child-XXXXXX";
    return mkstemp(path.data());
}

} // namespace

void ensure_standard_streams_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened != fd && opened >= 0) {
                dup2(opened, fd);
                close(opened);
            }
        }
    }
}

void silence_standard_streams() {
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
}

std::vector<char*> exec_list(const std::vector<std::string>& strings) {
    std::vector<char*> list;
    list.reserve(strings.size() + 1);
    for (const std::string& entry : strings) {
        list.push_back(const_cast<char*>(entry.c_str()));
    }
    list.push_back(nullptr);
    return list;
}

std::string make_temporary_folder() {
    std::string path = "/tmp/mandelview-test-XXXXXX";
    return mkdtemp(path.data()) != nullptr ? path : std::string();
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        closedir(dir);
    }
    return names;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

ForkedResult run_forked(const std::function<void()>& body) {
    ensure_standard_streams_open();
    std::string err_path;
    const int err_fd = open_temporary(err_path);
    ForkedResult result;
    if (err_fd < 0) {
        return result;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(err_fd, STDERR_FILENO);
        body();
        _exit(127); // body did not end the process
    }
    close(err_fd);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    }
    result.err = read_file(err_path);
    unlink(err_path.c_str());
    return result;
}

ChildResult run_child(const std::string& program, const ChildRun& run) {
    ensure_standard_streams_open();
    std::string in_path, out_path, err_path;
    const int in_fd = open_temporary(in_path);
    const int out_fd = open_temporary(out_path);
    const int err_fd = open_temporary(err_path);
    ChildResult result;
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) {
        return result;
    }
    if (write(in_fd, run.input.data(), run.input.size()) !=
        static_cast<ssize_t>(run.input.size())) {
        return result;
    }
    lseek(in_fd, 0, SEEK_SET);

    std::vector<char*> envp = exec_list(run.environment);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const pid_t child = fork();
    if (child == 0) {
        // A session of its own: no controlling terminal for the viewer to draw on.
        setsid();
        dup2(in_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        if (!run.working_directory.empty() && chdir(run.working_directory.c_str()) != 0) {
            _exit(127);
        }
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.killed_by = WTERMSIG(status);
    }
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    for (int fd : {in_fd, out_fd, err_fd}) {
        close(fd);
    }
    for (const std::string& path : {in_path, out_path, err_path}) {
        unlink(path.c_str());
    }
    return result;
}
