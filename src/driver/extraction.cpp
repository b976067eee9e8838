// The extraction run: every frame of the video, or one chosen frame, stored
// as a BMP file under counting names.
//
// One frame image serves the serial loop: its header is written once, and
// for each frame the frame's pixel bytes are read from the input straight
// into the image behind the header, then the whole image is written as one
// file. Nothing is allocated per frame, so memory does not grow with the
// video. The frames are found by the frame source's walk of the file (every
// frame in order) or through the file's index (one chosen frame).
//
// The serial loop stores one chosen frame, small frames (where it is the
// fastest) and every run asked to use one thread; other runs of all frames
// go to the threaded run of pipeline.cpp, which ends with the same files
// and console text, and hands back to this loop after a failed write.
//
// An interruption stops the run between frames: the frames before it are
// whole, nothing of a later frame is left, and the count line says so.
#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "bmp/bmp.h"
#include "driver/pipeline.h"
#include "driver/run.h"
#include "driver/stream_run.h"
#include "platform/file_io.h"
#include "platform/folder_io.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

constexpr const char* kThreadsVariable = "VIDRASK_THREADS";
constexpr const char* kCannotOpenInput = "Chyba: soubor nelze otevrit\n";
constexpr const char* kCountLine = "\nUlozeno snimku: %li\n";

/// How the preparation of a run ended.
enum Prepared : std::int32_t {
    kPrepared,                ///< listed, the chosen frame checked, the image made
    kNotPrepared,             ///< after the message of the first failure
    kCountAtEnd,              ///< a stream whose count only its end tells: nothing listed
    kPreparationInterrupted,  ///< the open or the header's read, with nothing printed
};

/// The stream that `stream` holds, or null when the input is a file.
InputStream* stream_in_use(InputStream* stream) {
    return stream->fd >= 0 ? stream : nullptr;
}

/// Opens the input, reads and lists its header, checks the chosen frame and
/// builds the frame image. An input that cannot be positioned is started as
/// `stream`, to be read once, front to back. An interruption while the open
/// waits for a FIFO's writer, or while a stream's header comes, is no
/// failure of the input: nothing is printed for it.
Prepared prepare_run(Run* run, InputStream* stream, const char* fic, std::int32_t sl) {
    run->input = open_for_reading(fic);
    if (run->input < 0) {
        if (interruption() != 0) {
            return kPreparationInterrupted;  // the wait for a FIFO's writer ended
        }
        std::puts(kCannotOpenInput);
        return kNotPrepared;
    }
    if (is_stream(run->input)) {
        start_input_stream(run->input, stream);
    }
    int header = read_avi_header(ByteSource{run->input, stream_in_use(stream)}, &run->info);
    if (header < 0) {
        return stream->interrupted ? kPreparationInterrupted : kNotPrepared;
    }
    if (stream->fd >= 0 && run->info.frame_count == 0) {
        return kCountAtEnd;
    }
    print_avi_attributes(run->info.width, run->info.height, run->info.frame_count,
                         run->info.frames_per_second);
    if (sl > run->info.frame_count - 1) {
        print_out_of_range();
        return kNotPrepared;
    }
    std::int32_t residue = 0;
    return create_frame_image(&run->image.buffer, &run->image.length, run->info.width,
                              run->info.height, kBytesPerPixel, &residue) < 0
               ? kNotPrepared
               : kPrepared;
}

/// Stores frames `first` on, in the order the walk finds them; stops at the
/// first failure. A frame the walk cannot find is the end of a stream
/// counted at its end, else a frame that cannot be read (the file has fewer
/// than the count).
///
/// The pixel area is not cleared between frames: a read that succeeds has
/// filled all of it, and one that fails ends the run before anything is
/// written, so no stale byte can reach a file.
RunEnd store_frames_serially(Run* run, FrameWalk* walk, char* foc, std::int32_t first) {
    for (std::int32_t i = first; run->count_at_end || i < run->info.frame_count; ++i) {
        if (interruption() != 0) {
            return kRunInterrupted;
        }
        FrameLocation location;
        if (!next_frame(walk, &location)) {
            return end_of_walk(run, walk, i);
        }
        PixelRead read = read_run_pixels(run, location, walk);
        FrameOutcome outcome = read == kPixelsRead ? store_in_turn(run, i, foc) : unread_frame(read);
        if (outcome.result != kFrameStored) {
            return end_at_frame(run, outcome, i);
        }
    }
    return kRunComplete;
}

