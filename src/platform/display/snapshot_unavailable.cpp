// The snapshot in a build without an image library. Its settings refuse
// MANDELVIEW_SNAPSHOT, so no snapshot is asked for; one that still is gets the
// line that says why there is none.
#include "platform/display/snapshot.h"

#include <string_view>

namespace {

constexpr std::string_view no_image_files = "this build writes no image files";

} // namespace

bool writes_snapshot_files() {
    return false;
}

std::string write_snapshot(const Screen&, const std::string& path) {
    return "mandelview: cannot write snapshot " + path + ": " + std::string(no_image_files);
}

NumberedSnapshot write_numbered_snapshot(const Screen&, const std::string&) {
    return {{}, "mandelview: cannot write snapshot: " + std::string(no_image_files)};
}
