// The slots of a threaded run from a stream (see stream_slots.h).
#include "driver/stream_slots.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/descriptors.h"

namespace vidrask {

namespace {

/// The image that holds the pixels taken last, those of the frame before
/// `slot`, for a dropped frame that repeats them. Until that frame's worker
/// is done, its pixels may still wait in its pipes: the run's thread waits
/// for it, and then owns the slot. nullptr when they cannot be had.
const std::uint8_t* held_pixels(Pipeline* p, const Slot* slot) {
    if (slot->index == 0) {
        return slot->image;  // no frame before: nothing is held
    }
    Slot* before = slot_of(p, slot->index - 1);
    if (before->index >= p->committed) {
        wait_until_done(&p->ring, slot_number(*p, before->index));
    }
    return pixels_out_of_pipes(*p->run, before) ? before->image : nullptr;
}

/// True when the frame of `slot` goes into its pipes: the slot has them,
/// and the frame is one to read, not a repeat of the one before.
bool goes_into_pipes(const Run& run, const Slot& slot) {
    return slot.pipes.count > 0 && !repeats_pixels_taken_last(run, slot.location) &&
           frame_chunk_readable(slot.location, run.image.length, run.info.height,
                                run.info.top_down);
}

bool take_into_pipes(Pipeline* p, Slot* slot) {
    Run* run = p->run;
    run->image_holds = -1;
    if (take_frame_into_pipes(p->walk, slot->location, &slot->pipes, slot->image,
                              run->image.length, run->info.height,
                              run->info.top_down) != kPixelsRead) {
        return false;
    }
    slot->in_pipes = true;
    run->image_holds = slot->location.offset;
    return true;
}

}  // namespace

std::int32_t stream_slots_for(std::int32_t length) {
    std::int64_t more = length > 0 ? kImageBytesInFlight / length : 0;
    return more < kMaxFrameImages - 1 ? static_cast<std::int32_t>(more) + 1 : kMaxFrameImages;
}

std::int32_t make_stream_slots(Pipeline* p, std::int32_t wanted) {
    const FrameImage& image = p->run->image;
    p->slots[0].image = image.buffer;
    std::int32_t made = 1;
    while (made < wanted) {
        auto* buffer = static_cast<std::uint8_t*>(
            std::calloc(1, static_cast<std::size_t>(image.length)));
        if (buffer == nullptr) {
            break;
        }
        std::memcpy(buffer, image.buffer, kBmpHeaderSize);
        p->slots[made].image = buffer;
        ++made;
    }
    // The pipes leave room for the files the run writes, so that they never
    // end a run that the one-thread loop finishes.
    std::int64_t reserve = made + kSpareDescriptors;
    for (std::int32_t s = 0; s < made; ++s) {
        FramePipes* pipes = &p->slots[s].pipes;
        if (!open_frame_pipes(image.length, pipes)) {
            break;  // a user's pipe pages are limited: the rest read into images
        }
        if (free_descriptors() < reserve) {
            close_frame_pipes(pipes);
            break;
        }
    }
    return made;
}

void free_stream_slots(Pipeline* p) {
    for (std::int32_t s = 0; s < p->slot_count; ++s) {
        close_frame_pipes(&p->slots[s].pipes);
        if (s > 0) {
            std::free(p->slots[s].image);
            p->slots[s].image = nullptr;
        }
    }
}

void release_idle_images(Pipeline* p) {
    bool needed[kMaxSlots] = {};
    needed[0] = true;  // the run's own image
    for (std::int32_t index = p->committed; index < p->dispatched; ++index) {
        needed[slot_number(*p, index)] = true;
    }
    if (p->dispatched > 0) {
        needed[slot_number(*p, p->dispatched - 1)] = true;  // handed back at the end
    }
    for (std::int32_t s = 0; s < p->slot_count; ++s) {
        if (!needed[s] && p->slots[s].image != nullptr) {
            std::free(p->slots[s].image);
            p->slots[s].image = nullptr;
        }
    }
}

bool take_stream_frame(Pipeline* p, Slot* slot) {
    slot->in_pipes = false;
    if (goes_into_pipes(*p->run, *slot)) {
        return take_into_pipes(p, slot);
    }
    const std::uint8_t* held = repeats_pixels_taken_last(*p->run, slot->location)
                                   ? held_pixels(p, slot)
                                   : slot->image;
    return held != nullptr && read_frame_pixels(*p->run, slot->location, slot->image, held,
                                                &p->run->image_holds, p->walk) == kPixelsRead;
}

bool pixels_out_of_pipes(const Run& run, Slot* slot) {
    if (slot->in_pipes && !empty_pipes_into_image(&slot->pipes, slot->image, run.image.length,
                                                  run.info.height, run.info.top_down)) {
        return false;
    }
    slot->in_pipes = false;
    return true;
}

void give_back_pipes(Pipeline* p, std::int32_t until) {
    for (std::int32_t index = p->committed; index < until; ++index) {
        Slot* slot = slot_of(p, index);
        slot->read_failed = slot->read_failed || !pixels_out_of_pipes(*p->run, slot);
    }
    const Slot* taken = until < p->dispatched ? slot_of(p, until) : nullptr;
    for (std::int32_t s = 0; s < p->slot_count; ++s) {
        if (&p->slots[s] != taken) {
            close_frame_pipes(&p->slots[s].pipes);
        }
    }
}

void hand_back_image(Pipeline* p) {
    Run* run = p->run;
    if (p->dispatched == 0) {
        return;
    }
    Slot* last = slot_of(p, p->dispatched - 1);
    if (!pixels_out_of_pipes(*run, last)) {
        run->image_holds = -1;
        return;
    }
    // The images are alike but for their pixels: the run takes the last
    // frame's image as its own, and the slot the run's former one, freed
    // with the slots (slot 0 held it, and frees none).
    std::swap(run->image.buffer, last->image);
}

}  // namespace vidrask
