// The slots of a threaded run from a stream (stream_slots.cpp): each has a
// frame image of its own, and on Linux own pipes, into which the run's
// thread takes each frame in file order before the slot is queued; the
// worker copies what waits in the pipes into the image and writes it. The
// pixels taken last (Run::image_holds) are in the image of the latest
// frame's slot, for a dropped frame behind it, which repeats them.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "driver/threaded_run.h"

namespace vidrask {

/// Most frame images a threaded run from a stream holds, the run's own
/// first image included: each of its workers holds one while it writes,
/// and two more let the next frames wait ready for them.
inline constexpr std::int32_t kMaxFrameImages = 8;

/// Most bytes that the frame images of a threaded run from a stream hold
/// beside the run's own image, so that its memory stays near the one-thread
/// loop's (the README's figures for large frames).
inline constexpr std::int64_t kImageBytesInFlight = 48 << 20;

/// The slots that a threaded run from a stream of images of `length` bytes
/// has room for: the run's own image and as many more as
/// kImageBytesInFlight holds, at most kMaxFrameImages. Below 2 the run
/// takes its frames on one thread.
std::int32_t stream_slots_for(std::int32_t length);

/// Gives up to `wanted` slots their images: slot 0 the run's own, the
/// others copies of its header in zeroed memory (untouched until a frame is
/// read into it), and then pipes to each slot as long as the system gives
/// them and a descriptor stays free for each slot's file and a few more
/// (the slots without take their frames into their images). Returns the
/// slots that have an image; a failed allocation only means fewer.
std::int32_t make_stream_slots(Pipeline* p, std::int32_t wanted);

/// Closes the pipes and frees the images that make_stream_slots made.
void free_stream_slots(Pipeline* p);

/// Once the walk has ended, no frame is given a slot again: frees the
/// images of the free slots (all but the run's own and the last frame's,
/// which hand_back_image takes), so that giving back their pages, which
/// takes long for large frames, is done while the workers write the last
/// frames rather than after them. Every free slot is the run's thread's.
void release_idle_images(Pipeline* p);

/// Takes the frame just found by the walk into its free slot: into its
/// pipes where the slot has them and the frame is one to read, else into
/// its image; a dropped frame copies the pixels taken last. False when the
/// frame could not be taken whole; pixels_missing(p->walk) tells why.
bool take_stream_frame(Pipeline* p, Slot* slot);

/// Copies what waits in the pipes of a slot that the caller owns into its
/// image. False when they cannot be read.
bool pixels_out_of_pipes(const Run& run, Slot* slot);

/// Before the serial steps take over, with every slot the run's thread's:
/// empties the pipes of the frames not yet printed, those before `until`,
/// into their images (a frame whose pipes cannot be read counts as one not
/// read whole) and closes every slot's pipes but those of frame `until`
/// while it is still being taken, so that their descriptors are free for
/// the files that those steps write.
void give_back_pipes(Pipeline* p, std::int32_t until);

/// Leaves the run's own image as the serial loop would have it after the
/// last frame given a slot: holding that frame's pixels, which a dropped
/// frame behind it repeats. Every slot is the run's thread's.
void hand_back_image(Pipeline* p);

}  // namespace vidrask
