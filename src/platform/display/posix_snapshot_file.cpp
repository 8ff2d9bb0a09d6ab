// A snapshot's bytes into the file system, as POSIX files allow: the target
// found with its links followed, a temporary file beside it given its name
// only when complete, a file of several names written in place, a device
// written through.
#include "platform/console/posix_io.h"
#include "platform/display/posix_snapshot_target.h"
#include "platform/display/snapshot_file.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A device that takes no output for this long is given up on.
constexpr int device_stall_limit_ms = 1000;

// Where the path led elsewhere, the message names the place too.
std::string failure(const std::string& path, const SnapshotTarget& target,
                    const std::string& reason) {
    return snapshot_failure(path, target.path == path ? reason : target.path + ": " + reason);
}

// A device that takes no output is waited for while it goes on taking some,
// and given up on after device_stall_limit_ms without.
int wait_for_stalled_device(int fd) {
    pollfd watched{fd, POLLOUT, 0};
    const int ready = poll(&watched, 1, device_stall_limit_ms);
    if (ready == 0) {
        return EAGAIN;
    }
    return ready < 0 && errno != EINTR ? errno : 0;
}

// Writes all of bytes to fd; 0, or why not (an errno value).
int write_bytes(int fd, ImageBytes bytes) {
    return write_all(fd,
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                     wait_for_stalled_device);
}

// The temporary file beside the target, while it exists: its name is removed
// on every way out, from a signal handler too (with unlink alone), so that no
// signal, however many come, leaves it behind. Empty while there is none.
std::array<char, PATH_MAX> temporary_name{};

void remove_temporary_now() {
    if (temporary_name[0] != '\0') {
        unlink(temporary_name.data());
        temporary_name[0] = '\0';
    }
}

constexpr ExitSteps temporary_steps = {
    .at_exit = remove_temporary_now,
    .in_signal_handler = remove_temporary_now,
};

// Creates the temporary file for path (path.XXXXXX, private to the user);
// returns its descriptor, or minus the reason. The name is registered in the
// same breath as it is created, with the signals held, so that no signal
// comes between.
int make_temporary(const std::string& path) {
    const std::string pattern = path + ".XXXXXX";
    if (pattern.size() >= temporary_name.size()) {
        return -ENAMETOOLONG;
    }
    const SignalsHeld held = hold_exit_signals();
    std::memcpy(temporary_name.data(), pattern.c_str(), pattern.size() + 1);
    const int fd = mkostemp(temporary_name.data(), O_CLOEXEC);
    const int error = errno;
    if (fd >= 0) {
        register_exit_steps(temporary_steps);
    } else {
        temporary_name[0] = '\0';
    }
    release_held_signals(held);
    return fd >= 0 ? fd : -error;
}

// Ends the temporary file: place moves it to its name (0, or why not), after
// which it no longer exists as itself; on failure, or with no place, it is
// removed.
template <typename Place>
int end_temporary(Place place) {
    const SignalsHeld held = hold_exit_signals();
    const int error = place(temporary_name.data());
    if (error != 0) {
        unlink(temporary_name.data());
    }
    temporary_name[0] = '\0';
    withdraw_exit_steps(temporary_steps);
    release_held_signals(held);
    return error;
}

void remove_temporary() {
    end_temporary([](const char*) { return -1; });
}

// Gives the temporary file the name path unless something is there already
// (EEXIST): a hard link, then the temporary name removed; where the file
// system has no hard links, a rename that refuses to replace; where it has
// neither, the name claimed empty, then the rename onto it.
int place_without_replacing(const char* temporary, const char* path) {
    if (link(temporary, path) == 0) {
        unlink(temporary);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
        return errno;
    }
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    const int claimed = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (claimed < 0) {
        return errno;
    }
    close(claimed);
    if (rename(temporary, path) == 0) {
        return 0;
    }
    const int error = errno;
    unlink(path);
    return error;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The image into a new temporary file beside path, with the given mode and,
// where it can be, the owner of the file it replaces. Returns 0 with the file
// complete, or why not (the temporary file then gone).
int write_temporary(const std::string& path, ImageBytes png, mode_t mode,
                    const struct stat* replaced) {
    const int fd = make_temporary(path);
    if (fd < 0) {
        return -fd;
    }
    if (replaced != nullptr) {
        // Root gives the file back to its owner; anyone may keep its group
        // when they are in it. Where that fails, the file is the user's.
        if (geteuid() == 0) {
            [[maybe_unused]] const int ignored = fchown(fd, replaced->st_uid, replaced->st_gid);
        } else if (replaced->st_gid != getegid()) {
            [[maybe_unused]] const int ignored =
                fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
        }
    }
    fchmod(fd, mode);
    int error = write_bytes(fd, png);
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        remove_temporary();
    }
    return error;
}

// Over the file's own bytes, from the start (fd is freshly opened, so its
// offset is 0), then cut to the image's length: the file keeps its identity,
// its other names included.
int write_in_place(int fd, ImageBytes png) {
    if (const int error = write_bytes(fd, png); error != 0) {
        return error;
    }
    return ftruncate(fd, static_cast<off_t>(png.size())) == 0 ? 0 : errno;
}

