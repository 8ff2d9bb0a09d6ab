// The snapshot's file on Windows: written through the system's PNG encoder,
// read back through its decoder, placed by the rules of the POSIX edition as
// far as Windows has them.
#include "platform/console/windows_io.h"
#include "platform/display/snapshot.h"
#include "platform/display/vga_palette.h"
#include "support/png_reader.h"
#include "support/temporary_folder.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

// The factor 7 is odd, so any 256 pixels in a row take every palette index once: pixel 36 gets
// 252, pixel 37 gets 259 - 256 = 3. At 320 pixels a line, each line starts 192 indices on from the
// one above, so a picture read back one line off would not match.
Screen patterned_screen() {
    Screen screen;
    screen.dac = vga_default_palette();
    for (std::size_t at = 0; at < screen.pixels.size(); ++at) {
        screen.pixels[at] = static_cast<std::uint8_t>(at * 7 % 256);
    }
    return screen;
}

// Counts folders as well as files. A folder that cannot be searched gives 0, the same as an empty
// one, so a count of 0 alone does not prove that the folder exists.
int files_in(const std::string& folder) {
    int count = 0;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(widened(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // FindFirstFileW has already filled in the first entry, so it must be counted before the next
    // one is asked for.
    do {
        const std::wstring name = found.cFileName;
        count += name != L"." && name != L"..";
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file on
// return. A failed open goes unreported.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(widened(path).c_str(), std::ios::binary) << text;
}

// Binary mode matters for a PNG: text mode on Windows would turn CR LF into LF and could stop at a
// 0x1A byte, and the PNG signature holds both. A file that cannot be opened reads as empty.
std::string text_of(const std::string& path) {
    std::ifstream in(widened(path).c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(WindowsSnapshotFile, ANewFileIsAnIndexedPngWithTheExactPalette) {
    const std::string folder = make_temporary_folder();
    const std::string path = folder + "\\shot.png";
    const Screen screen = patterned_screen();
    ASSERT_EQ(write_snapshot(screen, path), "");
    const auto image = read_indexed_png(path);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 200);
    ASSERT_EQ(image->palette.size(), 256u);
    for (std::size_t index = 0; index < 256; ++index) {
        const DacColour& colour = screen.dac[index];
        // The expected colours go through dac_to_8bit too, so this checks the palette's order and
        // contents, not the conversion itself.
        EXPECT_EQ(image->palette[index],
                  (std::array<std::uint8_t, 3>{dac_to_8bit(colour.red), dac_to_8bit(colour.green),
                                               dac_to_8bit(colour.blue)}))
            << index;
    }
    EXPECT_TRUE(std::equal(image->indices.begin(), image->indices.end(), screen.pixels.begin()));
    EXPECT_EQ(files_in(folder), 1) << "no temporary file is left";
}

TEST(WindowsSnapshotFile, AnExistingFileIsReplacedWholeAndKeepsItsOtherNames) {
    const std::string folder = make_temporary_folder();
    const std::string path = folder + "\\shot.png";
    write_text(path, "an older file, longer than nothing");
    ASSERT_EQ(write_snapshot(patterned_screen(), path), "");
    EXPECT_TRUE(is_snapshot(path));
    EXPECT_EQ(files_in(folder), 1);

    // A file of two names is one file: both show the new image.
    const std::string other = folder + "\\other.png";
    // The link is made after the first snapshot, so both names lead to the patterned image. Had
    // the next write put a new file under the first name, the second would still show the old
    // pattern instead of index 3 throughout.
    ASSERT_TRUE(CreateHardLinkW(widened(other).c_str(), widened(path).c_str(), nullptr));
    Screen blank = patterned_screen();
    blank.pixels.fill(3);
    ASSERT_EQ(write_snapshot(blank, path), "");
    const auto image = read_indexed_png(other);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(std::all_of(image->indices.begin(), image->indices.end(),
                            [](std::uint8_t index) { return index == 3; }));
    EXPECT_EQ(text_of(other), text_of(path));
    EXPECT_EQ(files_in(folder), 2);
}

// (A read-only file is refused by Windows itself, but not by wine run as
// root, as the suite runs in CI: not tested here.)
TEST(WindowsSnapshotFile, WhatCannotBeWrittenIsOneLineAndLeavesEverythingAsItWas) {
    // Two ways to fail: a path that is itself a folder, and one whose parent folder does not
    // exist.
    const std::string folder = make_temporary_folder();
    const std::string inner = folder + "\\inner";
    CreateDirectoryW(widened(inner).c_str(), nullptr);
    const std::string missing = folder + "\\missing\\shot.png";
    for (const std::string& path : {inner, missing}) {
        const std::string error = write_snapshot(patterned_screen(), path);
        EXPECT_TRUE(error.starts_with("mandelview: cannot write snapshot " + path + ": ")) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // The one entry is the inner folder, so neither attempt left a file or created the missing
    // folder.
    EXPECT_EQ(files_in(folder), 1);
    EXPECT_EQ(files_in(inner), 0);
}

TEST(WindowsSnapshotFile, TheNullDeviceIsWrittenThrough) {
    EXPECT_EQ(write_snapshot(patterned_screen(), "NUL"), "");
}

TEST(WindowsSnapshotFile, NumberedSnapshotsTakeTheFirstFreeNameAndReplaceNothing) {
    const std::string folder = make_temporary_folder();
    // With number 1 taken, the two snapshots must get 2 and 3, and the text in number 1 must
    // survive.
    write_text(folder + "/mandelview-0001.png", "someone else's");
    const NumberedSnapshot first = write_numbered_snapshot(patterned_screen(), folder);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.path, folder + "/mandelview-0002.png");
    EXPECT_TRUE(is_snapshot(first.path));
    const NumberedSnapshot second = write_numbered_snapshot(patterned_screen(), folder);
    EXPECT_EQ(second.path, folder + "/mandelview-0003.png");
    EXPECT_EQ(text_of(folder + "/mandelview-0001.png"), "someone else's");
    EXPECT_EQ(files_in(folder), 3);
}

} // namespace
