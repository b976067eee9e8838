// When the run prints a progress line (progress_line_due, run_steps.cpp).
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace {

// The progress lines a run of `frame_count` frames prints, as (frame, per
// cent) pairs, from the exact rule 10 x i > d x N.
std::vector<std::pair<int, int>> progress_lines(int frame_count) {
    std::vector<std::pair<int, int>> lines;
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
    for (int n : {1, 2, 9, 10, 11, 99, 1000, 65535}) {
        SCOPED_TRACE(n);
        auto lines = progress_lines(n);
        if (!lines.empty()) {
            EXPECT_LE(lines.back().second, 90);
        }
    }
}

}  // namespace
