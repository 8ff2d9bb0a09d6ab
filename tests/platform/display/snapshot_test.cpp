/*
 * Writes snapshots into real temporary folders and checks what lands on disk: the decoded picture,
 * the error text, the file mode and the number of files left. A known screen goes through
 * write_snapshot or write_numbered_snapshot, and read_indexed_png brings the palette and indices
 * back for comparison. An empty error string means success. Every test works in a temporary folder
 * made for it, so the file counts depend only on its own steps. The umask and the current folder
 * belong to the whole process, so the tests that change them also set them back.
 */
#include "platform/display/snapshot.h"
#include "support/child_process.h"
#include "support/png_reader.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the screen with a pattern that exposes shifted or swapped pixels: one column right adds 7,
// one row down adds 13. As 7 and 256 share no factor, the first 256 columns of a row already use
// every palette index once. The last pixel, column 319 of row 199, is 4820 % 256 = 212.
Screen patterned_screen() {
    Screen screen;
    screen.dac = vga_default_palette();
    for (int row = 0; row < screen_height; ++row) {
        for (int column = 0; column < screen_width; ++column) {
            screen.pixels[row * screen_width + column] =
                static_cast<std::uint8_t>((column * 7 + row * 13) % 256);
        }
    }
    return screen;
}

// Counts the entries whose names do not start with a dot, which drops "." and "..". Folders and
// links count as well as files, each as one entry. The folder must exist and be readable.
int files_in(const std::string& folder) {
    int count = 0;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir)) {
        count += entry->d_name[0] != '.';
    }
    closedir(dir);
    return count;
}

TEST(Snapshot, WritesAnIndexedPngOfTheScreen) {
    const std::string folder = make_temporary_folder();
    const std::string path = folder + "/shot.png";
    const Screen screen = patterned_screen();
    ASSERT_EQ(write_snapshot(screen, path), "");

    const auto image = read_indexed_png(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 200);
    EXPECT_EQ(image->bit_depth, 8);
    EXPECT_EQ(image->colour_type, 3); // palette
    EXPECT_EQ(image->interlace, 0);
    ASSERT_EQ(image->palette.size(), 256u);
    // VGA levels run from 0 to 63 and must be stretched to the full 0 to 255: 42 becomes 170, 21
    // becomes 85, 63 becomes 255 and 5 becomes 20. Multiplying by four alone would give 168 for 42
    // and 252 for 63.
    EXPECT_EQ(image->palette[1], (std::array<std::uint8_t, 3>{0, 0, 170}));
    EXPECT_EQ(image->palette[6], (std::array<std::uint8_t, 3>{170, 85, 0}));
    EXPECT_EQ(image->palette[15], (std::array<std::uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(image->palette[17], (std::array<std::uint8_t, 3>{20, 20, 20}));
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(), screen.pixels.begin()));
    EXPECT_EQ(files_in(folder), 1) << "no temporary file is left";
}

