// A snapshot's bytes into the file system, as POSIX files allow: the target
// found with its links followed; a new file made without a name (O_TMPFILE)
// and linked to its name only when complete, never over anything that stands
// there by then; an existing file exchanged with it in one step (renameat2's
// RENAME_EXCHANGE), and swapped back when what came back is not the file that
// was checked; a file of several names written in place; a device written
// through. Where the file system has none of these, the older ways: a
// temporary name beside the target, a hard link, a rename.
#include "platform/console/posix_io.h"
#include "platform/display/posix_snapshot_target.h"
#include "platform/display/snapshot_file.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <array>
#include <cerrno>
#include <chrono>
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

// The error for a file that turned out, at the last step, not to be the one
// checked: the message says it changed.
constexpr int changed_meanwhile = -2;

std::string reason_for(int error) {
    return error == changed_meanwhile ? "it changed while it was being written"
                                      : std::strerror(error);
}

// The temporary name of the image's file, while it has one: removed on every
// way out, from a signal handler too (with unlink alone), so that no signal,
// however many come, leaves it behind. An image made without a name has one
// only for the moment of its exchange with the file it replaces; only where the
// file system cannot make a file without a name does it have one while it is
// written, which SIGKILL, which no handler sees, can leave. Empty while there
// is none.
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

// Gives the image's file a temporary name beside path through name_it(name)
// (0, EEXIST to try another name, or why not), the name registered in the
// same breath as it is made, with the signals held, so that no signal comes
// between. name_it gets path.XXXXXX with the Xs to replace.
template <typename NameIt>
int name_temporary(const std::string& path, NameIt name_it) {
    const std::string pattern = path + ".XXXXXX";
    if (pattern.size() >= temporary_name.size()) {
        return ENAMETOOLONG;
    }
    const SignalsHeld held = hold_exit_signals();
    std::memcpy(temporary_name.data(), pattern.c_str(), pattern.size() + 1);
    const int error = name_it(temporary_name.data());
    if (error == 0) {
        register_exit_steps(temporary_steps);
    } else {
        temporary_name[0] = '\0';
    }
    release_held_signals(held);
    return error;
}

// Ends the temporary name: place(name) moves the file elsewhere (0, or why
// not), after which the name no longer holds it; on failure, or with no
// place, the name is removed.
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

// The image's file on its way: its descriptor, whether it has a temporary name
// (else it has no name at all), and what it is, to know it again.
struct ImageFile {
    int fd = -1;
    bool named = false;
    struct stat status {};
};

// The folder that holds path, for a file made there without a name.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The name of an open descriptor under /proc, through which linkat gives a
// file made without a name its first one.
std::array<char, 32> descriptor_path(int fd) {
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/self/fd/%d", fd);
    return path;
}

// Whether a file made without a name can be given one: through /proc, or,
// where it is not mounted, by AT_EMPTY_PATH, which needs the right to look up
// any file (root has it).
bool can_name_unnamed_files() {
    return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
}

