// The steps and messages of one frame, shared by the serial loop, the
// threaded run and the run of a stream (see run.h).
#include "driver/run.h"

#include <cstdio>
#include <cstring>

#include "driver/driver.h"

namespace vidrask {

namespace {

constexpr std::int32_t kTenthsPerWhole = 10;

// This goes through printf, so `%%` prints a single percent sign; the `%li` is why the caller
// casts its 32-bit value to long.
constexpr const char* kProgressLine = "%li%% hotovo\n";
constexpr const char* kOutOfRange = "Chyba: zadani snimku mimo rozsah";
// Printed with puts, which adds a newline of its own, so an empty line follows this text.
constexpr const char* kSaving = "Probiha ukladani...\n";
constexpr const char* kStartLine = " 0%% hotovo\n";
constexpr const char* kOutputIsInput = "Chyba: vystupni soubor je totozny se vstupnim";

}  // namespace

// Prints at most one line per call, so a short run never reaches 100 %: with 3 frames, index 0
// prints nothing, index 1 prints 10 % and index 2 prints 20 %.
void print_progress_after(std::int32_t index, std::int32_t frame_count, std::int32_t* next_tenth) {
    if (progress_line_due(index, frame_count, *next_tenth)) {
        std::printf(kProgressLine, static_cast<long>(*next_tenth * kTenthsPerWhole));
        ++*next_tenth;
    }
}

void print_out_of_range() {
    std::puts(kOutOfRange);
}

void print_saving_start() {
    std::puts(kSaving);
    std::printf(kStartLine);
}

void print_file_failure(FileOutcome outcome) {
    switch (outcome) {
        case kFileCannotOpen:
            print_bmp_store_failure(kBmpCannotOpen);  // the BMP output's own messages
            break;
        case kFileCannotWrite:
            print_bmp_store_failure(kBmpCannotWrite);
            break;
        case kFileIsInput:
            std::puts(kOutputIsInput);
            break;
        case kFileStored:
            break;
    }
}

bool progress_line_due(std::int32_t index, std::int32_t frame_count, std::int32_t next_tenth) {
    // Both products are taken in 64 bits, since ten times a large index would overflow 32. The
    // comparison is strict: with 100 frames and next_tenth 1, index 10 gives 100 > 100 and no
    // line, index 11 gives 110 > 100 and the 10 % line.
    return static_cast<std::int64_t>(index) * kTenthsPerWhole >
           static_cast<std::int64_t>(next_tenth) * frame_count;
}

RunEnd end_of_walk(Run* run, const FrameWalk* walk, std::int32_t index) {
    PixelRead missing = pixels_missing(walk);
    // The interruption has to be ruled out first: a walk cut short also finds no frame, and would
    // otherwise pass for the normal end of the stream.
    if (run->count_at_end && missing != kPixelsInterrupted) {
        return kRunComplete;
    }
    return end_at_frame(run, unread_frame(missing), index);
}

FrameResult count_stored_frame(Run* run, std::int32_t index, char* foc) {
    // Counted before the name is advanced, because the file of this frame is already stored even
    // when no next name exists.
    ++run->stored;
    if (run->count_at_end) {
        tell_live_count(&run->live, run->stored);
    }
    if (!next_output_name(foc)) {
        return kFrameNoNextName;
    }
    if (run->shows_progress) {
        print_progress_after(index, run->info.frame_count, &run->next_tenth);
    }
    return kFrameStored;
}

RunEnd end_at_frame(Run* run, const FrameOutcome& outcome, std::int32_t index) {
    end_live_count(&run->live);
    switch (outcome.result) {
        case kFrameInterrupted:
            return kRunInterrupted;
        case kFrameUnreadable:
            print_unreadable_frame(index);
            break;
        case kFrameFileFailed:
            print_file_failure(outcome.file);
            break;
        case kFrameNoNextName:
            print_no_next_name();
            break;
        case kFrameStored:
            break;
    }
    // Every result but an interruption ends here, kFrameStored too, so callers must test for
    // success before calling.
    return kRunFailed;
}

void copy_pixels(std::uint8_t* to, const std::uint8_t* from, std::int32_t length) {
    // memcpy must not be given overlapping areas, and read_run_pixels passes one buffer as both
    // images.
    if (to != from) {
        std::memcpy(to + kBmpHeaderSize, from + kBmpHeaderSize,
                    static_cast<std::size_t>(frame_size_of(length)));
    }
}

PixelRead read_frame_pixels(const Run& run, const FrameLocation& location, std::uint8_t* image,
                            const std::uint8_t* held, std::int64_t* holds, FrameWalk* walk) {
    if (repeats_pixels(location, *holds)) {
        copy_pixels(image, held, run.image.length);
        return kPixelsRead;
    }
    *holds = -1;
    std::int32_t length = run.image.length;
    int read = walk != nullptr
                   ? read_located_frame(walk, location, image, length, run.info.height,
                                        run.info.top_down)
                   : read_located_frame(file_source(run.input), location, image, length,
                                        run.info.height, run.info.top_down);
    // `*holds` stays -1 after a failed read, so pixels that may be incomplete are never taken for
    // a repeat.
    if (read < 0) {
        return pixels_missing(walk);
    }
    *holds = location.offset;
    return kPixelsRead;
}

PixelRead read_run_pixels(Run* run, const FrameLocation& location, FrameWalk* walk) {
    // The run's image is both target and held image, so a repeated frame costs neither a read nor
    // a copy.
    return read_frame_pixels(*run, location, run->image.buffer, run->image.buffer,
                             &run->image_holds, walk);
}

}  // namespace vidrask
