#include "support/temporary_folder.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* run_prefix = "mandelview-tests-";
// The run's lock: held by the program that made the run folder for as long
// as it lives (and by its forked children), released by the system however
// it ends.
constexpr const char* lock_name = ".lock";

std::vector<std::string> names_in_folder(DIR* listing) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    return names;
}

bool remove_entry(int parent, const char* name);

// Removes what the folder open as folder holds, but for the entry named keep;
// closes folder.
bool empty_folder(int folder, const char* keep = nullptr) {
    // A folder its owner may not write to or search is opened to them first.
    struct stat status {};
    if (fstat(folder, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU) {
        fchmod(folder, status.st_mode | S_IRWXU);
    }
    DIR* listing = fdopendir(folder);
    if (listing == nullptr) {
        close(folder);
        return false;
    }
    bool emptied = true;
    for (const std::string& name : names_in_folder(listing)) {
        if (keep == nullptr || name != keep) {
            emptied = remove_entry(dirfd(listing), name.c_str()) && emptied;
        }
    }
    closedir(listing);
    return emptied;
}

bool remove_entry(int parent, const char* name) {
    if (unlinkat(parent, name, 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return false;
    }
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0 && errno == EACCES && geteuid() != 0) {
        // Shut to its owner, who alone may change that (root is never shut
        // out): opened to them.
        if (fchmodat(parent, name, S_IRWXU, 0) == 0) {
            folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
    }
    if (folder < 0) {
        return false;
    }
    const bool emptied = empty_folder(folder);
    return (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && emptied;
}

// Removes a run folder open as folder whose lock, lock, this process holds:
// all it holds, then the lock, then the folder itself. A removal cut short
// leaves the lock in place, so that the next sweep finishes it.
void remove_run(const std::string& path, int folder, int lock) {
    const int listing = dup(folder);
    if (listing >= 0 && empty_folder(listing, lock_name)) {
        unlinkat(folder, lock_name, 0);
        rmdir(path.c_str());
    }
    close(lock);
}

// The run folders of programs that are gone: those of this user, shut to
// everyone else, whose lock nobody holds. A run folder without its lock is
// still being made.
void remove_abandoned_runs(const std::string& root) {
    DIR* listing = opendir(root.c_str());
    if (listing == nullptr) {
        return;
    }
    const std::vector<std::string> names = names_in_folder(listing);
    closedir(listing);
    for (const std::string& name : names) {
        if (!name.starts_with(run_prefix)) {
            continue;
        }
        const std::string path = root + "/" + name;
        const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            continue;
        }
        struct stat status {};
        if (fstat(folder, &status) == 0 && status.st_uid == geteuid() &&
            (status.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            const int lock = openat(folder, lock_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) {
                remove_run(path, folder, lock);
            } else if (lock >= 0) {
                close(lock);
            }
        }
        close(folder);
    }
}

// This program's run folder, made at its first folder.
struct RunFolder {
    std::mutex guard;
    std::string path; // empty until made
    int lock = -1;
    pid_t owner = 0; // the program that made it; its forked children leave it be
    std::vector<std::string> of_this_test;

    ~RunFolder() {
        if (!path.empty() && owner == getpid()) {
            const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folder >= 0) {
                remove_run(path, folder, lock);
                close(folder);
            }
        }
    }
};

RunFolder& run_folder() {
    static RunFolder run;
    return run;
}

void remove_folders_of_this_test() {
    RunFolder& run = run_folder();
    const std::lock_guard<std::mutex> held(run.guard);
    for (const std::string& folder : run.of_this_test) {
        remove_tree(folder);
    }
    run.of_this_test.clear();
}

class RemoveFoldersAtTestEnd : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { remove_folders_of_this_test(); }
};

// Makes the run folder, its lock held, after removing the abandoned ones.
// The lock is taken under another name before it gets its own, so that no
// sweep ever finds a live run's lock free.
bool make_run_folder(RunFolder& run) {
    const std::string root = temporary_root();
    remove_abandoned_runs(root);
    std::string path = root + "/" + run_prefix + "XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        return false;
    }
    const std::string taking = path + "/.lock-taking";
    int lock = open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock >= 0 && lock <= STDERR_FILENO) {
        // Not on a standard stream's number, which a test may have closed.
        const int above = fcntl(lock, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(lock);
        lock = above;
    }
    if (lock < 0 || flock(lock, LOCK_EX) != 0 ||
        rename(taking.c_str(), (path + "/" + lock_name).c_str()) != 0) {
        if (lock >= 0) {
            close(lock);
        }
        remove_tree(path);
        return false;
    }
    // Others may pass through to a folder a test opened to them (for the
    // program run as another user), but not list or add anything.
    chmod(path.c_str(), 0711);
    run.path = path;
    run.lock = lock;
    run.owner = getpid();
    testing::UnitTest::GetInstance()->listeners().Append(new RemoveFoldersAtTestEnd);
    return true;
}

} // namespace

std::string temporary_root() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::string make_temporary_folder() {
    RunFolder& run = run_folder();
    const std::lock_guard<std::mutex> held(run.guard);
    // A forked child makes its folders in the program's run folder, which
    // the program removes.
    if (run.path.empty() && !make_run_folder(run)) {
        return {};
    }
    std::string path = run.path + "/XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        return {};
    }
    if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        run.of_this_test.push_back(path);
    }
    return path;
}

UnnamedFile::UnnamedFile() {
    const std::string root = temporary_root();
    fd_ = open(root.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        // A file system without unnamed files: the name goes as soon as the
        // file is open.
        std::string path = root + "/mandelview-file-XXXXXX";
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ >= 0) {
            unlink(path.c_str());
        }
    }
}

UnnamedFile::~UnnamedFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::string UnnamedFile::contents() const {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = pread(fd_, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

bool remove_tree(const std::string& path) {
    return remove_entry(AT_FDCWD, path.c_str());
}
