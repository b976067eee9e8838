// One extraction run as the serial loop (extraction.cpp), the threaded run
// (pipeline.cpp) and the run of a stream (stream_run.cpp) share it: its
// state, the steps of one frame, which print nothing but say what happened,
// and the messages that their callers print for it, in the same words.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "avi/reader_messages.h"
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
    /// the serial loop goes on at `*next` (no threads, or after a failed write)
    kRunGoesOnSerially = 3,
};

/// "Chyba: nelze generovat dalsi jmeno souboru", the message of
/// advance_output_name (output_name.cpp).
void print_no_next_name();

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

/// How counting a stored frame ended.
enum FrameEnd : std::int32_t {
    kFrameCounted = 0,  ///< the run goes on
    kFrameLast = 1,     ///< there is no next name, after its message
};

/// Counts frame `index` as stored, advances the output name (its message
/// when there is no next one) and prints the progress line due.
FrameEnd count_stored_frame(Run* run, std::int32_t index, char* foc);

/// What became of the pixels of one frame.
enum PixelRead : std::int32_t {
    kPixelsRead = 0,         ///< the image holds them
    kPixelsUnreadable = 1,   ///< no such frame, or its data are not one whole frame
    kPixelsInterrupted = 2,  ///< an interruption cut a read of a stream short: no fault of it
};

/// What a frame that the walk (null for none) did not find or read counts
/// as: kPixelsInterrupted when an interruption cut its read of a stream
/// short, else kPixelsUnreadable.
PixelRead pixels_missing(const FrameWalk* walk);

/// Copies the pixel area (bytes 54 on) of the frame image `from` into `to`;
/// nothing when they are the same image.
void copy_pixels(std::uint8_t* to, const std::uint8_t* from, std::int32_t length);

/// Fills the pixel area of the frame image `image` with the pixels at
/// `location`. `held` is the image that holds the pixels read last, from
/// file offset `*holds` (-1: none). A dropped frame repeats the frame
/// before it, and the walk gives it that frame's location: a location at
/// `*holds` is not read again (a stream cannot give it again), its pixels
/// are copied from `held`. Other locations are read, from the source of
/// `walk` (which takes the bytes read ahead) when it is given, else from
/// the run's input; `*holds` then says what `image` holds. Prints nothing.
PixelRead read_frame_pixels(const Run& run, const FrameLocation& location, std::uint8_t* image,
                            const std::uint8_t* held, std::int64_t* holds, FrameWalk* walk);

/// read_frame_pixels into the run's own image, which holds the pixels of
/// `run->image_holds`.
PixelRead read_run_pixels(Run* run, const FrameLocation& location, FrameWalk* walk);

}  // namespace vidrask
