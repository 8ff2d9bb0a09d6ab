#include "platform/display/snapshot.h"

#include "platform/display/snapshot_target.h"
#include "platform/process/at_exit.h"
#include "platform/process/exit_signals.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using PngBytes = std::vector<unsigned char>;

// A device that takes no output for this long is given up on.
constexpr int device_stall_limit_ms = 1000;

struct PngRows {
    std::array<png_bytep, screen_height> rows;
    std::array<png_color, 256> palette;
};

PngRows png_rows_of(const Screen& screen) {
    PngRows out{};
    for (int row = 0; row < screen_height; ++row) {
        out.rows[row] = const_cast<png_bytep>(&screen.pixels[row * screen_width]);
    }
    for (std::size_t index = 0; index < out.palette.size(); ++index) {
        out.palette[index] = {dac_to_8bit(screen.dac[index].red),
                              dac_to_8bit(screen.dac[index].green),
                              dac_to_8bit(screen.dac[index].blue)};
    }
    return out;
}

// libpng's own reports would be lines of their own on stderr: an error is
// taken over silently, and a warning is dropped.
[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<PngBytes*>(png_get_io_ptr(png));
    bool appended = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        appended = false;
    }
    if (!appended) {
        png_error(png, "out of memory");
    }
}

void flush_nothing(png_structp) {}

// The whole image in memory, so that what is written to a file is one short
// series of writes, whichever way it is written. libpng reports errors by
// longjmp; nothing with a destructor lives in this frame, so the jump leaves
// no object behind.
bool encode_png(PngRows& data, PngBytes& out) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, append_png_bytes, flush_nothing);
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, data.palette.data(), static_cast<int>(data.palette.size()));
    png_write_info(png, info);
    png_write_image(png, data.rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string failure(const std::string& path, const std::string& reason) {
    return "mandelview: cannot write snapshot " + path + ": " + reason;
}

// Where the path led elsewhere, the message names the place too.
std::string failure(const std::string& path, const SnapshotTarget& target,
                    const std::string& reason) {
    return failure(path, target.path == path ? reason : target.path + ": " + reason);
}

// Writes all of bytes to fd; 0, or why not (an errno value). A descriptor that
// would block is waited for, for as long as it goes on taking output.
int write_all(int fd, const PngBytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd watched{fd, POLLOUT, 0};
            const int ready = poll(&watched, 1, device_stall_limit_ms);
            if (ready == 0) {
                return EAGAIN;
            }
            if (ready < 0 && errno != EINTR) {
                return errno;
            }
        } else {
            return written < 0 ? errno : EIO;
        }
    }
    return 0;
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
int write_temporary(const std::string& path, const PngBytes& png, mode_t mode,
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
    int error = write_all(fd, png);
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
int write_in_place(int fd, const PngBytes& png) {
    if (const int error = write_all(fd, png); error != 0) {
        return error;
    }
    return ftruncate(fd, static_cast<off_t>(png.size())) == 0 ? 0 : errno;
}

// A new file: complete under a temporary name, then given its name unless
// something appeared there meanwhile (EEXIST).
int write_new_file(const std::string& path, const PngBytes& png) {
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

// Closes fd after a write that ended with error (0 for none): empty when both
// went well, else the line that says why not.
std::string closed_after(int fd, int error, const std::string& path, const SnapshotTarget& target) {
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
                                const PngBytes& png) {
    struct stat status {};
    std::string opening_failure;
    const int fd = open_found_target(path, target, status, opening_failure);
    if (fd < 0) {
        return opening_failure;
    }
    int error = 0;
    if (status.st_nlink > 1) {
        error = write_in_place(fd, png);
    } else {
        error = write_temporary(target.path, png, status.st_mode & 0777, &status);
        if (error == EACCES || error == EPERM) {
            error = write_in_place(fd, png);
        } else if (error == 0) {
            error = end_temporary([&](const char* temporary) {
                return std::rename(temporary, target.path.c_str()) == 0 ? 0 : errno;
            });
        }
    }
    return closed_after(fd, error, path, target);
}

// A character device (/dev/null, a terminal, a printer) is written through,
// never replaced, as long as it opens for writing without waiting.
std::string write_through_device(const std::string& path, const SnapshotTarget& target,
                                 const PngBytes& png) {
    struct stat status {};
    std::string opening_failure;
    const int fd = open_found_target(path, target, status, opening_failure);
    if (fd < 0) {
        return opening_failure;
    }
    return closed_after(fd, write_all(fd, png), path, target);
}

bool encoded(const Screen& screen, PngBytes& png) {
    PngRows data = png_rows_of(screen);
    png.reserve(16 * 1024);
    return encode_png(data, png);
}

constexpr const char* cannot_encode = "the image could not be made";

} // namespace

bool writes_snapshot_files() {
    return true;
}

std::string write_snapshot(const Screen& screen, const std::string& path) {
    PngBytes png;
    if (!encoded(screen, png)) {
        return failure(path, cannot_encode);
    }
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
    return failure(path, std::strerror(EEXIST));
}

NumberedSnapshot write_numbered_snapshot(const Screen& screen, const std::string& folder) {
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    auto numbered = [&](int number) {
        std::array<char, 24> name{};
        std::snprintf(name.data(), name.size(), "mandelview-%04d.png", number);
        return prefix + name.data();
    };
    PngBytes png;
    if (!encoded(screen, png)) {
        return {numbered(1), failure(numbered(1), cannot_encode)};
    }
    // Written once under a temporary name, then given the first free name:
    // the name is taken only with the image complete, never over anything.
    if (const int error = write_temporary(prefix + "mandelview", png, new_file_mode(), nullptr);
        error != 0) {
        return {numbered(1), failure(numbered(1), std::strerror(error))};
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
        return {numbered(number), failure(numbered(number), std::strerror(error))};
    }
    return {{},
            "mandelview: cannot write snapshot: mandelview-0001.png to mandelview-9999.png all "
            "exist in " +
                (folder.empty() ? std::string("the current folder") : folder)};
}