/// Stores every frame (see store_walked_frames). `stream` is the input
/// when it is a stream, else null.
RunEnd store_every_frame(Run* run, InputStream* stream, char* foc, std::int32_t threads) {
    FrameWalk walk;
    start_frame_walk(ByteSource{run->input, stream}, run->info.movi_position, &walk);
    return store_walked_frames(run, &walk, foc, threads);
}

/// Stores frame `index` alone, found through the file's index where it has
/// one; in a stream (`stream` not null) by the walk, which stops there.
RunEnd store_one_frame(Run* run, InputStream* stream, char* foc, std::int32_t index) {
    FrameLocation location;
    FrameWalk walk;
    FrameWalk* stream_walk = nullptr;  // a file's frame is read without a walk
    bool found = false;
    if (stream != nullptr) {
        stream_walk = &walk;
        start_frame_walk(stream_source(stream), run->info.movi_position, &walk);
        found = walk_stream_to_frame(run, &walk, index, &location);
    } else {
        found = find_frame(run->input, run->info, index, &location);
    }
    PixelRead read =
        found ? read_run_pixels(run, location, stream_walk) : pixels_missing(stream_walk);
    if (read == kPixelsRead && interruption() != 0) {
        return kRunInterrupted;
    }
    FrameOutcome outcome = read == kPixelsRead ? store_in_turn(run, index, foc) : unread_frame(read);
    return outcome.result == kFrameStored ? kRunComplete : end_at_frame(run, outcome, index);
}

}  // namespace

FrameOutcome store_in_turn(Run* run, std::int32_t index, char* foc) {
    FileOutcome file =
        store_frame_file(&run->folder, run->input, foc, run->image.buffer, run->image.length);
    if (file != kFileStored) {
        return file_failed(file);
    }
    return FrameOutcome{count_stored_frame(run, index, foc), kFileStored};
}

RunEnd store_walked_frames(Run* run, FrameWalk* walk, char* foc, std::int32_t threads) {
    std::int32_t workers =
        choose_workers(run->image.length, threads, std::thread::hardware_concurrency(),
                       walk->source.stream != nullptr);
    std::int32_t next = 0;
    if (workers > 1) {
        RunEnd end = store_frames_threaded(run, walk, foc, workers, &next);
        if (end != kRunGoesOnSerially) {
            return end;
        }
    }
    return store_frames_serially(run, walk, foc, next);
}

int extract_frames_with_threads(const char* fic, char* foc, std::int32_t sl,
                                std::int32_t threads) {
    Run run;
    run.shows_progress = sl < 0;
    InputStream stream{};
    stream.fd = -1;  // started by prepare_run for an input that is a stream
    Prepared prepared = prepare_run(&run, &stream, fic, sl);
    RunEnd end = prepared == kNotPrepared              ? kRunFailed
                 : prepared == kPreparationInterrupted ? kRunInterrupted
                                                       : kRunComplete;
    if (prepared == kCountAtEnd) {
        run.folder = open_output_folder(foc);
        end = store_stream_counted_at_end(&run, &stream, foc, sl, threads);
        close_output_folder(run.folder);
    } else if (prepared == kPrepared) {
        run.folder = open_output_folder(foc);
        if (sl < 0) {
            print_saving_start();
            advise_sequential(run.input);
            end = store_every_frame(&run, stream_in_use(&stream), foc, threads);
        } else {
            end = store_one_frame(&run, stream_in_use(&stream), foc, sl);
        }
        close_output_folder(run.folder);
    }
    release_input_stream(&stream);
    std::printf(kCountLine, static_cast<long>(run.stored));
    std::free(run.image.buffer);
    if (run.input >= 0) {
        close_file(run.input);
    }
    return end == kRunComplete ? 0 : -1;
}

int extract_frames(const char* fic, char* foc, std::int32_t sl) {
    return extract_frames_with_threads(fic, foc, sl, threads_asked(std::getenv(kThreadsVariable)));
}

}  // namespace vidrask
