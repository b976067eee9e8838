// The ring of slots and its workers (slot_ring.h) on its own: jobs that do
// nothing but pass numbers through their slots, with seeded random delays
// on both sides of every hand-over, many rounds. Each slot handed over
// must come back done with its job run exactly once on what its owner put
// there; slots taken back are never worked on afterwards. Under
// ThreadSanitizer (label threaded), a field touched without the hand-over's
// order is a failure too.
#include "driver/slot_ring.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace {

using vidrask::kMaxSlots;
using vidrask::SlotRing;

/// What the owner and the job of each slot pass through it.
struct Passing {
    std::int64_t given[kMaxSlots];     ///< set by the owner before it queues the slot
    std::int64_t answered[kMaxSlots];  ///< set by the job from `given`
    std::int32_t worker[kMaxSlots];    ///< which worker answered
    std::atomic<std::int32_t> jobs{0};
    std::uint32_t seed;
};

void pause_a_little(std::mt19937* random) {
    std::uint32_t micros = (*random)() % 8;
    if (micros < 5) {
        std::this_thread::sleep_for(std::chrono::microseconds(micros * 20));
    }
}

void answer(void* context, std::int32_t slot, std::int32_t worker) {
    auto* passing = static_cast<Passing*>(context);
    std::mt19937 random(passing->seed + static_cast<std::uint32_t>(passing->given[slot]));
    pause_a_little(&random);
    passing->answered[slot] = passing->given[slot] * 2 + 1;
    passing->worker[slot] = worker;
    ++passing->jobs;
    pause_a_little(&random);
}

TEST(SlotRingTest, EverySlotHandedOverComesBackDoneWithItsJobRunOnce) {
    constexpr std::int32_t kRounds = 40;
    constexpr std::int32_t kItems = 300;
    for (std::int32_t round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        const std::int32_t workers = 1 + round % 6;
        // Workers that take one slot at a time, and several.
        const std::int32_t take = 1 + (round / 6) % vidrask::kMaxTake;
        const std::int32_t slots = 2 * workers + 2;
        SlotRing ring;
        Passing passing{};
        passing.seed = static_cast<std::uint32_t>(round) * 7919u;
        ASSERT_EQ(vidrask::start_ring(&ring, workers, answer, &passing, take), workers);
        std::mt19937 random(passing.seed);
        std::int32_t queued = 0;
        std::int32_t checked = 0;
        while (checked < kItems) {
            std::int32_t oldest = checked % slots;
            if (queued < kItems && queued - checked < slots) {
                std::int32_t slot = queued % slots;
                passing.given[slot] = queued++;
                pause_a_little(&random);
                vidrask::queue_slot(&ring, slot);
                continue;
            }
            vidrask::wait_until_done(&ring, oldest);
            ASSERT_TRUE(vidrask::slot_is_done(&ring, oldest));
            ASSERT_EQ(passing.answered[oldest], passing.given[oldest] * 2 + 1);
            ASSERT_GE(passing.worker[oldest], 0);
            ASSERT_LT(passing.worker[oldest], workers);
            vidrask::set_slot_state(&ring, oldest, vidrask::kSlotFree);
            ++checked;
        }
        vidrask::stop_ring(&ring);
        EXPECT_EQ(passing.jobs.load(), kItems);
    }
}

/// A job that keeps its worker a while, so that slots wait in the queue.
void linger(void* context, std::int32_t, std::int32_t) {
    ++*static_cast<std::atomic<std::int32_t>*>(context);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(SlotRingTest, SlotsTakenBackAreDoneAndNeverWorkedOnAfterwards) {
    for (std::int32_t round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        SlotRing ring;
        std::atomic<std::int32_t> jobs{0};
        // A worker that took several slots holds those it has not begun too.
        ASSERT_EQ(vidrask::start_ring(&ring, 2, linger, &jobs, 1 + round % vidrask::kMaxTake), 2);
        for (std::int32_t slot = 0; slot < kMaxSlots; ++slot) {
            vidrask::queue_slot(&ring, slot);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(round * 150));
        vidrask::take_back_slots(&ring);
        for (std::int32_t slot = 0; slot < kMaxSlots; ++slot) {
            EXPECT_TRUE(vidrask::slot_is_done(&ring, slot)) << "slot " << slot;
        }
        std::int32_t run = jobs.load();
        EXPECT_LT(run, kMaxSlots);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(jobs.load(), run) << "a job ran on a slot taken back";
        vidrask::stop_ring(&ring);
        EXPECT_EQ(jobs.load(), run);
    }
}

TEST(SlotRingTest, NoWorkersAskedStartsNone) {
    SlotRing ring;
    std::atomic<std::int32_t> jobs{0};
    EXPECT_EQ(vidrask::start_ring(&ring, 0, linger, &jobs), 0);
    vidrask::stop_ring(&ring);
    EXPECT_EQ(jobs.load(), 0);
}

}  // namespace
