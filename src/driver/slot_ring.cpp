// The ring of slots and its workers (see slot_ring.h).
#include "driver/slot_ring.h"


namespace vidrask {

namespace {

/// Moves up to `ring->take` queued slots into `taken`, in work; under the
/// lock. Returns how many.
std::int32_t take_queued(SlotRing* ring, std::int32_t* taken) {
    std::int32_t count = 0;
    for (; count < ring->take && ring->queue_size > 0; ++count) {
        std::int32_t slot = ring->queue[ring->queue_first];
        ring->queue_first = (ring->queue_first + 1) % kMaxSlots;
        --ring->queue_size;
        ring->states[slot] = kSlotWorking;
        taken[count] = slot;
    }
    ring->working += count;
    return count;
}

/// Marks a slot whose job ended done; under the lock. Wakes the run's
/// thread only when this is what it waits for: a wake-up for every slot
/// would cost more than a short job.
void mark_done(SlotRing* ring, std::int32_t slot) {
    ring->states[slot] = kSlotDone;
    --ring->working;
    if (ring->awaited == slot || (ring->awaited == kAwaitingNoWork && ring->working == 0)) {
        ring->work_done.notify_all();
    }
}

/// A worker: takes slots from the queue until the ring closes.
void work(SlotRing* ring, std::int32_t worker) {
    std::int32_t taken[kMaxTake];
    std::unique_lock<std::mutex> lock(ring->mutex);
    for (;;) {
        ring->work_queued.wait(lock, [&] { return ring->queue_size > 0 || ring->closing; });
        if (ring->queue_size == 0) {
            return;
        }
        std::int32_t count = take_queued(ring, taken);
        for (std::int32_t t = 0; t < count; ++t) {
            lock.unlock();
            ring->job(ring->context, taken[t], worker);
            lock.lock();
            mark_done(ring, taken[t]);
        }
    }
}

/// A worker thread's body: `worker` is its SlotRing::Worker entry.
void start_worker(void* worker) {
    auto* own = static_cast<SlotRing::Worker*>(worker);
    work(own->ring, own->number);
}

}  // namespace

std::int32_t start_ring(SlotRing* ring, std::int32_t workers, SlotJob job, void* context,
                        std::int32_t take) {
    ring->job = job;
    ring->context = context;
    ring->take = take < 1 ? 1 : take < kMaxTake ? take : kMaxTake;
    workers = workers < kMaxWorkers ? workers : kMaxWorkers;
    for (; ring->started < workers; ++ring->started) {
        SlotRing::Worker* worker = &ring->workers[ring->started];
        *worker = SlotRing::Worker{ring, ring->started};
        if (!start_thread(&ring->threads[ring->started], start_worker, worker)) {
            break;  // the system gives no more threads: the run goes on with those it has
        }
    }
    return ring->started;
}

void stop_ring(SlotRing* ring) {
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        ring->closing = true;
    }
    ring->work_queued.notify_all();
    for (std::int32_t t = 0; t < ring->started; ++t) {
        join_thread(&ring->threads[t]);
    }
    ring->started = 0;
}

void queue_slot(SlotRing* ring, std::int32_t slot) {
    queue_slots(ring, &slot, 1);
}

void queue_slots(SlotRing* ring, const std::int32_t* slots, std::int32_t count) {
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        for (std::int32_t s = 0; s < count; ++s) {
            ring->states[slots[s]] = kSlotQueued;
            ring->queue[(ring->queue_first + ring->queue_size) % kMaxSlots] = slots[s];
            ++ring->queue_size;
        }
    }
    // One worker for each take's worth of slots.
    if (count > ring->take) {
        ring->work_queued.notify_all();
    } else {
        ring->work_queued.notify_one();
    }
}

void set_slot_state(SlotRing* ring, std::int32_t slot, SlotState state) {
    std::lock_guard<std::mutex> lock(ring->mutex);
    ring->states[slot] = state;
}

bool slot_is_done(SlotRing* ring, std::int32_t slot) {
    std::lock_guard<std::mutex> lock(ring->mutex);
    return ring->states[slot] == kSlotDone;
}

void wait_until_done(SlotRing* ring, std::int32_t slot) {
    std::unique_lock<std::mutex> lock(ring->mutex);
    ring->awaited = slot;
    ring->work_done.wait(lock, [&] { return ring->states[slot] == kSlotDone; });
    ring->awaited = kAwaitingNothing;
}

void take_back_slots(SlotRing* ring) {
    std::unique_lock<std::mutex> lock(ring->mutex);
    for (; ring->queue_size > 0; --ring->queue_size) {
        ring->states[ring->queue[ring->queue_first]] = kSlotDone;
        ring->queue_first = (ring->queue_first + 1) % kMaxSlots;
    }
    ring->awaited = kAwaitingNoWork;
    ring->work_done.wait(lock, [&] { return ring->working == 0; });
    ring->awaited = kAwaitingNothing;
}

}  // namespace vidrask
