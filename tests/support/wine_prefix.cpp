/*
 * Gives a test its own wine prefix, cloned from the build's, and the environment that points wine
 * at it. The constructor climbs from the program named by MANDELVIEW_WINDOWS_PROGRAM to the build
 * folder, clones the prefix there and gives the clone registry files of its own. The destructor
 * and wine_environment both work from the two paths the constructor sets, so a test's programs and
 * the closing commands reach the same server. The variable must be set before a prefix is
 * constructed.
 */
#include "support/wine_prefix.h"

#include "support/temporary_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

bool windows_program_given() {
    const char* program = std::getenv("MANDELVIEW_WINDOWS_PROGRAM");
    return program != nullptr && *program != '\0';
}

namespace {

// The wine prefix of the build folder the program lies in (the folder above
// it that holds CMakeCache.txt), as cmake/wine-run finds it.
std::filesystem::path build_prefix() {
    std::filesystem::path folder = std::filesystem::path(std::getenv("MANDELVIEW_WINDOWS_PROGRAM"));
    // The climb ends at the root, which has no relative part: for /b/bin/x.exe it looks in /b/bin,
    // /b and /.
    while (folder.has_relative_path()) {
        folder = folder.parent_path();
        if (std::filesystem::exists(folder / "CMakeCache.txt")) {
            return folder / "wine-prefix";
        }
    }
    return {};
}

} // namespace

PrivateWinePrefix::PrivateWinePrefix() {
    const std::string folder = make_temporary_folder();
    path = folder + "/wine-prefix";
    temporary = folder + "/wine-temporary";
    std::filesystem::create_directory(temporary);
    const std::filesystem::path made = build_prefix();
    // Without the .made mark nothing is copied and path is not created here.
    if (!made.empty() && std::filesystem::exists(made / ".made")) {
        const std::string copy = "cp -al '" + made.string() + "' '" + path +
                                 "' 2>/dev/null || cp -a '" + made.string() + "' '" + path + "'";
        EXPECT_EQ(std::system(copy.c_str()), 0) << copy;
        // The registry's files of the prefix's own (see wine_prefix.h).
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(made, error)) {
            if (entry.path().extension() == ".reg") {
                const std::filesystem::path own =
                    std::filesystem::path(path) / entry.path().filename();
                std::error_code not_copied;
                // Removing the link drops just this prefix's name for the file; copy_file, which
                // refuses an existing target, then creates a separate one.
                std::filesystem::remove(own, not_copied);
                std::filesystem::copy_file(entry.path(), own, not_copied);
                EXPECT_FALSE(not_copied) << own << ": " << not_copied.message();
            }
        }
        EXPECT_FALSE(error) << made << ": " << error.message();
    }
}

PrivateWinePrefix::~PrivateWinePrefix() {
    if (std::filesystem::exists(path)) {
        const std::string in_prefix = "WINEPREFIX='" + path + "' TMPDIR='" + temporary + "' ";
        // -k ends the server and -w waits until it has gone.
        const std::string end =
            in_prefix + "wineserver -k 2>/dev/null; " + in_prefix + "wineserver -w 2>/dev/null";
        [[maybe_unused]] const int ignored = std::system(end.c_str());
    }
}

std::vector<std::string> wine_environment(const PrivateWinePrefix& prefix,
                                          std::vector<std::string> settings) {
    for (const char* name : {"PATH", "HOME", "USER", "MANDELVIEW_WINDOWS_PROGRAM"}) {
        if (const char* value = std::getenv(name)) {
            settings.push_back(std::string(name) + "=" + value);
        }
    }
    settings.push_back("WINEPREFIX=" + prefix.path);
    settings.push_back("TMPDIR=" + prefix.temporary);
    return settings;
}
