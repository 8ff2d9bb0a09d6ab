// Where a snapshot's path leads, for the POSIX snapshot file: its symbolic
// links followed to the name that holds the file, or will hold it, and what
// stands at that name.
#pragma once

#include <string>
#include <sys/stat.h>

enum class TargetKind {
    absent,           // nothing yet: a new file is made there
    regular_file,     // a file
    character_device, // a device such as /dev/null, written through
    other,            // a folder, FIFO, socket or block device: never written
};

struct SnapshotTarget {
    std::string path; // the name itself, no longer a symbolic link
    TargetKind kind = TargetKind::absent;
    struct stat status {}; // what stands there, when anything does
    int error = 0;         // why the path leads nowhere (an errno value); 0 when it leads somewhere
};

// Whether links in sticky, world-writable folders (/tmp) are followed only
// when they belong to the user or to the folder's owner.
enum class LinkProtection {
    as_the_system_sets, // the system's fs.protected_symlinks; on where it cannot be read
    on,
};

// Follows path's symbolic links, each relative one from the folder that holds
// it, at most 40 deep (ELOOP beyond), dangling ones included. Where links are
// protected, a link in a sticky, world-writable folder that belongs neither
// to the user nor to the folder's owner is refused (EACCES), as the system
// refuses to open a file through it.
SnapshotTarget find_snapshot_target(const std::string& path,
                                    LinkProtection protection = LinkProtection::as_the_system_sets);

// What a file of this mode is, for a message: "a folder", "a FIFO", ...
const char* kind_of_file(mode_t mode);
