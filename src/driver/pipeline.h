// The threaded run of all frames (pipeline.cpp).
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "driver/run.h"
#include "driver/slot_ring.h"

namespace vidrask {

/// Worker threads for a run of all frames whose images are `image_length`
/// bytes: `asked` when the user asked for a number (1 to kMaxWorkers, see
/// threads_asked), else (0) the program's own choice from the image length,
/// `cores` (0: unknown) and whether the frames come from a stream. 1 means
/// the serial loop.
std::int32_t choose_workers(std::int32_t image_length, std::int32_t asked, unsigned cores,
                            bool from_stream);

/// Stores the frames of `walk` (started, no frame taken yet) with `workers`
/// (2 or more) threads, under names counted from `foc` (advanced in place
/// as the serial loop advances it), and prints what the serial loop prints,
/// in the same order. The files left are those the serial loop leaves. On
/// kRunGoesOnSerially, frames 0 to `*next` - 1 are done and the walk stands
/// behind frame `*next` - 1.
RunEnd store_frames_threaded(Run* run, FrameWalk* walk, char* foc, std::int32_t workers,
                             std::int32_t* next);

}  // namespace vidrask
