// Writes the record of the pictures the x87 draws for the views of the
// picture tests, which the picture record test holds every build to, hosts
// without an x87 included:
//     build/.../tests/record_pictures > tests/data/pictures.txt
#include "support/picture_child.h"
#include "support/picture_views.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

int main() {
    std::vector<PictureView> views = fixed_picture_views();
    for (PictureView& view : random_zoom_views()) {
        views.push_back(std::move(view));
    }
    std::printf("# The pictures of the picture tests' views as the x87 draws them: name, bounds\n"
                "# (min x, max x, min y, max y), exit status, and the FNV-1a digest of the\n"
                "# 64,000 colour indices. Written by tests/support/record_pictures.cpp.\n");
    for (const PictureView& view : views) {
        const PictureOutcome outcome = draw_in_child<X87Hardware>(view.bounds);
        if (outcome.pixels.size() != 64000 || outcome.exit_status != view.exit_status) {
            std::fprintf(stderr, "%s: no picture, or an unexpected end\n", view.name.c_str());
            return 1;
        }
        std::printf("%s %a %a %a %a %d %016" PRIx64 "\n", view.name.c_str(), view.bounds.min_x,
                    view.bounds.max_x, view.bounds.min_y, view.bounds.max_y, outcome.exit_status,
                    picture_digest(outcome.pixels));
    }
    return 0;
}
