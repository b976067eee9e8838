// The steps and messages of one frame, shared by the serial loop and the
// threaded run (see run.h).
#include "driver/run.h"

#include <cstdio>

#include "driver/driver.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

constexpr std::int32_t kTenthsPerWhole = 10;

constexpr const char* kCannotReadFrame = "Chyba: nelze nacist snimek #%li\n";
constexpr const char* kProgressLine = "%li%% hotovo\n";
constexpr const char* kOutOfRange = "Chyba: zadani snimku mimo rozsah";
constexpr const char* kSaving = "Probiha ukladani...\n";
constexpr const char* kStartLine = " 0%% hotovo\n";
constexpr const char* kOutputIsInput = "Chyba: vystupni soubor je totozny se vstupnim";

}  // namespace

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

void print_unreadable_frame(std::int32_t index) {
    std::printf(kCannotReadFrame, static_cast<long>(index));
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
    return static_cast<std::int64_t>(index) * kTenthsPerWhole >
           static_cast<std::int64_t>(next_tenth) * frame_count;
}

FrameEnd count_stored_frame(Run* run, std::int32_t index, char* foc) {
    ++run->stored;
    if (advance_output_name(foc) < 0) {
        return kFrameLast;
    }
    if (run->shows_progress) {
        print_progress_after(index, run->info.frame_count, &run->next_tenth);
    }
    return kFrameCounted;
}

bool read_frame_pixels(const Run& run, const FrameLocation& location, std::int32_t index,
                       std::uint8_t* image, std::int64_t* holds, FrameWalk* walk) {
    if (location.offset >= 0 && location.offset == *holds) {
        return true;
    }
    *holds = -1;
    std::int32_t length = run.image.length;
    int read = walk != nullptr
                   ? read_located_frame(walk, location, image, length, run.info.height,
                                        run.info.top_down)
                   : read_located_frame(file_source(run.input), location, image, length,
                                        run.info.height, run.info.top_down);
    if (read < 0) {
        // A read that an interruption cut short is no fault of the frame.
        if (walk == nullptr || !walk_interrupted(*walk)) {
            print_unreadable_frame(index);
        }
        return false;
    }
    *holds = location.offset;
    return true;
}

FrameEnd store_frame_in_turn(Run* run, std::int32_t index, const std::uint8_t* image,
                             char* foc) {
    FileOutcome outcome = store_frame_file(&run->folder, run->input, foc, image, run->image.length);
    if (outcome != kFileStored) {
        print_file_failure(outcome);
        return kFrameNotStored;
    }
    return count_stored_frame(run, index, foc);
}

}  // namespace vidrask
