// The extraction run: every frame of the video, or one chosen frame, stored
// as a BMP file under counting names.
//
// One frame image serves the whole run: its header is written once, and for
// each frame the frame's pixel bytes are read from the input straight into
// the image behind the header, then the whole image is written as one file.
// Nothing is allocated per frame, so memory does not grow with the video.
#include "driver/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "avi/avi.h"
#include "bmp/bmp.h"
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

/// The frames a run stores, first and last inclusive, and whether it
/// reports progress.
struct FrameRange {
    std::int32_t first;
    std::int32_t last;
    bool all_frames;
};

/// Everything one run holds while it lasts.
struct Run {
    int input;
    AviInfo info;
    FrameImage image;
    std::int32_t stored;
    int result;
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

FrameRange choose_range(const Run& run, std::int32_t sl) {
    if (sl < 0) {
        return FrameRange{0, run.info.frame_count - 1, true};
    }
    return FrameRange{sl, sl, false};
}

/// Reads frame `index` into the image, honouring the input's row order.
int read_into_image(const Run& run, std::int32_t index) {
    const AviInfo& info = run.info;
    std::int32_t got =
        info.top_down
            ? read_frame_top_down(run.input, info.movi_position, run.image.buffer,
                                  run.image.length, index, info.height)
            : read_frame(run.input, info.movi_position, run.image.buffer, run.image.length, index);
    return got < 0 ? -1 : 0;
}

/// Writes the image to `name`, unless that name is the input file itself:
/// truncating it would destroy the video being read.
int store_image(const Run& run, const char* name) {
    if (is_same_file(run.input, name)) {
        std::puts(kOutputIsInput);
        return -1;
    }
    return write_bmp_file(name, run.image.buffer, run.image.length);
}

/// Stores the frames of the range, one file each; stops at the first
/// failure. The count includes a frame whose file was written even when the
/// name cannot be advanced after it.
///
/// The pixel area is not cleared between frames: a read that succeeds has
/// filled all of it, and one that fails ends the run before anything is
/// written, so no stale byte can reach a file. Clearing cost a full pass
/// over every frame's memory for nothing.
void store_frames(Run* run, const FrameRange& range, char* foc) {
    std::int32_t next_tenth = 1;
    for (std::int32_t i = range.first; i <= range.last && run->result >= 0; ++i) {
        if (read_into_image(*run, i) < 0 || store_image(*run, foc) < 0) {
            run->result = -1;
            break;
        }
        ++run->stored;
        if (advance_output_name(foc) < 0) {
            run->result = -1;
            break;
        }
        if (range.all_frames && progress_line_due(i, run->info.frame_count, next_tenth)) {
            std::printf(kProgressLine, static_cast<long>(next_tenth * kTenthsPerWhole));
            ++next_tenth;
        }
    }
}

}  // namespace

bool progress_line_due(std::int32_t index, std::int32_t frame_count, std::int32_t next_tenth) {
    return static_cast<std::int64_t>(index) * kTenthsPerWhole >
           static_cast<std::int64_t>(next_tenth) * frame_count;
}

int extract_frames(const char* fic, char* foc, std::int32_t sl) {
    Run run{-1, AviInfo{}, FrameImage{nullptr, 0}, 0, 0};
    prepare_run(&run, fic, sl);
    FrameRange range = choose_range(run, sl);
    if (range.all_frames && run.result >= 0) {
        std::puts(kSaving);
        std::printf(kStartLine);
        advise_sequential(run.input);
    }
    if (run.result >= 0) {
        store_frames(&run, range, foc);
    }
    std::printf(kCountLine, static_cast<long>(run.stored));
    std::free(run.image.buffer);
    if (run.input >= 0) {
        close_file(run.input);
    }
    return run.result;
}

}  // namespace vidrask
