// The extraction run: every frame of the video, or one chosen frame, stored
// as a BMP file under counting names.
//
// One frame image serves the whole run: its header is written once, and for
// each frame the frame's pixel bytes are read from the input straight into
// the image behind the header, then the whole image is written as one file.
// Nothing is allocated per frame, so memory does not grow with the video.
// The frames are found by the frame source's walk of the file (every frame
// in order) or through the file's index (one chosen frame).
//
// This serial loop stores one chosen frame, small frames (where it is the
// fastest) and every run that VIDRASK_THREADS=1 asks for; other runs of all
// frames go to the threaded run of pipeline.cpp, which ends with the same
// files and console text.
#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "avi/avi.h"
#include "bmp/bmp.h"
#include "driver/pipeline.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr std::int32_t kBytesPerPixel = 3;
constexpr std::int32_t kTenthsPerWhole = 10;

constexpr const char* kCannotOpenInput = "Chyba: soubor nelze otevrit\n";
constexpr const char* kOutOfRange = "Chyba: zadani snimku mimo rozsah";
constexpr const char* kOutputIsInput = "Chyba: vystupni soubor je totozny se vstupnim";
constexpr const char* kSaving = "Probiha ukladani...\n";
constexpr const char* kStartLine = " 0%% hotovo\n";
constexpr const char* kProgressLine = "%li%% hotovo\n";
constexpr const char* kCountLine = "\nUlozeno snimku: %li\n";
constexpr const char* kCannotReadFrame = "Chyba: nelze nacist snimek #%li\n";
constexpr const char* kThreadsVariable = "VIDRASK_THREADS";

/// Everything one run holds while it lasts.
struct Run {
    int input;
    AviInfo info;
    FrameImage image;
    std::int32_t stored;
    int result;
    std::int64_t image_holds;  ///< file offset of the pixels in the image, -1: none
};

/// Opens the input, reads and lists its header, checks the chosen frame and
/// builds the frame image. Stops at the first failure, which sets the result.
void prepare_run(Run* run, const char* fic, std::int32_t sl) {
    run->input = open_for_reading(fic);
    if (run->input < 0) {
        std::puts(kCannotOpenInput);
        run->result = -1;
        return;
    }
    int header = read_avi_header(run->input, &run->info);
    if (header < 0) {
        run->result = header;
        return;
    }
    print_avi_attributes(run->info.width, run->info.height, run->info.frame_count,
                         run->info.frames_per_second);
    if (sl > run->info.frame_count - 1) {
        std::puts(kOutOfRange);
        run->result = -1;
        return;
    }
    std::int32_t residue = 0;
    run->result = create_frame_image(&run->image.buffer, &run->image.length, run->info.width,
                                     run->info.height, kBytesPerPixel, &residue);
}

/// Reads the pixels at `location` into the image for frame `index`, unless
/// the image holds them already (a dropped frame repeats the one before).
int read_into_image(Run* run, const FrameLocation& location, std::int32_t index,
                    FrameWalk* walk) {
    if (location.offset >= 0 && location.offset == run->image_holds) {
        return 0;
    }
    run->image_holds = -1;
    if (read_located_frame(run->input, location, run->image.buffer, run->image.length,
                           run->info.height, run->info.top_down, walk) < 0) {
        print_unreadable_frame(index);
        return -1;
    }
    run->image_holds = location.offset;
    return 0;
}

/// Writes the image to `name`, unless that name is the input file itself:
/// truncating it would destroy the video being read.
int store_image(const Run& run, const char* name) {
    if (is_same_file(run.input, name)) {
        print_output_is_input();
        return -1;
    }
    return write_bmp_file(name, run.image.buffer, run.image.length);
}

/// Stores the image under the current name and advances the name. The count
/// includes a frame whose file was written even when the name cannot be
/// advanced after it. Returns 0, or -1.
int store_and_advance(Run* run, char* foc) {
    if (store_image(*run, foc) < 0) {
        return -1;
    }
    ++run->stored;
    return advance_output_name(foc);
}

/// Stores every frame, in the order the walk finds them; stops at the first
/// failure. A frame the walk cannot find (the file has fewer than the count)
/// is a frame that cannot be read.
///
/// The pixel area is not cleared between frames: a read that succeeds has
/// filled all of it, and one that fails ends the run before anything is
/// written, so no stale byte can reach a file. Clearing cost a full pass
/// over every frame's memory for nothing.
void store_all_frames(Run* run, char* foc) {
    FrameWalk walk;
    start_frame_walk(run->input, run->info.movi_position, &walk);
    std::int32_t next_tenth = 1;
    for (std::int32_t i = 0; i < run->info.frame_count; ++i) {
        FrameLocation location;
        if (!next_frame(&walk, &location)) {
            print_unreadable_frame(i);
            run->result = -1;
            return;
        }
        if (read_into_image(run, location, i, &walk) < 0 || store_and_advance(run, foc) < 0) {
            run->result = -1;
            return;
        }
        print_progress_after(i, run->info.frame_count, &next_tenth);
    }
}

/// Stores every frame, with worker threads where they are faster.
void store_every_frame(Run* run, char* foc) {
    std::int32_t workers = choose_workers(run->image.length, std::getenv(kThreadsVariable),
                                          std::thread::hardware_concurrency());
    if (workers > 1) {
        int threaded = store_frames_threaded(run->input, run->info, run->image, foc, workers,
                                             &run->stored);
        if (threaded <= 0) {
            run->result = threaded;
            return;
        }
    }
    store_all_frames(run, foc);
}

/// Stores frame `index` alone, found through the file's index where it has one.
void store_one_frame(Run* run, char* foc, std::int32_t index) {
    FrameLocation location;
    if (!find_frame(run->input, run->info, index, &location)) {
        print_unreadable_frame(index);
        run->result = -1;
        return;
    }
    if (read_into_image(run, location, index, nullptr) < 0 || store_and_advance(run, foc) < 0) {
        run->result = -1;
    }
}

}  // namespace

void print_unreadable_frame(std::int32_t index) {
    std::printf(kCannotReadFrame, static_cast<long>(index));
}

void print_output_is_input() {
    std::puts(kOutputIsInput);
}

void print_progress_after(std::int32_t index, std::int32_t frame_count, std::int32_t* next_tenth) {
    if (progress_line_due(index, frame_count, *next_tenth)) {
        std::printf(kProgressLine, static_cast<long>(*next_tenth * kTenthsPerWhole));
        ++*next_tenth;
    }
}

bool progress_line_due(std::int32_t index, std::int32_t frame_count, std::int32_t next_tenth) {
    return static_cast<std::int64_t>(index) * kTenthsPerWhole >
           static_cast<std::int64_t>(next_tenth) * frame_count;
}

int extract_frames(const char* fic, char* foc, std::int32_t sl) {
    Run run{-1, AviInfo{}, FrameImage{nullptr, 0}, 0, 0, -1};
    prepare_run(&run, fic, sl);
    bool all_frames = sl < 0;
    if (all_frames && run.result >= 0) {
        std::puts(kSaving);
        std::printf(kStartLine);
        advise_sequential(run.input);
        store_every_frame(&run, foc);
    } else if (run.result >= 0) {
        store_one_frame(&run, foc, sl);
    }
    std::printf(kCountLine, static_cast<long>(run.stored));
    std::free(run.image.buffer);
    if (run.input >= 0) {
        close_file(run.input);
    }
    return run.result;
}

}  // namespace vidrask
