// The careful file writer's names and lines of failure, the same on every
// system (snapshot_file.h).
#include "platform/display/snapshot_file.h"

#include <array>
#include <cstdio>

namespace {

constexpr int last_number = 9999;

std::string numbered(int number, std::string_view extension) {
    // Room for any 32-bit int: 11 characters of prefix, at most 11 of number (-2147483648) and the
    // terminating null make 23. The extension is appended outside the buffer, so its length is not
    // bound by it.
    std::array<char, 24> name{};
    std::snprintf(name.data(), name.size(), "mandelview-%04d", number);
    return name.data() + std::string(extension);
}

} // namespace

std::string snapshot_failure(const std::string& path, const std::string& reason) {
    return "mandelview: cannot write snapshot " + path + ": " + reason;
}

std::string numbered_snapshot_name(const std::string& folder, int number,
                                   std::string_view extension) {
    // An empty folder must add no slash: "/mandelview-0001.png" would name a file in the root
    // folder, not the current one.
    return (folder.empty() ? std::string() : folder + "/") + numbered(number, extension);
}

std::string numbered_names_taken(const std::string& folder, std::string_view extension) {
    return "mandelview: cannot write snapshot: " + numbered(1, extension) + " to " +
           numbered(last_number, extension) + " all exist in " +
           (folder.empty() ? std::string("the current folder") : folder);
}