// Gives the file made without a name the name path, never over anything
// (linkat fails with EEXIST whatever stands there: a file, a FIFO, a link,
// dangling or not). 0, or why not.
int link_unnamed(int fd, const char* path) {
    const std::array<char, 32> by_descriptor = descriptor_path(fd);
    if (linkat(AT_FDCWD, by_descriptor.data(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT || access("/proc/self/fd", X_OK) == 0) {
        return errno;
    }
    return linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// A name of the form path.XXXXXX for link_unnamed, the Xs from the clock and
// the attempt: the link fails with EEXIST where the name is taken, and
// another is tried.
int link_unnamed_temporary(int fd, const std::string& path) {
    constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    auto seed = static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid());
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        error = name_temporary(path, [&](char* name) {
            char* xs = name + std::strlen(name) - 6;
            for (int i = 0; i < 6; ++i) {
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                xs[i] = letters[(seed >> 33) % letters.size()];
            }
            return link_unnamed(fd, name);
        });
    }
    return error;
}

// A new file for the image beside path, without a name (O_TMPFILE) where the
// file system allows, else under a temporary name (path.XXXXXX, private to the
// user); then mode and, where it can be, the owner of the file it replaces.
// 0 with file open, or why not.
int open_image_file(const std::string& path, mode_t mode, const struct stat* replaced,
                    ImageFile& file) {
    file = {};
    if (can_name_unnamed_files()) {
        file.fd = open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (file.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
    }
    if (file.fd < 0) {
        const int error = name_temporary(path, [&](char* name) {
            file.fd = mkostemp(name, O_CLOEXEC);
            return file.fd >= 0 ? 0 : errno;
        });
        if (error != 0) {
            return error;
        }
        file.named = true;
    }
    if (replaced != nullptr) {
        // Root gives the file back to its owner; anyone may keep its group
        // when they are in it. Where that fails, the file is the user's.
        if (geteuid() == 0) {
            [[maybe_unused]] const int ignored =
                fchown(file.fd, replaced->st_uid, replaced->st_gid);
        } else if (replaced->st_gid != getegid()) {
            [[maybe_unused]] const int ignored =
                fchown(file.fd, static_cast<uid_t>(-1), replaced->st_gid);
        }
    }
    fchmod(file.fd, mode);
    fstat(file.fd, &file.status);
    return 0;
}

// Closes the image's file; a temporary name it still has is removed.
void close_image_file(ImageFile& file) {
    if (file.named) {
        remove_temporary();
        file.named = false;
    }
    if (file.fd >= 0) {
        close(file.fd);
        file.fd = -1;
    }
}

// The image into a new file (see open_image_file). 0 with the file complete
// and still open, or why not (the file then gone).
int write_image_file(const std::string& path, ImageBytes png, mode_t mode,
                     const struct stat* replaced, ImageFile& file) {
    if (const int error = open_image_file(path, mode, replaced, file); error != 0) {
        return error;
    }
    if (const int error = write_bytes(file.fd, png); error != 0) {
        close_image_file(file);
        return error;
    }
    return 0;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives a file under a temporary name the name path unless something is there
// already (EEXIST): a hard link, then the temporary name removed; where the
// file system has no hard links, a rename that refuses to replace; where it
// has neither, the name claimed empty, then the rename onto it (which
// replaces what took the claimed name's place in between, if anything did).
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

// The complete image's file takes the name path, unless something is there
// already (EEXIST). The file is closed either way; on failure it is gone.
int place_image_file(ImageFile& file, const char* path) {
    int error = 0;
    if (file.named) {
        error = end_temporary(
            [&](const char* temporary) { return place_without_replacing(temporary, path); });
        file.named = false;
    } else {
        error = link_unnamed(file.fd, path);
    }
    if (close(file.fd) != 0 && error == 0) {
        error = errno;
    }
    file.fd = -1;
    return error;
}

// The complete image's file takes the place of the file at path, which must be
// the one checked: the two are exchanged in one step, and what came back is
// looked at. Anything other than the checked file (a FIFO, a link, another
// file put there since the check) is swapped back into its place, and the
// image removed: changed_meanwhile. Where the file system cannot exchange, the
// image is renamed over path after a last look, which leaves the moment
// between the look and the rename. The file is closed either way.
int exchange_image_file(ImageFile& file, const std::string& path, const struct stat& checked) {
    if (!file.named) {
        if (const int error = link_unnamed_temporary(file.fd, path); error != 0) {
            close_image_file(file);
            return error;
        }
        file.named = true;
    }
    const int error = end_temporary([&](char* temporary) {
        if (renameat2(AT_FDCWD, temporary, AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
            struct stat came_back {};
            if (lstat(temporary, &came_back) == 0 && same_file(came_back, checked)) {
                unlink(temporary); // the replaced file
                return 0;
            }
            // Back where it was; the image, under the temporary name again
            // unless something moved it meanwhile, goes.
            renameat2(AT_FDCWD, temporary, AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
            struct stat ours {};
            if (lstat(temporary, &ours) == 0 && !same_file(ours, file.status)) {
                temporary[0] = '\0'; // not ours to remove
            }
            return changed_meanwhile;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            return errno;
        }
        struct stat now {};
        if (lstat(path.c_str(), &now) != 0 || !same_file(now, checked)) {
            return changed_meanwhile;
        }
        return std::rename(temporary, path.c_str()) == 0 ? 0 : errno;
    });
    file.named = false;
    const int closed = close(file.fd) == 0 ? 0 : errno;
    file.fd = -1;
    return error != 0 ? error : closed;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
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

// A new file: complete before it has a name, then given its name unless
// something appeared there meanwhile (EEXIST).
int write_new_file(const std::string& path, ImageBytes png) {
    ImageFile file;
    if (const int error = write_image_file(path, png, new_file_mode(), nullptr, file); error != 0) {
        return error;
    }
    return place_image_file(file, path.c_str());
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
    return error == 0 ? std::string() : failure(path, target, reason_for(error));
}

// An existing file, which the user must be able to write to. A file with one
// name is replaced whole (no reader ever sees half an image, and a second
// signal leaves the old file as it was), keeping its permissions and, for
// root, its owner; setuid, setgid and sticky bits make no sense on an image
// and are not kept. What is replaced is the file opened and checked here, or
// nothing (see exchange_image_file). A file with other names too is one file
// under several names, which the user asked to have written: it is written in
// place, so that all its names show the new image, at the cost of the
// whole-file replacement (a second signal in the middle of the one write can
// leave it cut short). So is a file in a folder the user cannot create a file
// in.
std::string write_existing_file(const std::string& path, const SnapshotTarget& target,
                                ImageBytes png) {
    return write_found_target(path, target, [&](int fd, const struct stat& status) {
        if (status.st_nlink > 1) {
            return write_in_place(fd, png);
        }
        ImageFile file;
        const int error = write_image_file(target.path, png, status.st_mode & 0777, &status, file);
        if (error == EACCES || error == EPERM) {
            return write_in_place(fd, png);
        }
        if (error != 0) {
            return error;
        }
        return exchange_image_file(file, target.path, status);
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

NumberedSnapshot write_numbered_snapshot_file(const std::string& folder, ImageBytes png,
                                              std::string_view extension) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    auto numbered = [&](int number) { return numbered_snapshot_name(folder, number, extension); };
    // Written once, without a name where the file system allows (else under
    // a temporary one), then given the first free name: the name is taken
    // only with the image complete, never over anything.
    ImageFile file;
    if (const int error =
            write_image_file(prefix + "mandelview", png, new_file_mode(), nullptr, file);
        error != 0) {
        return {numbered(1), snapshot_failure(numbered(1), std::strerror(error))};
    }
    constexpr int last_number = 9999;
    int number = 1;
    int error = 0;
    if (file.named) {
        error = end_temporary([&](const char* temporary) {
            for (;; ++number) {
                const int placed = place_without_replacing(temporary, numbered(number).c_str());
                if (placed != EEXIST || number == last_number) {
                    return placed;
                }
            }
        });
        file.named = false;
    } else {
        for (;; ++number) {
            error = link_unnamed(file.fd, numbered(number).c_str());
            if (error != EEXIST || number == last_number) {
                break;
            }
        }
    }
    close_image_file(file);
    if (error == 0) {
        return {numbered(number), {}};
    }
    if (error != EEXIST) {
        return {numbered(number), snapshot_failure(numbered(number), std::strerror(error))};
    }
    return {{}, numbered_names_taken(folder, extension)};
}
