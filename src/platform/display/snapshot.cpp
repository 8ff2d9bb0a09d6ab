// The screen as a PNG image (png_encoder.h makes it); snapshot_file.h gives
// the image its place among the files.
#include "platform/display/snapshot.h"

#include "platform/display/png_encoder.h"
#include "platform/display/snapshot_file.h"

#include <string_view>

namespace {

constexpr const char* cannot_encode = "the image could not be made";
constexpr std::string_view png_extension = ".png";

} // namespace

bool writes_snapshot_files() {
    return true;
}

std::string write_snapshot(const Screen& screen, const std::string& path) {
    PngBytes png;
    // The image is encoded whole in memory before any file is touched, so a failure here leaves
    // whatever stands at path as it was.
    if (!encode_indexed_png(screen, png)) {
        return snapshot_failure(path, cannot_encode);
    }
    return write_snapshot_file(path, png);
}

NumberedSnapshot write_numbered_snapshot(const Screen& screen, const std::string& folder) {
    PngBytes png;
    if (!encode_indexed_png(screen, png)) {
        // No free name has been looked for yet, so the failure is reported under number 1,
        // mandelview-0001.png in folder, whether or not such a file exists; nothing was written
        // there.
        const std::string first = numbered_snapshot_name(folder, 1, png_extension);
        return {first, snapshot_failure(first, cannot_encode)};
    }
    return write_numbered_snapshot_file(folder, png, png_extension);
}
