// How many slots a threaded run from a stream has room for
// (stream_slots_for, stream_slots.h): the images beside the run's own hold
// at most kImageBytesInFlight bytes, and as many as fit are taken, up to
// kMaxFrameImages.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "driver/stream_slots.h"

namespace {

TEST(StreamSlotsTest, ImagesBesideTheRunsOwnStayWithinTheBytesInFlight) {
    const std::int64_t budget = vidrask::kImageBytesInFlight;
    const std::int32_t lengths[] = {
        2358,      // 32 x 24
        6220854,   // 1920 x 1080: 8 images
        24883254,  // 3840 x 2160: 3
        44236854,  // 5120 x 2880: 2
        99532854,  // 7680 x 4320: 1, the one-thread loop
        static_cast<std::int32_t>(budget / 7), static_cast<std::int32_t>(budget / 7 + 1),
        static_cast<std::int32_t>(budget / 2), static_cast<std::int32_t>(budget / 2 + 1),
        static_cast<std::int32_t>(budget), static_cast<std::int32_t>(budget + 1),
    };
    for (std::int32_t length : lengths) {
        SCOPED_TRACE(std::to_string(length));
        std::int64_t slots = vidrask::stream_slots_for(length);
        EXPECT_GE(slots, 1);
        EXPECT_LE(slots, vidrask::kMaxFrameImages);
        EXPECT_LE((slots - 1) * length, budget);
        if (slots < vidrask::kMaxFrameImages) {
            EXPECT_GT(slots * length, budget);  // no room for one more
        }
    }
    EXPECT_EQ(vidrask::stream_slots_for(6220854), 8);
    EXPECT_EQ(vidrask::stream_slots_for(24883254), 3);
    EXPECT_EQ(vidrask::stream_slots_for(44236854), 2);
    EXPECT_EQ(vidrask::stream_slots_for(99532854), 1);
}

}  // namespace
