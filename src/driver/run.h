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
#include "driver/live_count.h"
#include "driver/output_file.h"
#include "platform/folder_io.h"

namespace vidrask {

/// Everything one run holds while it lasts. The run's own thread sets
/// every field. In the threaded run, workers also read `input`, `info` and
/// `image.length`, which do not change while they run; the image itself is
/// lent as pipeline.cpp says.
struct Run {
    int input = -1;
    AviInfo info{};
    FrameImage image{nullptr, 0};  ///< the run's frame image
    /// The folder of every output name.
    OutputFolder folder{kWholeNames, false, false, kNewHidden};
    std::int32_t stored = 0;       ///< frames stored and counted
    bool shows_progress = false;   ///< a run of all frames prints progress lines
    /// A stream whose header gives no frame count: the end of its frames is
    /// the end of the run, and its count comes only then.
    bool count_at_end = false;
    LiveCount live;                ///< the frames stored so far, on a terminal, while counted at end
    std::int32_t next_tenth = 1;   ///< the tenth of the next progress line, from 1
    /// File offset of the pixels taken last from the input, -1: none. They
    /// are in `image`, or, during the threaded run of a stream, in the
    /// image of the latest frame's slot (stream_slots.h).
    std::int64_t image_holds = -1;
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

/// What became of one frame, as every loop decides it before anything is
/// printed.
enum FrameResult : std::int32_t {
    kFrameStored = 0,       ///< stored and counted; the run goes on
    kFrameUnreadable = 1,   ///< its pixels could not be read
    kFrameInterrupted = 2,  ///< an interruption cut the read of its pixels short
    kFrameFileFailed = 3,   ///< its file was not stored (FrameOutcome::file says how)
    kFrameNoNextName = 4,   ///< stored and counted, but there is no next name
};

struct FrameOutcome {
    FrameResult result;
    FileOutcome file;  ///< for kFrameFileFailed
};

/// The outcome of a frame whose pixels were not read.
inline FrameOutcome unread_frame(PixelRead read) {
    return FrameOutcome{read == kPixelsInterrupted ? kFrameInterrupted : kFrameUnreadable,
                        kFileStored};
}

/// The outcome of a frame whose file was not stored.
inline FrameOutcome file_failed(FileOutcome file) {
    return FrameOutcome{kFrameFileFailed, file};
}

/// Prints what ended the run at frame `index` (nothing after an
/// interruption), once the live count is erased, and says how the run
/// ended: every loop's one way to end at a frame. `outcome` is not
/// kFrameStored.
RunEnd end_at_frame(Run* run, const FrameOutcome& outcome, std::int32_t index);

/// How a run ends where its walk (null for none) found no frame `index`:
/// a stream counted at its end has come to its end; otherwise the frame is
/// missing, unless an interruption cut the walk's read short. Prints the
/// message of a missing frame.
RunEnd end_of_walk(Run* run, const FrameWalk* walk, std::int32_t index);

/// Stores the frames of `walk` (started, no frame taken yet), every one
/// of them, with worker threads where they are faster (`threads` as
/// threads_asked gives it), and prints what the serial loop prints
/// (extraction.cpp).
RunEnd store_walked_frames(Run* run, FrameWalk* walk, char* foc, std::int32_t threads);

/// The file of frame `index`, whose pixels are in the run's image, stored
/// under `foc`, then the frame counted (count_stored_frame). Prints nothing.
FrameOutcome store_in_turn(Run* run, std::int32_t index, char* foc);

/// Counts frame `index` as stored, advances the output name and prints the
/// progress line due. kFrameStored, or kFrameNoNextName (nothing printed).
FrameResult count_stored_frame(Run* run, std::int32_t index, char* foc);

/// True when the frame at `location` is a dropped frame that repeats the
/// pixels held from file offset `holds` (the walk gives it their location):
/// they are copied, not read again, since a stream cannot give them again.
inline bool repeats_pixels(const FrameLocation& location, std::int64_t holds) {
    return location.offset >= 0 && location.offset == holds;
}

inline bool repeats_pixels_taken_last(const Run& run, const FrameLocation& location) {
    return repeats_pixels(location, run.image_holds);
}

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
