// The test program that temporary_folder_test runs (GTEST_FILTER picks its
// tests): each makes a folder, fills it with what is awkward to remove and
// prints "test <folder>" (its suite's set-up "suite <folder>"), then passes,
// fails, aborts or waits for its standard input to end.
#include "support/temporary_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

void make_file(const std::string& path) {
    close(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
}

// A file, a folder shut even to its owner, one they may only read, each
// holding a file, and a link to the folder outside that the setting
// OUTSIDE_FOLDER names, which must stay as it is.
void fill(const std::string& folder) {
    make_file(folder + "/file");
    for (const char* name : {"/shut", "/read-only"}) {
        ASSERT_EQ(mkdir((folder + name).c_str(), 0700), 0);
        make_file(folder + name + "/file");
    }
    ASSERT_EQ(chmod((folder + "/shut").c_str(), 0), 0);
    ASSERT_EQ(chmod((folder + "/read-only").c_str(), 0500), 0);
    if (const char* outside = std::getenv("OUTSIDE_FOLDER")) {
        ASSERT_EQ(symlink(outside, (folder + "/outside").c_str()), 0);
    }
}

std::string made_by_the_test_before;

std::string folder_announced(const char* kind) {
    const std::string folder = make_temporary_folder();
    EXPECT_FALSE(folder.empty());
    fill(folder);
    std::printf("%s %s\n", kind, folder.c_str());
    std::fflush(stdout);
    return folder;
}

class Child : public testing::Test {
  protected:
    static void SetUpTestSuite() { suite_folder = folder_announced("suite"); }
    static std::string suite_folder;
};

std::string Child::suite_folder;

TEST_F(Child, Passes) {
    made_by_the_test_before = folder_announced("test");
}

TEST_F(Child, Fails) {
    made_by_the_test_before = folder_announced("test");
    ADD_FAILURE() << "the failure planted to show the folder going all the same";
}

TEST_F(Child, SeesTheFolderOfTheTestBeforeGoneAndTheSuitesStill) {
    ASSERT_FALSE(made_by_the_test_before.empty());
    EXPECT_FALSE(exists(made_by_the_test_before));
    EXPECT_TRUE(exists(suite_folder + "/file"));
}

TEST_F(Child, Aborts) {
    folder_announced("test");
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::abort();
}

TEST_F(Child, WaitsForTheEndOfItsInput) {
    folder_announced("test");
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
}

} // namespace
