// The ring of slots and its workers (see slot_ring.h).
#include "driver/slot_ring.h"

#include <system_error>

namespace vidrask {

namespace {

/// A worker: takes slots from the queue until the ring closes.
void work(SlotRing* ring, std::int32_t worker) {
    std::unique_lock<std::mutex> lock(ring->mutex);
    for (;;) {
        ring->work_queued.wait(lock, [&] { return ring->queue_size > 0 || ring->closing; });
        if (ring->queue_size == 0) {
            return;
        }
        std::int32_t slot = ring->queue[ring->queue_first];
        ring->queue_first = (ring->queue_first + 1) % kMaxSlots;
        --ring->queue_size;
        ring->states[slot] = kSlotWorking;
        ++ring->working;
        lock.unlock();
        ring->job(ring->context, slot, worker);
        lock.lock();
        ring->states[slot] = kSlotDone;
        --ring->working;
        ring->work_done.notify_all();
    }
}

}  // namespace

std::int32_t start_ring(SlotRing* ring, std::int32_t workers, SlotJob job, void* context) {
    ring->job = job;
    ring->context = context;
    workers = workers < kMaxWorkers ? workers : kMaxWorkers;
    try {
        for (; ring->started < workers; ++ring->started) {
            ring->threads[ring->started] = std::thread(work, ring, ring->started);
        }
    } catch (const std::system_error&) {
        // The system gives no more threads: the run goes on with those it has.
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
        ring->threads[t].join();
    }
    ring->started = 0;
}

void queue_slot(SlotRing* ring, std::int32_t slot) {
    {
        std::lock_guard<std::mutex> lock(ring->mutex);
        ring->states[slot] = kSlotQueued;
        ring->queue[(ring->queue_first + ring->queue_size) % kMaxSlots] = slot;
        ++ring->queue_size;
    }
    ring->work_queued.notify_one();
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
    ring->work_done.wait(lock, [&] { return ring->states[slot] == kSlotDone; });
}

void take_back_slots(SlotRing* ring) {
    std::unique_lock<std::mutex> lock(ring->mutex);
    for (; ring->queue_size > 0; --ring->queue_size) {
        ring->states[ring->queue[ring->queue_first]] = kSlotDone;
        ring->queue_first = (ring->queue_first + 1) % kMaxSlots;
    }
    ring->work_done.wait(lock, [&] { return ring->working == 0; });
}

}  // namespace vidrask
