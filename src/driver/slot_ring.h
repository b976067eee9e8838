// The ring of slots of the threaded run and the workers that take them
// (slot_ring.cpp): a pool that knows nothing of frames. The run's thread
// fills a free slot and queues it; a worker takes it, runs the job it was
// started with on it and marks it done; the run's thread, once it has used
// what the job left, frees it. Each slot has one owner at a time, which its
// state names:
//   kSlotFree     the run's thread
//   kSlotQueued   nobody: it waits in the queue
//   kSlotWorking  the worker that took it
//   kSlotDone     the run's thread
// States change only under the ring's lock, so whatever an owner wrote
// into a slot's own data before it handed the slot on is seen by the next.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vidrask {

/// Most worker threads.
inline constexpr std::int32_t kMaxWorkers = 12;
/// Most slots: twice the workers, and two more.
inline constexpr std::int32_t kMaxSlots = 2 * kMaxWorkers + 2;

enum SlotState : std::int32_t { kSlotFree, kSlotQueued, kSlotWorking, kSlotDone };

/// A worker's job on the slot numbered `slot`; `worker` numbers the worker
/// that runs it, from 0.
using SlotJob = void (*)(void* context, std::int32_t slot, std::int32_t worker);

struct SlotRing {
    // Set by start_ring before the workers start; read by them, changed by
    // nobody while they run.
    SlotJob job = nullptr;
    void* context = nullptr;

    // Under `mutex`.
    std::mutex mutex;
    std::condition_variable work_queued;  ///< the workers wait here
    std::condition_variable work_done;    ///< the run's thread waits here
    SlotState states[kMaxSlots] = {};     ///< every slot starts free
    std::int32_t queue[kMaxSlots] = {};   ///< the queued slots, oldest first
    std::int32_t queue_first = 0;
    std::int32_t queue_size = 0;
    std::int32_t working = 0;             ///< slots in kSlotWorking
    bool closing = false;                 ///< the workers end once the queue is empty

    // The run's thread's own.
    std::thread threads[kMaxWorkers];
    std::int32_t started = 0;
};

/// Starts up to `workers` workers (at most kMaxWorkers) that run
/// `job(context, slot, worker)` on each slot they take. Returns how many
/// started: the system may give fewer threads.
std::int32_t start_ring(SlotRing* ring, std::int32_t workers, SlotJob job, void* context);

/// Ends the workers once the queue is empty and waits for them.
void stop_ring(SlotRing* ring);

/// Hands the slot, free, to the workers.
void queue_slot(SlotRing* ring, std::int32_t slot);

/// Sets the state of a slot that the run's thread owns (free or done): done
/// for a frame it keeps for itself, free once it has used it.
void set_slot_state(SlotRing* ring, std::int32_t slot, SlotState state);

bool slot_is_done(SlotRing* ring, std::int32_t slot);
void wait_until_done(SlotRing* ring, std::int32_t slot);

/// Takes every slot back from the workers: the queued ones at once, the
/// ones in work once their jobs end. Afterwards the run's thread owns every
/// slot, each done that was not free.
void take_back_slots(SlotRing* ring);

}  // namespace vidrask
