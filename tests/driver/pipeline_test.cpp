// How many workers a run of all frames gets (choose_workers, pipeline.h),
// from the user's setting as threads_asked reads it (driver.h), the frame
// size and the cores.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "driver/pipeline.h"

namespace {

TEST(PipelineTest, WorkersFromTheSettingOrFromTheFrameSizeAndTheCores) {
    struct Choice {
        std::int32_t image_length;
        const char* setting;
        unsigned cores;
        std::int32_t workers;
    };
    const std::int32_t tiny = 2358;      // 32 x 24
    const std::int32_t small = 20790;    // 96 x 72
    const std::int32_t large = 921654;   // 640 x 480
    const std::int32_t most = vidrask::kMaxWorkers;
    const Choice choices[] = {
        {tiny, "1", 15, 1},       {large, "1", 15, 1},       {tiny, "4", 15, 4},
        {large, "3", 1, 3},       {large, "99", 15, most},   {large, "0", 15, most},
        {large, "x", 15, most},   {large, "", 15, most},     {large, "4 ", 15, most},
        {large, nullptr, 15, most}, {large, nullptr, 3, 2},  {large, nullptr, 1, 1},
        {large, nullptr, 0, 1},   {small, nullptr, 15, 3},   {small, nullptr, 2, 1},
        {tiny, nullptr, 15, 1},
        // Settings that are no whole number of 1 or more count as unset;
        // a tiny frame then runs the serial loop. Large numbers count as 6.
        {tiny, "abc", 15, 1},     {tiny, "0", 15, 1},        {tiny, "-3", 15, 1},
        {tiny, "100", 15, most},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(std::to_string(c.image_length) + " " + (c.setting ? c.setting : "(unset)") +
                     " " + std::to_string(c.cores));
        EXPECT_EQ(vidrask::choose_workers(c.image_length, vidrask::threads_asked(c.setting),
                                          c.cores),
                  c.workers);
    }
}

}  // namespace