TEST(Snapshot, ReplacesAnExistingFileWhole) {
    const std::string folder = make_temporary_folder();
    const std::string path = folder + "/shot.png";
    ASSERT_EQ(write_snapshot(patterned_screen(), path), "");
    // The check below relies on a default Screen having all its pixels at index 0, so any index
    // left from the patterned picture shows up.
    Screen blank;
    blank.dac = vga_default_palette();
    ASSERT_EQ(write_snapshot(blank, path), "");
    const auto image = read_indexed_png(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(std::all_of(image->indices.begin(), image->indices.end(),
                            [](std::uint8_t index) { return index == 0; }));
    EXPECT_EQ(files_in(folder), 1);
}

TEST(Snapshot, AFolderThatDoesNotExistIsReportedInOneLine) {
    const std::string folder = make_temporary_folder();
    const std::string error = write_snapshot(patterned_screen(), folder + "/missing/shot.png");
    EXPECT_NE(error.find("cannot write snapshot"), std::string::npos) << error;
    EXPECT_NE(error.find(folder + "/missing/shot.png"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // A count of zero also shows that the missing parent folder was not created.
    EXPECT_EQ(files_in(folder), 0);
}

TEST(Snapshot, APlaceThatCannotBeWrittenIsReportedAndLeavesNoFile) {
    enum class Place { read_only_folder, file_as_folder, path_is_a_folder };
    struct Case {
        const char* name;
        Place place;
    };
    const Case cases[] = {
        {"a folder without write permission", Place::read_only_folder},
        // These two fail for root as well.
        {"a file where a folder should be", Place::file_as_folder},
        {"the path names a folder: the temporary file is written, the rename fails",
         Place::path_is_a_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.place == Place::read_only_folder && geteuid() == 0) {
            continue; // root may write anywhere
        }
        const std::string folder = make_temporary_folder();
        std::string path = folder + "/shot.png";
        // What the case itself puts in the folder, so that anything beyond it is a leftover of the
        // failed write.
        int files_before = 0;
        switch (c.place) {
        case Place::read_only_folder:
            // Read and search permission stay, but no new entry can be created.
            chmod(folder.c_str(), 0500);
            break;
        case Place::file_as_folder:
            close(open((folder + "/file").c_str(), O_WRONLY | O_CREAT, 0600));
            path = folder + "/file/shot.png";
            files_before = 1;
            break;
        case Place::path_is_a_folder:
            mkdir(path.c_str(), 0700);
            files_before = 1;
            break;
        }
        const std::string error = write_snapshot(patterned_screen(), path);
        // Write permission comes back before the checks, so the folder can be emptied whatever
        // they find.
        chmod(folder.c_str(), 0700);
        EXPECT_TRUE(error.starts_with("mandelview: cannot write snapshot " + path + ": ")) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(files_in(folder), files_before);
    }
}

TEST(Snapshot, TheFileGetsTheModeOfANewFile) {
    const std::string folder = make_temporary_folder();
    // A fixed mask makes the expected mode independent of the caller's: 0666 without 022 is 0644.
    // A temporary file made with mode 0600 and merely renamed would fail here.
    const mode_t old_mask = umask(022);
    ASSERT_EQ(write_snapshot(patterned_screen(), folder + "/shot.png"), "");
    umask(old_mask);
    struct stat status {};
    ASSERT_EQ(stat((folder + "/shot.png").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

// ASSERT_NE needs a function returning void, and its failure leaves only this helper, not the test
// that called it. No newline is added, so the text can later be compared exactly.
void write_text(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

TEST(Snapshot, NumberedSnapshotsTakeTheFirstFreeNameAndLeaveOthersAlone) {
    const std::string folder = make_temporary_folder();
    write_text(folder + "/mandelview-0001.png", "one");
    write_text(folder + "/mandelview-0003.png", "three");
    // A link, even one to nowhere, is a taken name: it is not written through.
    ASSERT_EQ(
        symlink((folder + "/elsewhere.png").c_str(), (folder + "/mandelview-0002.png").c_str()), 0);

    const Screen screen = patterned_screen();
    const NumberedSnapshot first = write_numbered_snapshot(screen, folder);
    EXPECT_EQ(first.error, "");
    // Numbers 1 and 3 are files and 2 is a link, so 4 is the first free one; the next call then
    // finds 4 taken and gets 5.
    EXPECT_EQ(first.path, folder + "/mandelview-0004.png");
    const NumberedSnapshot second = write_numbered_snapshot(screen, folder);
    EXPECT_EQ(second.path, folder + "/mandelview-0005.png");

    const auto image = read_indexed_png(second.path);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(), screen.pixels.begin()));
    EXPECT_EQ(read_file(folder + "/mandelview-0001.png"), "one");
    EXPECT_EQ(read_file(folder + "/mandelview-0003.png"), "three");
    struct stat status {};
    // stat follows links, so its failure here means nothing was created at the link's target.
    EXPECT_NE(stat((folder + "/elsewhere.png").c_str(), &status), 0);
    // Two text files, the link and two snapshots make five.
    EXPECT_EQ(files_in(folder), 5) << "no temporary file is left";
}

TEST(Snapshot, NumberedSnapshotsFillAGapFirstAndUseTheCurrentFolderByDefault) {
    const std::string folder = make_temporary_folder();
    write_text(folder + "/mandelview-0002.png", "two");
    // With a null buffer getcwd allocates the string itself, hence the free below.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    const NumberedSnapshot written = write_numbered_snapshot(patterned_screen(), "");
    // EXPECT rather than ASSERT, so that the buffer is freed even if going back fails.
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(written.error, "");
    // The lowest free number is taken, not the one after the highest, and an empty folder adds no
    // prefix to the path.
    EXPECT_EQ(written.path, "mandelview-0001.png");
    EXPECT_TRUE(read_indexed_png(folder + "/mandelview-0001.png").has_value());
}

TEST(Snapshot, ANumberedSnapshotThatCannotBeWrittenIsReportedInOneLine) {
    const std::string folder = make_temporary_folder() + "/missing";
    const NumberedSnapshot written = write_numbered_snapshot(patterned_screen(), folder);
    // The message names number 1, so a missing folder is not mistaken for a taken name that would
    // send the search on to the next number.
    EXPECT_NE(written.error.find("cannot write snapshot " + folder + "/mandelview-0001.png"),
              std::string::npos)
        << written.error;
    EXPECT_EQ(written.error.find('\n'), std::string::npos);
}

} // namespace
