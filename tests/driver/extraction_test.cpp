/*
 * Checks when progress lines are due, and runs the extraction on a missing input and on a small
 * generated video. The progress tests replay the frame loop without any files, by asking
 * progress_line_due about each frame in turn. The extraction tests work in a temporary folder and
 * compare the return value with either the printed text or the bytes of the stored image.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::capture_stdout;
using vidrask_test::ScopedTempDir;

// The progress lines a run of `frame_count` frames prints, as (frame, per
// cent) pairs, from the exact rule 10 x i > d x N.
std::vector<std::pair<int, int>> progress_lines(int frame_count) {
    std::vector<std::pair<int, int>> lines;
    // The tenth advances only after a line was due, so a frame gives at most one line. With 3
    // frames, frame 1 passes the first tenth (10 > 3) and frame 2 the second (20 > 6), which ends
    // the run at 20.
    int next_tenth = 1;
    for (int i = 0; i < frame_count; ++i) {
        if (vidrask::progress_line_due(i, frame_count, next_tenth)) {
            lines.emplace_back(i, next_tenth * 10);
            ++next_tenth;
        }
    }
    return lines;
}

TEST(ProgressTest, PrintsTenthsAfterTheFramesThatPassThem) {
    using Lines = std::vector<std::pair<int, int>>;
    EXPECT_EQ(progress_lines(1), Lines{});
    EXPECT_EQ(progress_lines(3), (Lines{{1, 10}, {2, 20}}));
    EXPECT_EQ(progress_lines(10),
              (Lines{{2, 10}, {3, 20}, {4, 30}, {5, 40}, {6, 50}, {7, 60}, {8, 70}, {9, 80}}));
    EXPECT_EQ(progress_lines(11).back(), (std::pair<int, int>{10, 90}));
    EXPECT_EQ(progress_lines(100),
              (Lines{{11, 10}, {21, 20}, {31, 30}, {41, 40}, {51, 50}, {61, 60}, {71, 70},
                     {81, 80}, {91, 90}}));
}

TEST(ProgressTest, NeverReaches100PerCent) {
    // The last index is n - 1, and 10 x (n - 1) is never greater than 10 x n, so a tenth tenth
    // cannot come due.
    for (int n : {1, 2, 9, 10, 11, 99, 1000, 65535}) {
        SCOPED_TRACE(n);
        auto lines = progress_lines(n);
        // A single frame yields no line, and back() on an empty vector is undefined.
        if (!lines.empty()) {
            EXPECT_LE(lines.back().second, 90);
        }
    }
}

TEST(ExtractionTest, ReturnsNegativeForAMissingInputAndStillPrintsTheCount) {
    ScopedTempDir dir;
    char foc[vidrask::name_capacity];
    std::strcpy(foc, dir.file("out000.bmp").c_str());
    int result = 0;
    std::string printed = capture_stdout(
        [&] { result = vidrask::extract_frames(dir.file("none.avi").c_str(), foc, -1); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, "Chyba: soubor nelze otevrit\n\n\nUlozeno snimku: 0\n");
}

TEST(ExtractionTest, StoresOneChosenFrameUnderTheReferenceName) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 3, 2, 4, 25);
    char foc[vidrask::name_capacity];
    std::strcpy(foc, dir.file("pick.bmp").c_str());
    // The start value differs from success, so the 0 checked below must come from the call.
    int result = -5;
    std::string printed = capture_stdout(
        [&] { result = vidrask::extract_frames(dir.file("in.avi").c_str(), foc, 3); });
    EXPECT_EQ(result, 0) << printed;
    EXPECT_EQ(vidrask_test::read_file(dir.file("pick.bmp")),
              vidrask_test::expected_bmp(3, 2, vidrask_test::frame_pixels(3, 2, 3)));
}

}  // namespace
