// The ring of slots of the threaded run and the workers that take them
// (slot_ring.cpp): a pool that knows nothing of frames. The run's thread
// fills free slots and queues them, one or several at once; a worker takes
// up to the number it was started with at once (fewer wake-ups where jobs
// are short), runs the job on each in queue order and marks each done as its
// job ends; the run's thread, once it has used what a job left, frees its
// slot. Each slot has one owner at a time, which its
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

#include "platform/threads.h"

namespace vidrask {

/// Most worker threads.
inline constexpr std::int32_t kMaxWorkers = 12;
/// Most slots: enough for every worker to hold a take of short jobs while
/// as many again wait queued.
inline constexpr std::int32_t kMaxSlots = 64;
/// Most slots a worker takes at once.
inline constexpr std::int32_t kMaxTake = 8;
/// What the run's thread waits for in wait_until_done or take_back_slots.
inline constexpr std::int32_t kAwaitingNothing = -1;
inline constexpr std::int32_t kAwaitingNoWork = -2;

enum SlotState : std::int32_t { kSlotFree, kSlotQueued, kSlotWorking, kSlotDone };

/// A worker's job on the slot numbered `slot`; `worker` numbers the worker
/// that runs it, from 0.
using SlotJob = void (*)(void* context, std::int32_t slot, std::int32_t worker);

struct SlotRing {
    // Set by start_ring before the workers start; read by them, changed by
    // nobody while they run.
    SlotJob job = nullptr;
    void* context = nullptr;
    std::int32_t take = 1;  ///< most slots a worker takes at once

    // Under `mutex`.
    std::mutex mutex;
    std::condition_variable work_queued;  ///< the workers wait here
    std::condition_variable work_done;    ///< the run's thread waits here
    SlotState states[kMaxSlots] = {};     ///< every slot starts free
    std::int32_t queue[kMaxSlots] = {};   ///< the queued slots, oldest first
    std::int32_t queue_first = 0;
    std::int32_t queue_size = 0;
    std::int32_t working = 0;             ///< slots in kSlotWorking
    /// The slot whose end the run's thread waits for, kAwaitingNoWork (no
    /// slot in work) or kAwaitingNothing: a worker wakes it only then.
    std::int32_t awaited = kAwaitingNothing;
    bool closing = false;                 ///< the workers end once the queue is empty

    /// What worker t starts with: set by start_ring before the worker
    /// starts, then read by that worker only.
    struct Worker {
        SlotRing* ring;
        std::int32_t number;
    } workers[kMaxWorkers] = {};

    // The run's thread's own.
    WorkerThread threads[kMaxWorkers];
    std::int32_t started = 0;
};

/// Starts up to `workers` workers (at most kMaxWorkers) that run
/// `job(context, slot, worker)` on each slot they take, up to `take` (1 to
/// kMaxTake) queued slots at once. Returns how many started: the system may
/// give fewer threads.
std::int32_t start_ring(SlotRing* ring, std::int32_t workers, SlotJob job, void* context,
                        std::int32_t take = 1);

/// Ends the workers once the queue is empty and waits for them.
void stop_ring(SlotRing* ring);

/// Hands the slot, free, to the workers.
void queue_slot(SlotRing* ring, std::int32_t slot);

/// Hands `count` free slots to the workers at once, in the order given.
void queue_slots(SlotRing* ring, const std::int32_t* slots, std::int32_t count);

/// Sets the state of a slot that the run's thread owns (free or done): done
/// for a frame it keeps for itself, free once it has used it.
void set_slot_state(SlotRing* ring, std::int32_t slot, SlotState state);

bool slot_is_done(SlotRing* ring, std::int32_t slot);
void wait_until_done(SlotRing* ring, std::int32_t slot);

/// Takes every slot back from the workers: the queued ones at once, the
/// ones in work (also those a worker took but has not begun) once their
/// jobs end. Afterwards the run's thread owns every
/// slot, each done that was not free.
void take_back_slots(SlotRing* ring);

}  // namespace vidrask
