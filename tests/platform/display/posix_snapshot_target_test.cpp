// Where a snapshot's path leads: links followed from the folder that holds
// them, to a name that may not exist yet, and what stands there.
#include "platform/display/posix_snapshot_target.h"
#include "support/child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void make_file(const std::string& path) {
    // The file stays empty: these tests look at what kind of thing stands at a path, not at its
    // contents.
    close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
}

TEST(SnapshotTarget, LinksAreFollowedToTheNameThatHoldsTheFile) {
    const std::string folder = make_temporary_folder();
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0700), 0);
    make_file(folder + "/sub/file.png");
    ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
    struct Link {
        const char* name;
        const char* leads_to;
    };
    // Relative links lead on from the folder the link is in, not from the
    // current folder.
    const Link links[] = {
        {"sub/relative.png", "file.png"},
        {"up.png", "sub/../sub/file.png"},
        {"chain.png", "up.png"},
        {"sub/dangling.png", "../new.png"},
        {"to_fifo", "fifo"},
        {"loop_a", "loop_b"},
        {"loop_b", "loop_a"},
        {"sub/absolute.png", ""}, // filled in below
    };
    const std::string absolute = folder + "/sub/file.png";
    for (const Link& link : links) {
        // The absolute path is known only once the temporary folder exists, so an empty text in
        // the table stands for it.
        const std::string text = *link.leads_to != '\0' ? link.leads_to : absolute;
        // A symbolic link can be made before its target exists, which lets the dangling link and
        // both halves of the loop be made in table order.
        ASSERT_EQ(symlink(text.c_str(), (folder + "/" + link.name).c_str()), 0) << link.name;
    }

    struct Case {
        const char* path;
        const char* leads_to; // under folder
        TargetKind kind;
        int error;
    };
    // Paths are joined but not tidied: up.png gives sub/../sub/file.png, and chain.png reaches the
    // same text through two links. The link sub/dangling.png leads on from sub, so ../new.png
    // becomes sub/../new.png. A missing last name is no error but the kind absent; a loop, or a
    // file used as a folder, gives an errno value.
    const Case cases[] = {
        {"sub/file.png", "sub/file.png", TargetKind::regular_file, 0},
        {"sub/relative.png", "sub/file.png", TargetKind::regular_file, 0},
        {"up.png", "sub/../sub/file.png", TargetKind::regular_file, 0},
        {"chain.png", "sub/../sub/file.png", TargetKind::regular_file, 0},
        {"sub/absolute.png", "sub/file.png", TargetKind::regular_file, 0},
        {"sub/dangling.png", "sub/../new.png", TargetKind::absent, 0},
        {"new.png", "new.png", TargetKind::absent, 0},
        {"to_fifo", "fifo", TargetKind::other, 0},
        {"sub", "sub", TargetKind::other, 0},
        {"loop_a", nullptr, TargetKind::absent, ELOOP},
        {"sub/file.png/below", nullptr, TargetKind::absent, ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SnapshotTarget target = find_snapshot_target(folder + "/" + c.path);
        EXPECT_EQ(target.error, c.error);
        // The rows with an error hold a null leads_to, which must not be joined to a string.
        if (c.error == 0) {
            EXPECT_EQ(target.path, folder + "/" + c.leads_to);
            EXPECT_EQ(target.kind, c.kind);
        }
    }
}

// A chain of links is followed as far as the system follows one in a path
// (40 links), and refused beyond it, as opening the path is.
TEST(SnapshotTarget, AChainOfFortyLinksIsFollowedAndOneOfFortyOneRefused) {
    for (const int links : {40, 41}) {
        SCOPED_TRACE(links);
        const std::string folder = make_temporary_folder();
        make_file(folder + "/file.png");
        std::string leads_to = "file.png";
        for (int link = 1; link <= links; ++link) {
            const std::string name = "link" + std::to_string(link);
            ASSERT_EQ(symlink(leads_to.c_str(), (folder + "/" + name).c_str()), 0);
            leads_to = name;
        }
        const std::string path = folder + "/" + leads_to;
        const int opened = open(path.c_str(), O_RDONLY);
        const int system_error = opened < 0 ? errno : 0;
        if (opened >= 0) {
            close(opened);
        }
        EXPECT_EQ(system_error, links == 40 ? 0 : ELOOP) << "the system's own limit";
        const SnapshotTarget target = find_snapshot_target(path);
        EXPECT_EQ(target.error, system_error);
        if (links == 40) {
            EXPECT_EQ(target.path, folder + "/file.png");
            EXPECT_EQ(target.kind, TargetKind::regular_file);
        }
    }
}

TEST(SnapshotTarget, ALinkInTheCurrentFolderLeadsOnFromIt) {
    const std::string folder = make_temporary_folder();
    ASSERT_EQ(symlink("real.png", (folder + "/link.png").c_str()), 0);
    // Given a null buffer, getcwd allocates the text itself, so it is freed below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    // A bare name has no folder part, and none is added: the result is real.png, not a path with a
    // folder before it.
    const SnapshotTarget target = find_snapshot_target("link.png");
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked. EXPECT rather than ASSERT lets the test go on to free the text.
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(target.error, 0);
    EXPECT_EQ(target.path, "real.png");
    EXPECT_EQ(target.kind, TargetKind::absent);
}

TEST(SnapshotTarget, DevicesAreToldFromOtherSpecialFiles) {
    const SnapshotTarget null_device = find_snapshot_target("/dev/null");
    EXPECT_EQ(null_device.kind, TargetKind::character_device);
    // Bare type bits are enough here, so no socket or block device has to be made.
    EXPECT_STREQ(kind_of_file(S_IFIFO), "a FIFO");
    EXPECT_STREQ(kind_of_file(S_IFSOCK), "a socket");
    EXPECT_STREQ(kind_of_file(S_IFBLK), "a block device");
    EXPECT_STREQ(kind_of_file(S_IFDIR), "a folder");
}

// Someone else's link in a folder anyone may write to (/tmp) is not followed
// where the system protects such links, however the folder is named.
TEST(SnapshotTarget, SomeoneElsesLinkInASharedStickyFolderIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    const std::string folder = make_temporary_folder();
    // Both conditions of a shared folder: 0777 lets anyone write, and 01000 is the sticky bit.
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    const std::string theirs = folder + "/theirs.png";
    const std::string mine = folder + "/mine.png";
    ASSERT_EQ(symlink("/etc/passwd", theirs.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give away /etc/passwd.
    ASSERT_EQ(lchown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_EQ(symlink("elsewhere.png", mine.c_str()), 0);

    EXPECT_EQ(find_snapshot_target(theirs, LinkProtection::on).error, EACCES);
    // The runner's own link in the same folder is followed, so the refusal depends on who owns the
    // link and not on the folder alone.
    const SnapshotTarget own = find_snapshot_target(mine, LinkProtection::on);
    EXPECT_EQ(own.error, 0);
    EXPECT_EQ(own.path, folder + "/elsewhere.png");
    // In a folder that is not shared, the same link is followed.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const SnapshotTarget unshared = find_snapshot_target(theirs, LinkProtection::on);
    EXPECT_EQ(unshared.error, 0);
    EXPECT_EQ(unshared.path, "/etc/passwd");
}

} // namespace
