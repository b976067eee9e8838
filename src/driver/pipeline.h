// The threaded run of all frames (pipeline.cpp) and what it shares with the
// serial loop of the extraction run (extraction.cpp): the messages and the
// progress lines, printed by both in the same words.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"
#include "bmp/bmp.h"

namespace vidrask {

/// Most frame images a threaded run holds, the run's own first image
/// included.
inline constexpr std::int32_t kMaxFrameImages = 8;
/// Most worker threads: each holds one image while it reads and writes, and
/// two more let the next frames wait ready for them.
inline constexpr std::int32_t kMaxWorkers = kMaxFrameImages - 2;

/// Worker threads for a run of all frames whose images are `image_length`
/// bytes: the number that `setting` (the value of VIDRASK_THREADS, or null)
/// gives, capped at kMaxWorkers; else the program's own choice from the
/// image length and `cores` (0: unknown). 1 means the serial loop.
std::int32_t choose_workers(std::int32_t image_length, const char* setting, unsigned cores);

/// Stores every frame of the open video `input` with `workers` (2 or more)
/// threads, `image` being the run's frame image, under names counted from
/// `foc` (advanced in place as the serial loop advances it). Prints what the
/// serial loop prints, in the same order: the progress lines and the message
/// of the frame that ends the run. `*stored` counts the frames stored.
/// Returns 0, or -1 after the failure was reported; 1 when no thread could
/// be started, with nothing printed or stored (the serial loop then runs).
int store_frames_threaded(int input, const AviInfo& info, const FrameImage& image, char* foc,
                          std::int32_t workers, std::int32_t* stored);

/// "Chyba: nelze nacist snimek #index"
void print_unreadable_frame(std::int32_t index);
/// "Chyba: vystupni soubor je totozny se vstupnim"
void print_output_is_input();
/// Prints the progress line due after frame `index` of `frame_count`, if
/// one is; `next_tenth` (from 1) is the next line's tenth.
void print_progress_after(std::int32_t index, std::int32_t frame_count, std::int32_t* next_tenth);

}  // namespace vidrask
