// Whole pictures drawn with the software arithmetic against the coprocessor:
// every pixel, and where the run ends in a trap, the same report, status and
// picture as it stood. Each picture is drawn in a child process that ends
// the way the program does, saving the screen as its snapshot.
#include "support/arithmetic_policies.h"
#include "support/picture_child.h"
#include "support/picture_views.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<PictureView> views() {
    std::vector<PictureView> all = fixed_picture_views();
    for (PictureView& view : random_zoom_views()) {
        all.push_back(std::move(view));
    }
    return all;
}

class PictureDifferential : public testing::TestWithParam<PictureView> {};

void expect_same(const PictureOutcome& expected, const PictureOutcome& actual, const char* what) {
    EXPECT_EQ(actual.exit_status, expected.exit_status) << what;
    EXPECT_EQ(actual.err, expected.err) << what;
    ASSERT_EQ(actual.pixels.size(), expected.pixels.size()) << what;
    int different = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (actual.pixels[i] != expected.pixels[i] && ++different <= 5) {
            ADD_FAILURE() << what << ": pixel (" << i % 320 << ", " << i / 320 << ") is "
                          << int{actual.pixels[i]} << ", not " << int{expected.pixels[i]};
        }
    }
    EXPECT_EQ(different, 0) << what;
}

TEST_P(PictureDifferential, SoftwareDrawsTheCoprocessorsPicture) {
    const PictureView& view = GetParam();
    const PictureOutcome hardware = draw_in_child<X87Hardware>(view.bounds);
    EXPECT_EQ(hardware.exit_status, view.exit_status);
    ASSERT_EQ(hardware.pixels.size(), 64000u);
    expect_same(hardware, draw_in_child<X87SoftwareKernel>(view.bounds), "software loop");
    if (view.by_operations) {
        expect_same(hardware, draw_in_child<X87Software>(view.bounds), "by operations");
    }
}

INSTANTIATE_TEST_SUITE_P(Views, PictureDifferential, testing::ValuesIn(views()),
                         [](const testing::TestParamInfo<PictureView>& info) {
                             return info.param.name;
                         });

} // namespace
