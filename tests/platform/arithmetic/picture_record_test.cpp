// Whole pictures drawn with the software arithmetic, as a run with NO87 or
// a host without an x87 draws them, against the record of the pictures the
// x87 draws (tests/data/pictures.txt): the same colour indices, the same exit
// status and the same report, for every view of the picture tests. Where the
// build has the coprocessor, it must draw the recorded pictures too, which
// keeps the record honest.
#include "support/arithmetic_policies.h"
#include "support/picture_child.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct RecordedPicture {
    std::string name;
    ViewBounds bounds;
    int exit_status = 0;
    std::uint64_t digest = 0;
};

void PrintTo(const RecordedPicture& picture, std::ostream* out) {
    *out << picture.name;
}

std::vector<RecordedPicture> recorded_pictures() {
    std::ifstream file(MANDELVIEW_TEST_DATA_DIR "/pictures.txt");
    std::vector<RecordedPicture> pictures;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        RecordedPicture picture;
        std::string bounds[4];
        std::string digest;
        fields >> picture.name >> bounds[0] >> bounds[1] >> bounds[2] >> bounds[3] >>
            picture.exit_status >> digest;
        picture.bounds = {
            std::strtod(bounds[0].c_str(), nullptr), std::strtod(bounds[1].c_str(), nullptr),
            std::strtod(bounds[2].c_str(), nullptr), std::strtod(bounds[3].c_str(), nullptr)};
        picture.digest = std::strtoull(digest.c_str(), nullptr, 16);
        pictures.push_back(picture);
    }
    return pictures;
}

std::string report_for(int exit_status) {
    if (exit_status == 129) {
        return "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";
    }
    if (exit_status == 132) {
        return "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n";
    }
    return "";
}

template <typename Fpu>
void expect_recorded(const RecordedPicture& picture, const char* what) {
    const PictureOutcome outcome = draw_in_child<Fpu>(picture.bounds);
    EXPECT_EQ(outcome.exit_status, picture.exit_status) << what;
    EXPECT_EQ(outcome.err, report_for(picture.exit_status)) << what;
    ASSERT_EQ(outcome.pixels.size(), 64000u) << what;
    EXPECT_EQ(picture_digest(outcome.pixels), picture.digest)
        << what << ": the picture differs from the x87's";
}

TEST(PictureRecord, HoldsTheViewsOfThePictureTests) {
    EXPECT_GE(recorded_pictures().size(), 58u);
}

class PictureRecord : public testing::TestWithParam<RecordedPicture> {};

TEST_P(PictureRecord, SoftwareDrawsTheRecordedPicture) {
    expect_recorded<X87SoftwareKernel>(GetParam(), "software");
#if MANDELVIEW_X87
    expect_recorded<X87Hardware>(GetParam(), "x87");
#endif
}

INSTANTIATE_TEST_SUITE_P(Views, PictureRecord, testing::ValuesIn(recorded_pictures()),
                         [](const testing::TestParamInfo<RecordedPicture>& info) {
                             return info.param.name;
                         });

} // namespace
