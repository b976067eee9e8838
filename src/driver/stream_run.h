// The parts of an extraction run that differ for an input read once, front
// to back (a pipe, a FIFO, standard input): the walk to one chosen frame,
// and the run of a stream whose header gives no frame count.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "driver/run.h"

namespace vidrask {

/// Walks the stream of `walk` (started, no frame taken yet) to frame
/// `index` (from 0). Every earlier frame with data of the frame size is read
/// into the run's image on the way, `run->image_holds` saying which: a
/// dropped frame `index` repeats the latest of them, and the stream cannot
/// give it again. Prints nothing. True with frame `index`'s location, its
/// data not read yet; false when the walk ends before it.
bool walk_stream_to_frame(Run* run, FrameWalk* walk, std::int32_t index,
                          FrameLocation* location);

/// The run of a stream whose header has no frame count (0, as a writer to a
/// pipe leaves it): the count is the number of frame chunks, known only at
/// the end of the stream, and the listing that prints it comes before any
/// other line of the run. So the frames are stored while the stream is
/// walked (frame `sl` only, or every frame when `sl` is -1, with `threads`
/// as threads_asked gives it), with no line printed; the stream is then
/// read to its end, and what a run of the same bytes in a file prints from
/// the listing on is printed in its order: the listing, the range message,
/// the saving lines and the progress lines. The first failure of a frame
/// (its file, its name, its pixels) ends the run at once: its message, and
/// nothing else, is printed (kRunFailed). An interruption, at any moment of
/// it, leaves the count unknown: then none of these lines is printed
/// (kRunInterrupted). The count line is the caller's. The run's folder is
/// open; its image is made here.
RunEnd store_stream_counted_at_end(Run* run, InputStream* stream, char* foc, std::int32_t sl,
                                   std::int32_t threads);

}  // namespace vidrask
