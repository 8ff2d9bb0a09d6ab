#include "platform/display/posix_snapshot_target.h"

#include "platform/process/posix_kernel_switch.h"

#include <array>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace {

// As the system's own limit on links followed in one path.
constexpr int most_links_followed = 40;

// The folder a name is in, as a path prefix: empty for the current folder.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool links_are_protected() {
    // With no way to tell, the careful answer.
    return kernel_switch_on("/proc/sys/fs/protected_symlinks", true);
}

// The system's rule for following a link in a sticky folder that anyone may
// write to (/tmp): only the user's own links, or those of the folder's owner.
bool may_follow(const struct stat& link, const std::string& folder, LinkProtection protection) {
    struct stat holder {};
    if (stat(folder.empty() ? "." : folder.c_str(), &holder) != 0) {
        return true; // lstat of the link itself succeeded; nothing to judge by
    }
    const bool shared_sticky = (holder.st_mode & S_ISVTX) != 0 && (holder.st_mode & S_IWOTH) != 0;
    if (!shared_sticky || link.st_uid == geteuid() || link.st_uid == holder.st_uid) {
        return true;
    }
    return protection != LinkProtection::on && !links_are_protected();
}

} // namespace

SnapshotTarget find_snapshot_target(const std::string& path, LinkProtection protection) {
    SnapshotTarget target;
    target.path = path;
    for (int followed = 0;; ++followed) {
        if (lstat(target.path.c_str(), &target.status) != 0) {
            target.error = errno == ENOENT ? 0 : errno;
            target.kind = TargetKind::absent;
            target.status = {};
            return target;
        }
        if (!S_ISLNK(target.status.st_mode)) {
            break;
        }
        const std::string folder = folder_of(target.path);
        if (followed == most_links_followed) {
            target.error = ELOOP;
            return target;
        }
        if (!may_follow(target.status, folder, protection)) {
            target.error = EACCES;
            return target;
        }
        std::array<char, PATH_MAX> text{};
        const ssize_t length = readlink(target.path.c_str(), text.data(), text.size());
        if (length < 0 || static_cast<std::size_t>(length) == text.size()) {
            target.error = length < 0 ? errno : ENAMETOOLONG;
            return target;
        }
        const std::string leads_to(text.data(), static_cast<std::size_t>(length));
        target.path = leads_to.starts_with('/') ? leads_to : joined(folder, leads_to);
    }
    if (S_ISREG(target.status.st_mode)) {
        target.kind = TargetKind::regular_file;
    } else if (S_ISCHR(target.status.st_mode)) {
        target.kind = TargetKind::character_device;
    } else {
        target.kind = TargetKind::other;
    }
    return target;
}

const char* kind_of_file(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISREG(mode)) {
        return "a file";
    }
    return "not a file";
}
