// One extraction run as the serial loop (extraction.cpp) and the threaded
// run (pipeline.cpp) share it: its state, and the steps and messages of one
// frame, printed by both in the same words.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "bmp/bmp.h"
#include "driver/output_file.h"

namespace vidrask {

/// Everything one run holds while it lasts. Touched by the run's own
/// thread only.
struct Run {
    int input;
    AviInfo info;
    FrameImage image;          ///< the run's frame image; the threaded run's first slot
    OutputFolder folder;       ///< the folder of every output name
    std::int32_t stored;       ///< frames stored and counted
    bool shows_progress;       ///< a run of all frames prints progress lines
    std::int32_t next_tenth;   ///< the tenth of the next progress line, from 1
    std::int64_t image_holds;  ///< file offset of the pixels in `image`, -1: none
};

/// How a run, or a stretch of a run of all frames, ended.
enum RunEnd : std::int32_t {
    kRunComplete = 0,     ///< every frame stored
    kRunFailed = 1,       ///< ended at a frame, after its message
    kRunInterrupted = 2,  ///< an interruption stopped it; only whole frames are left
    kRunGoesOnSerially = 3,  ///< the serial loop goes on at `*next` (no threads, or after a failed write)
};

/// "Chyba: nelze nacist snimek #index"
void print_unreadable_frame(std::int32_t index);

/// "Chyba: zadani snimku mimo rozsah", for a chosen frame beyond the last.
void print_out_of_range();

/// The lines that start the storing of every frame: "Probiha ukladani..."
/// and the 0 % line.
void print_saving_start();

/// Prints the progress line due after frame `index` of `frame_count`, if
/// any, and moves `*next_tenth` on behind it.
void print_progress_after(std::int32_t index, std::int32_t frame_count,
                          std::int32_t* next_tenth);

/// The message of a file that was not stored; nothing for kFileStored.
void print_file_failure(FileOutcome outcome);

/// How one frame's turn ended.
enum FrameEnd : std::int32_t {
    kFrameCounted = 0,    ///< stored and counted; the run goes on
    kFrameLast = 1,       ///< stored and counted, but there is no next name
    kFrameNotStored = 2,  ///< not stored, after its message
};

/// Counts frame `index` as stored, advances the output name (its message
/// when there is no next one) and prints the progress line due.
FrameEnd count_stored_frame(Run* run, std::int32_t index, char* foc);

/// Reads the pixels at `location` into `image` for frame `index`, unless
/// `*holds` says it holds them already (a dropped frame repeats the frame
/// before it). `walk`, when given, takes the bytes read ahead. Prints the
/// message of a frame that cannot be read. False then.
bool read_frame_pixels(const Run& run, const FrameLocation& location, std::int32_t index,
                       std::uint8_t* image, std::int64_t* holds, FrameWalk* walk);

/// The serial steps of frame `index` whose pixels are in `image`: its file
/// stored under `foc`, the frame counted. Prints what the serial loop
/// prints.
FrameEnd store_frame_in_turn(Run* run, std::int32_t index, const std::uint8_t* image, char* foc);

}  // namespace vidrask
