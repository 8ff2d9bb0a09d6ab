// A whole picture drawn in a child process that ends the way the program
// does, saving the screen as its snapshot: its pixels, its stderr and its
// exit status, for a trap as for a normal end.
#pragma once

#include "platform/display/display.h"
#include "platform/display/offscreen/backend.h"
#include "platform/display/screen.h"
#include "platform/process/process.h"
#include "support/child_process.h"
#include "support/offscreen_render.h"
#include "support/png_reader.h"
#include "viewer/raster_scan.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct PictureOutcome {
    int exit_status = -1;
    std::string err;
    std::vector<std::uint8_t> pixels;
};

template <typename Fpu>
PictureOutcome draw_in_child(const ViewBounds& bounds) {
    ensure_standard_streams_open();
    const std::string folder = make_temporary_folder();
    const std::string snapshot = folder + "/shot.png";
    const std::string err = folder + "/err";
    const pid_t child = fork();
    if (child == 0) {
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err_fd, STDERR_FILENO);
        choose_suite_threads();
        start_display({.backend = &offscreen_backend(), .snapshot_path = snapshot});
        set_video_mode(MODE_256);
        render_view_with<Fpu>(bounds, 320, 200, 255);
        end_process(0); // still in the graphics mode: the snapshot is saved
    }
    int status = 0;
    waitpid(child, &status, 0);
    PictureOutcome outcome;
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.err = read_file(err);
    if (const auto image = read_indexed_png(snapshot)) {
        outcome.pixels = image->indices;
    }
    unlink(snapshot.c_str());
    unlink(err.c_str());
    rmdir(folder.c_str());
    return outcome;
}

// A digest of a picture's indices (FNV-1a, 64 bits).
inline std::uint64_t picture_digest(const std::vector<std::uint8_t>& pixels) {
    std::uint64_t hash = 0xcbf29ce484222325;
    for (const std::uint8_t index : pixels) {
        hash = (hash ^ index) * 0x100000001b3;
    }
    return hash;
}
