// How many workers a run of all frames gets (choose_workers, pipeline.h),
// from the user's setting as threads_asked reads it (driver.h), the frame
// size, the cores and whether the frames come from a file or a stream.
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
        bool from_stream;
        std::int32_t workers;
    };
    const std::int32_t tiny = 2358;      // 32 x 24
    const std::int32_t small = 20790;    // 96 x 72
    const std::int32_t medium = 230454;  // 320 x 240
    const std::int32_t large = 921654;   // 640 x 480
    const std::int32_t hd = 6220854;     // 1920 x 1080
    const std::int32_t most = vidrask::kMaxWorkers;
    const Choice choices[] = {
        {tiny, "1", 15, false, 1},        {large, "1", 15, false, 1},
        {tiny, "4", 15, false, 4},        {large, "3", 1, false, 3},
        {large, "99", 15, false, most},   {large, "0", 15, false, most},
        {large, "x", 15, false, most},    {large, "", 15, false, most},
        {large, "4 ", 15, false, most},   {large, nullptr, 15, false, most},
        {large, nullptr, 3, false, 2},    {large, nullptr, 1, false, 1},
        {large, nullptr, 0, false, 1},
        // From a file, frames up to 320 x 240 get four workers, larger
        // ones as many as the cores allow, up to twelve.
        {tiny, nullptr, 15, false, 4},    {small, nullptr, 15, false, 4},
        {medium, nullptr, 15, false, 4},  {small, nullptr, 2, false, 1},
        {tiny, nullptr, 3, false, 2},     {tiny, nullptr, 1, false, 1},
        // From a stream, tiny frames run the serial loop, small ones and
        // those of 1 MiB and more get three workers.
        {tiny, nullptr, 15, true, 1},     {small, nullptr, 15, true, 3},
        {medium, nullptr, 15, true, most}, {large, nullptr, 15, true, most},
        {hd, nullptr, 15, true, 3},       {hd, nullptr, 15, false, most},
        {hd, nullptr, 3, true, 2},        {hd, "6", 15, true, 6},
        {tiny, "4", 15, true, 4},
        // Settings that are no whole number of 1 or more count as unset.
        // Large numbers count as 12.
        {tiny, "abc", 15, true, 1},       {tiny, "0", 15, true, 1},
        {tiny, "-3", 15, false, 4},       {tiny, "100", 15, false, most},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(std::to_string(c.image_length) + " " + (c.setting ? c.setting : "(unset)") +
                     " " + std::to_string(c.cores) + (c.from_stream ? " stream" : " file"));
        EXPECT_EQ(vidrask::choose_workers(c.image_length, vidrask::threads_asked(c.setting),
                                          c.cores, c.from_stream),
                  c.workers);
    }
}

}  // namespace
