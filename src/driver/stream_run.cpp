// The parts of an extraction run that differ for a stream (see
// stream_run.h).
//
// A stream whose header has no frame count is the usual case of a video
// written to a pipe: the writer cannot go back to fill the count in. Its
// count is known once the last chunk has come, but the listing that prints
// it is the run's first line. Storing a frame needs no count, so the run
// stores first and tells afterwards: each frame's file is written as the
// walk reaches it, with nothing printed, and what went wrong is kept in a
// tally; at the end of the stream the run prints its lines in the order a
// run of the same bytes in a file prints them. The steps print nothing and
// say what happened; the tally keeps what they said, so each message is
// printed once, in its place, by the printer that every loop uses. A run
// interrupted before the end of the stream prints none of them: they all
// wait for the count.
#include "driver/stream_run.h"

#include <cstdio>

#include "bmp/bmp.h"
#include "bmp/frame_image.h"
#include "driver/driver.h"
#include "driver/output_file.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

/// What storing a stream leaves to be printed once the count is known.
struct StreamTally {
    std::int32_t image;        ///< what make_frame_image returned for the run's image
    std::int32_t completed;    ///< frames stored, counted and their names advanced
    FrameOutcome failure;      ///< what ended the storing; kFrameStored: nothing did
    std::int32_t failed_frame;
    bool interrupted;          ///< the count will not be known: nothing is printed
};

/// The frame of the walk at `location`: read, stored and counted, its
/// name advanced, with nothing printed.
FrameOutcome take_frame(Run* run, FrameWalk* walk, const FrameLocation& location, char* foc) {
    PixelRead read = read_run_pixels(run, location, walk);
    if (read != kPixelsRead) {
        return unread_frame(read);
    }
    FileOutcome file =
        store_frame_file(&run->folder, run->input, foc, run->image.buffer, run->image.length);
    if (file != kFileStored) {
        return file_failed(file);
    }
    ++run->stored;
    return FrameOutcome{next_output_name(foc) ? kFrameStored : kFrameNoNextName, kFileStored};
}

/// Keeps in the tally how frame `index` ended; false when the storing ends
/// with it.
bool tally_frame(const FrameOutcome& outcome, std::int32_t index, StreamTally* tally) {
    if (outcome.result == kFrameStored) {
        return true;
    }
    tally->failed_frame = index;
    if (outcome.result == kFrameInterrupted) {
        tally->interrupted = true;
    } else {
        tally->failure = outcome;
    }
    return false;
}

void store_all_quietly(Run* run, FrameWalk* walk, char* foc, StreamTally* tally) {
    FrameLocation location;
    for (std::int32_t i = 0; i < INT32_MAX; ++i) {
        if (interruption() != 0) {
            tally->interrupted = true;
            return;
        }
        if (!next_frame(walk, &location)) {
            tally->interrupted = walk_interrupted(*walk);
            return;  // otherwise the end of the frames
        }
        if (!tally_frame(take_frame(run, walk, location, foc), i, tally)) {
            return;
        }
        tally->completed = i + 1;
    }
}

void store_one_quietly(Run* run, FrameWalk* walk, std::int32_t index, char* foc,
                       StreamTally* tally) {
    FrameLocation location;
    if (!walk_stream_to_frame(run, walk, index, &location)) {
        // Otherwise the stream ended before it: the count, taken at the
        // end, puts `index` out of range.
        tally->interrupted = walk_interrupted(*walk);
        return;
    }
    if (interruption() != 0) {
        tally->interrupted = true;
        return;
    }
    if (tally_frame(take_frame(run, walk, location, foc), index, tally)) {
        tally->completed = 1;
    }
}

/// The progress lines that the run on a file prints after its first
/// `completed` frames of `frame_count`.
void print_progress_of(std::int32_t completed, std::int32_t frame_count) {
    std::int32_t next_tenth = 1;
    for (std::int32_t i = 0; i < completed; ++i) {
        print_progress_after(i, frame_count, &next_tenth);
    }
}

/// Prints the run from the listing on, now that the count is known.
RunEnd print_counted_run(Run* run, const StreamTally& tally, std::int64_t frame_count,
                         std::int32_t sl) {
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
    if (tally.image != kImageMade) {
        print_frame_image_failure(tally.image);
        return kRunFailed;
    }
    if (sl < 0) {
        print_saving_start();
        print_progress_of(tally.completed, run->info.frame_count);
    }
    return tally.failure.result == kFrameStored ? kRunComplete
                                                : end_at_frame(tally.failure, tally.failed_frame);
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

RunEnd store_stream_counted_at_end(Run* run, InputStream* stream, char* foc, std::int32_t sl) {
    FrameWalk walk;
    start_frame_walk(stream_source(stream), run->info.movi_position, &walk);
    StreamTally tally{kImageMade, 0, FrameOutcome{kFrameStored, kFileStored}, 0, false};
    // An image too large for its length field cannot hold a frame: the run
    // on a file refuses it after the listing, and so does this one. A
    // failed allocation ends the run at once.
    tally.image = make_frame_image(&run->image, run->info.width, run->info.height, kBytesPerPixel);
    if (tally.image != kImageMade && tally.image != kImageTooLarge) {
        print_frame_image_failure(tally.image);
        return kRunFailed;
    }
    if (tally.image == kImageMade && sl < 0) {
        store_all_quietly(run, &walk, foc, &tally);
    } else if (tally.image == kImageMade) {
        store_one_quietly(run, &walk, sl, foc, &tally);
    }
    if (!tally.interrupted) {
        FrameLocation location;
        while (interruption() == 0 && next_frame(&walk, &location)) {
        }
        tally.interrupted = interruption() != 0;  // seen between chunks or in a read
    }
    if (tally.interrupted) {
        // The end of the stream, and so its count, never came: the frames
        // found so far are not the video's count, nor is the header's 0.
        return kRunInterrupted;
    }
    return print_counted_run(run, tally, walk.frames_found, sl);
}

}  // namespace vidrask
