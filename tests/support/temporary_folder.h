// Temporary folders and files for tests, all under $TMPDIR (or /tmp when it
// is not set), none of them left behind.
//
// A test program's first folder makes its run folder, mandelview-tests-XXXXXX,
// and every folder it asks for lies in there. A folder made while a test runs
// is removed with all it holds when that test ends, passed or failed; one made
// outside a test (a suite's or the whole program's set-up) when the program
// exits, and so is the run folder. A program that was killed or aborted cannot
// do that: the next test program to make a folder removes every run folder
// whose lock no live process holds any more.
#pragma once

#include <string>

// $TMPDIR when set and not empty, else /tmp.
std::string temporary_root();

// A fresh, empty folder, mode 0700, in this program's run folder; empty when
// none could be made.
std::string make_temporary_folder();

// A temporary file open for reading and writing that has no name, so that
// it vanishes with its last descriptor however the program ends; closed with
// its owner. fd() is -1 when none could be made.
class UnnamedFile {
  public:
    UnnamedFile();
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    int fd() const { return fd_; }
    // All it holds, whatever the descriptor's offset.
    std::string contents() const;

  private:
    int fd_;
};

// Removes path and whatever it holds, following no link, and opening to its
// owner any folder that was shut to them; false if something stayed.
bool remove_tree(const std::string& path);
