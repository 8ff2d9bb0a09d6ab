// The kernel's switches under /proc/sys, read as the POSIX files read them.
#include "platform/process/posix_kernel_switch.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

TEST(KernelSwitch, IsOnUnlessItsFileSaysZero) {
    // The process id in the name keeps test processes running at the same time off each other's
    // file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("mandelview-kernel-switch-" + std::to_string(getpid())))
                                 .string();
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: no such file
        bool when_unreadable;
        bool expected;
    };
    // Where the file has content, when_unreadable is the opposite of expected, so an answer taken
    // from the fallback fails the row. A missing or an empty file must give the fallback, so those
    // come with both values.
    const Case cases[] = {
        {"off", "0\n", true, false},
        {"on", "1\n", false, true},
        {"a mode above 1", "2\n", false, true},
        {"no newline", "0", true, false},
        {"missing, careful", std::nullopt, true, true},
        {"missing, permissive", std::nullopt, false, false},
        {"empty", "", true, true},
        {"empty, permissive", "", false, false},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(path);
        if (c.content) {
            // The unnamed stream closes at the end of this statement, so the content is on file
            // before the read below.
            std::ofstream(path) << *c.content;
        }
        EXPECT_EQ(kernel_switch_on(path.c_str(), c.when_unreadable), c.expected) << c.name;
    }
    std::filesystem::remove(path);
}

} // namespace
