// The temporary folders of temporary_folder.h on Windows: a run folder per
// test program in the system's folder for temporary files (under wine, in the
// prefix's), a folder per test in it, each removed when its test ends and the
// run folder when the program does.
#include "platform/console/windows_io.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// The one record of this process's folders. An empty path means no run folder exists yet, and then
// the destructor removes nothing; otherwise it takes away the whole tree, with folders that
// belonged to no test.
struct RunFolder {
    std::mutex guard;
    std::string path;
    // Raised before each use and not reset between tests, so the first folder is "1" and no name
    // comes twice in a run.
    int made = 0;
    // Only the folders made while a test was running; the listener empties the list so that the
    // next test starts with none.
    std::vector<std::string> of_this_test;
    ~RunFolder() {
        if (!path.empty()) {
            remove_tree(path);
        }
    }
};

RunFolder& run_folder() {
    static RunFolder run;
    return run;
}

class RemoveFoldersAtTestEnd : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        RunFolder& run = run_folder();
        const std::lock_guard held(run.guard);
        for (const std::string& folder : run.of_this_test) {
            remove_tree(folder);
        }
        run.of_this_test.clear();
    }
};

} // namespace

// The length GetTempPathW returns leaves out the terminator, so the resize cuts the buffer to the
// text. Closing separators go too, "C:\Temp\" becoming "C:\Temp", since the caller adds its own.
std::string temporary_root() {
    std::wstring path(MAX_PATH + 1, L'\0');
    const DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    path.resize(length);
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    return narrowed(path);
}

std::string make_temporary_folder() {
    RunFolder& run = run_folder();
    const std::lock_guard held(run.guard);
    if (run.path.empty()) {
        const std::string path =
            temporary_root() + "\\mandelview-tests-" + std::to_string(GetCurrentProcessId());
        remove_tree(path); // a killed run's of the same number
        if (!CreateDirectoryW(widened(path).c_str(), nullptr)) {
            return {};
        }
        // Set only once the folder exists: after a failure path stays empty, and the next call
        // tries again. It also makes this branch, and so the listener, a thing of the first
        // success alone. GoogleTest owns the appended listener and deletes it.
        run.path = path;
        testing::UnitTest::GetInstance()->listeners().Append(new RemoveFoldersAtTestEnd);
    }
    const std::string path = run.path + "\\" + std::to_string(++run.made);
    if (!CreateDirectoryW(widened(path).c_str(), nullptr)) {
        return {};
    }
    // Null outside a running test, as in a suite's set-up: such a folder stays until the run
    // folder goes.
    if (testing::UnitTest::GetInstance()->current_test_info() != nullptr) {
        run.of_this_test.push_back(path);
    }
    return path;
}

// Removes a file, a link or a folder with its contents, depth first. A path whose attributes
// cannot be read counts as gone and gives true, so callers need not check first.
bool remove_tree(const std::string& path) {
    const std::wstring wide = widened(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    // Windows refuses to delete what is marked read-only, so the mark goes first.
    SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    // A reparse point is removed itself and not entered, so what a link leads to outside the tree
    // stays. Links to folders need RemoveDirectoryW, hence the second call.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return DeleteFileW(wide.c_str()) || RemoveDirectoryW(wide.c_str());
    }
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
    bool all = true;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") {
                // The recursive call stands before && all: the other way round, one failure would
                // keep the remaining entries from being tried.
                all = remove_tree(narrowed(wide + L"\\" + name)) && all;
            }
        } while (FindNextFileW(search, &found));
        // The search holds the folder open, so it has to end before the folder can be removed.
        FindClose(search);
    }
    return RemoveDirectoryW(wide.c_str()) && all;
}
