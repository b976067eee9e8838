// The parts of an extraction run that differ for a stream (see
// stream_run.h).
//
// A stream whose header has no frame count is the usual case of a video
// written to a pipe: the writer cannot go back to fill the count in. Its
// count is known once the last chunk has come, but the listing that prints
// it is the run's first line. Storing a frame needs no count, so the run
// stores first and tells afterwards: its frames go through the run of all
// frames (threaded where that is faster) with no progress line, each file
// stored as the walk reaches it; at the end of the stream the run prints
// the listing and the progress lines in the order a run of the same bytes
// in a file prints them. Its first failure ends the run at once, its
// message printed then, without the listing that would need the count, and
// the rest of the stream is left unread. A run interrupted before the end
// of the stream prints none of these lines either.
#include "driver/stream_run.h"

#include <cstdio>

#include "bmp/bmp.h"
#include "bmp/frame_image.h"
#include "driver/driver.h"
#include "driver/output_file.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

/// The frame of the walk at `location`: read, stored and counted, its
/// name advanced, with nothing printed.
FrameOutcome take_frame(Run* run, FrameWalk* walk, const FrameLocation& location,
                        std::int32_t index, char* foc) {
    PixelRead read = read_run_pixels(run, location, walk);
    return read == kPixelsRead ? store_in_turn(run, index, foc) : unread_frame(read);
}

/// Stores frame `index` alone, with nothing printed: kFrameStored also
/// when the stream ends before it, as the count, taken at the end, then
/// puts `index` out of range.
FrameOutcome store_one_quietly(Run* run, FrameWalk* walk, std::int32_t index, char* foc) {
    FrameLocation location;
    if (!walk_stream_to_frame(run, walk, index, &location)) {
        return walk_interrupted(*walk) ? unread_frame(kPixelsInterrupted)
                                       : FrameOutcome{kFrameStored, kFileStored};
    }
    if (interruption() != 0) {
        return unread_frame(kPixelsInterrupted);
    }
    return take_frame(run, walk, location, index, foc);
}

/// The progress lines that the run on a file prints after its first
/// `completed` frames of `frame_count`.
void print_progress_of(std::int32_t completed, std::int32_t frame_count) {
    std::int32_t next_tenth = 1;
    for (std::int32_t i = 0; i < completed; ++i) {
        print_progress_after(i, frame_count, &next_tenth);
    }
}

/// Prints the run from the listing on, now that the count is known:
/// `image` as make_frame_image made the run's image, `stored` frames
/// stored.
RunEnd print_counted_run(Run* run, std::int32_t image, std::int32_t stored,
                         std::int64_t frame_count, std::int32_t sl) {
    if (!frame_count_fits(frame_count)) {
        print_wrong_format();
        return kRunFailed;
    }
    run->info.frame_count = static_cast<std::int32_t>(frame_count);
    print_avi_attributes(run->info.width, run->info.height, run->info.frame_count,
                         run->info.frames_per_second);
    if (sl > run->info.frame_count - 1) {
        print_out_of_range();
        return kRunFailed;
    }
    if (image != kImageMade) {
        print_frame_image_failure(image);
        return kRunFailed;
    }
    if (sl < 0) {
        print_saving_start();
        print_progress_of(stored, run->info.frame_count);
    }
    return kRunComplete;
}

/// Stores the frames of the stream of `walk` as store_stream_counted_at_end
/// says: every one, by the run of all frames, or frame `sl`. kRunComplete
/// when the count is to be printed.
RunEnd store_before_the_count(Run* run, FrameWalk* walk, char* foc, std::int32_t sl,
                              std::int32_t threads) {
    if (sl < 0) {
        run->count_at_end = true;
        run->shows_progress = false;  // its lines wait for the count
        start_live_count(&run->live);
        RunEnd end = store_walked_frames(run, walk, foc, threads);
        end_live_count(&run->live);
        return end;
    }
    FrameOutcome outcome = store_one_quietly(run, walk, sl, foc);
    return outcome.result == kFrameStored ? kRunComplete : end_at_frame(run, outcome, sl);
}

}  // namespace

bool walk_stream_to_frame(Run* run, FrameWalk* walk, std::int32_t index,
                          FrameLocation* location) {
    std::int64_t frame_size = frame_size_of(run->image.length);
    for (std::int32_t i = 0; i < index; ++i) {
        if (!next_frame(walk, location)) {
            return false;
        }
        bool has_pixels = location->offset >= 0 && location->size == frame_size;
        if (has_pixels && read_run_pixels(run, *location, walk) != kPixelsRead) {
            return false;  // the stream ended inside it
        }
    }
    return next_frame(walk, location);
}

RunEnd store_stream_counted_at_end(Run* run, InputStream* stream, char* foc, std::int32_t sl,
                                   std::int32_t threads) {
    FrameWalk walk;
    start_frame_walk(stream_source(stream), run->info.movi_position, &walk);
    // An image too large for its length field cannot hold a frame: the run
    // on a file refuses it after the listing, and so does this one. A
    // failed allocation ends the run at once.
    std::int32_t image =
        make_frame_image(&run->image, run->info.width, run->info.height, kBytesPerPixel);
    if (image != kImageMade && image != kImageTooLarge) {
        print_frame_image_failure(image);
        return kRunFailed;
    }
    if (image == kImageMade) {
        RunEnd end = store_before_the_count(run, &walk, foc, sl, threads);
        if (end != kRunComplete) {
            return end;  // its failure told at once, or interrupted
        }
    }
    FrameLocation location;
    while (interruption() == 0 && next_frame(&walk, &location)) {
    }
    if (interruption() != 0) {
        // The end of the stream, and so its count, never came: the frames
        // found so far are not the video's count, nor is the header's 0.
        return kRunInterrupted;
    }
    return print_counted_run(run, image, run->stored, walk.frames_found, sl);
}

}  // namespace vidrask