// A new file: complete under a temporary name, then given its name unless
// something appeared there meanwhile (EEXIST).
int write_new_file(const std::string& path, ImageBytes png) {
    if (const int error = write_temporary(path, png, new_file_mode(), nullptr); error != 0) {
        return error;
    }
    return end_temporary(
        [&](const char* temporary) { return place_without_replacing(temporary, path.c_str()); });
}

// Opens what find_snapshot_target found at target.path for writing, without
// following a link, waiting or taking a controlling terminal, and checks that
// it is still the kind of file that was found there: the descriptor, with its
// status, or -1 with the line that says why not.
int open_found_target(const std::string& path, const SnapshotTarget& target, struct stat& status,
                      std::string& why_not) {
    const int fd =
        open(target.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why_not = failure(path, target, std::strerror(errno));
        return -1;
    }
    if (fstat(fd, &status) != 0 || (status.st_mode & S_IFMT) != (target.status.st_mode & S_IFMT)) {
        close(fd);
        why_not = failure(path, target, "it changed while it was being written");
        return -1;
    }
    return fd;
}

// Opens what find_snapshot_target found (see open_found_target), has write
// write to it (write(fd, status) returns 0 or an errno value), and closes it:
// empty when all went well, else the line that says why not.
template <typename Write>
std::string write_found_target(const std::string& path, const SnapshotTarget& target, Write write) {
    struct stat status {};
    std::string why_not;
    const int fd = open_found_target(path, target, status, why_not);
    if (fd < 0) {
        return why_not;
    }
    int error = write(fd, status);
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 ? std::string() : failure(path, target, std::strerror(error));
}

// An existing file, which the user must be able to write to. A file with one
// name is replaced whole (no reader ever sees half an image, and a second
// signal leaves the old file as it was), keeping its permissions and, for
// root, its owner; setuid, setgid and sticky bits make no sense on an image
// and are not kept. A file with other names too is one file under several
// names, which the user asked to have written: it is written in place, so
// that all its names show the new image, at the cost of the whole-file
// replacement (a second signal in the middle of the one write can leave it
// cut short). So is a file in a folder the user cannot create a file in.
std::string write_existing_file(const std::string& path, const SnapshotTarget& target,
                                ImageBytes png) {
    return write_found_target(path, target, [&](int fd, const struct stat& status) {
        if (status.st_nlink > 1) {
            return write_in_place(fd, png);
        }
        const int error = write_temporary(target.path, png, status.st_mode & 0777, &status);
        if (error == EACCES || error == EPERM) {
            return write_in_place(fd, png);
        }
        if (error != 0) {
            return error;
        }
        return end_temporary([&](const char* temporary) {
            return std::rename(temporary, target.path.c_str()) == 0 ? 0 : errno;
        });
    });
}

// A character device (/dev/null, a terminal, a printer) is written through,
// never replaced, as long as it opens for writing without waiting.
std::string write_through_device(const std::string& path, const SnapshotTarget& target,
                                 ImageBytes png) {
    return write_found_target(path, target,
                              [&](int fd, const struct stat&) { return write_bytes(fd, png); });
}

} // namespace

std::string write_snapshot_file(const std::string& path, ImageBytes png) {
    // A new file that meets one made meanwhile looks again at what is there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const SnapshotTarget target = find_snapshot_target(path);
        if (target.error != 0) {
            return failure(path, target, std::strerror(target.error));
        }
        switch (target.kind) {
        case TargetKind::absent:
            if (const int error = write_new_file(target.path, png); error != EEXIST) {
                return error == 0 ? std::string() : failure(path, target, std::strerror(error));
            }
            break;
        case TargetKind::regular_file:
            return write_existing_file(path, target, png);
        case TargetKind::character_device:
            return write_through_device(path, target, png);
        case TargetKind::other:
            return failure(path, target,
                           std::string(kind_of_file(target.status.st_mode)) +
                               " is there, which a snapshot never replaces");
        }
    }
    return snapshot_failure(path, std::strerror(EEXIST));
}

NumberedSnapshot write_numbered_snapshot_file(const std::string& folder, ImageBytes png) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    auto numbered = [&](int number) { return numbered_snapshot_name(folder, number); };
    // Written once under a temporary name, then given the first free name:
    // the name is taken only with the image complete, never over anything.
    if (const int error = write_temporary(prefix + "mandelview", png, new_file_mode(), nullptr);
        error != 0) {
        return {numbered(1), snapshot_failure(numbered(1), std::strerror(error))};
    }
    constexpr int last_number = 9999;
    int number = 1;
    const int error = end_temporary([&](const char* temporary) {
        for (;; ++number) {
            const int placed = place_without_replacing(temporary, numbered(number).c_str());
            if (placed != EEXIST || number == last_number) {
                return placed;
            }
        }
    });
    if (error == 0) {
        return {numbered(number), {}};
    }
    if (error != EEXIST) {
        return {numbered(number), snapshot_failure(numbered(number), std::strerror(error))};
    }
    return {{},
            "mandelview: cannot write snapshot: mandelview-0001.png to mandelview-9999.png all "
            "exist in " +
                (folder.empty() ? std::string("the current folder") : folder)};
}
