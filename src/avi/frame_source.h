// The program's frame source: the frames of a video found from the file's
// own structure (frame_source.cpp, avi_index.cpp), from a file or from an
// input read once, front to back (input_stream.h). Unlike read_frame of
// avi.h, these take files of any size and layout: OpenDML parts, "rec "
// lists, other streams' chunks, dropped frames. Apart from the header
// reader, which prints what read_avi_header of avi.h prints, they print
// nothing; the caller owns the messages.
//
// Internal to the program (src/avi/ and src/driver/); not one of the
// installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"
#include "avi/input_stream.h"
#include "bmp/bmp.h"

namespace vidrask {

/// read_avi_header for either kind of source: the same checks and
/// messages. For a stream, the frame count is the OpenDML total or the 4
/// bytes at 48; 0 when both are 0, as the number of frame chunks is known
/// only at the end of the stream. A read that an interruption cut short is
/// no fault of the header: -1 without a message, source_interrupted then
/// true.
int read_avi_header(const ByteSource& source, AviInfo* info);

/// The pixel bytes of frame images of `length` bytes: the frame size.
inline std::int64_t frame_size_of(std::int32_t length) {
    return length - kBmpHeaderSize;
}

/// True when a frame count fits the 32 bits of AviInfo::frame_count; a
/// video with more is refused as of a wrong format, from a file's header
/// or, counted at its end, from a stream.
inline bool frame_count_fits(std::int64_t count) {
    return count <= INT32_MAX;
}

/// Most spans handed to one gathered read: the span array lives on the
/// stack (16 KiB), and a frame of up to 65535 rows takes at most 64 reads.
inline constexpr std::int32_t kMostSpansPerRead = 1024;

/// What became of the pixels of one frame.
enum PixelRead : std::int32_t {
    kPixelsRead = 0,         ///< the image holds them
    kPixelsUnreadable = 1,   ///< no such frame, or its data are not one whole frame
    kPixelsInterrupted = 2,  ///< an interruption cut a read of a stream short: no fault of it
};

/// Where the pixels of one stored frame lie.
struct FrameLocation {
    std::int64_t offset;  ///< file offset of the pixel data; -1: all zero (no data before)
    std::int64_t size;    ///< the size field of the chunk holding them
};

/// Most "rec " lists one inside the other that the walk enters.
inline constexpr std::int32_t kMaxListDepth = 8;
/// Bytes read ahead behind a frame's data: the next chunk's header and list type.
inline constexpr std::int32_t kReadAheadBytes = 12;

/// Bytes of the file read behind a frame's data, in the read of the frame.
struct ReadAhead {
    std::int64_t position;  ///< file offset of `bytes`, -1 when empty
    std::int32_t size;      ///< valid bytes in `bytes`
    std::uint8_t bytes[kReadAheadBytes];
};

/// The state of a walk over the frame chunks of a video, in file order.
/// Plain data; start_frame_walk fills it.
struct FrameWalk {
    ByteSource source;                       ///< where the walk reads
    std::int64_t file_end;
    std::int64_t position;                   ///< next chunk header to look at
    std::int32_t stage;                      ///< which list is being walked
    std::int32_t depth;                      ///< lists entered, 1 for the "movi" list itself
    std::int64_t list_end[kMaxListDepth];    ///< where the children of each list end
    std::int64_t list_resume[kMaxListDepth]; ///< where its parent goes on behind it
    std::int64_t part_end;                   ///< end of the "RIFF" part being walked
    std::int64_t next_part;                  ///< the top-level chunk behind that part
    std::int64_t frames_found;               ///< frame chunks found so far
    FrameLocation last_with_data;            ///< the latest frame chunk of non-zero size
    ReadAhead ahead;                         ///< bytes read behind the latest frame read
};

/// Starts a walk over `source` at the "movi" list whose size field is at
/// `movi_position`. Over a stream whose header read_avi_header has read,
/// only the last few bytes of the stream are kept from here on, and every
/// chunk is read in file order: next_frame reads past the chunks that are
/// not frames, and read_located_frame, given this walk, reads the frame
/// that next_frame found from the stream. A frame that is not read is read
/// past by the next step. A dropped frame's location is that of the latest
/// frame with data, which the stream cannot give again: the caller keeps
/// its pixels.
void start_frame_walk(const ByteSource& source, std::int32_t movi_position, FrameWalk* walk);

/// True when the latest step of a walk over a stream failed because an
/// interruption of the run cut a read short: no fault of the video.
inline bool walk_interrupted(const FrameWalk& walk) {
    return source_interrupted(walk.source);
}

/// What a frame that the walk (null for none) did not find or read counts
/// as: kPixelsInterrupted when an interruption cut its read of a stream
/// short, else kPixelsUnreadable.
PixelRead pixels_missing(const FrameWalk* walk);

/// Finds the next frame chunk of stream 0 ("00db"/"00dc", any case).
/// Returns true with the frame's location: for a chunk of size 0 (a dropped
/// frame), the location of the latest frame with data before it, or offset
/// -1 when there is none. False at the end of the frames or when the file
/// cannot be read further (walk_interrupted tells a read of a stream that
/// an interruption cut short).
bool next_frame(FrameWalk* walk, FrameLocation* location);

/// The number of frame chunks that a walk from `movi_position` finds.
std::int64_t count_frame_chunks(int fd, std::int32_t movi_position);

/// Reads the pixels at `location` of `source` into the pixel area (bytes
/// 54 to length - 1) of the frame image, rows reversed when `top_down`: the
/// frame is then `height` whole rows, else it is refused. Offset -1 clears
/// the area. Returns 0, or -1 when the chunk's size is not the frame size
/// or the data cannot be read whole.
int read_located_frame(const ByteSource& source, const FrameLocation& location,
                       std::uint8_t* buffer, std::int32_t length, std::int32_t height,
                       bool top_down);

/// read_located_frame from the source of `walk`, with the bytes behind the
/// frame riding in the same read for the walk's next step. Over a stream,
/// only the frame that next_frame found last can be read (walk_interrupted
/// then tells a read that an interruption cut short).
int read_located_frame(FrameWalk* walk, const FrameLocation& location, std::uint8_t* buffer,
                       std::int32_t length, std::int32_t height, bool top_down);

/// Reads the next piece of the frame at `location` as its BMP file holds
/// it: the pixel bytes from `done` on (rows turned when `top_down`), at
/// most `capacity` of them, into `piece`, so that a frame can be copied
/// through a small buffer. Returns the bytes placed, or -1 where
/// read_located_frame fails.
std::int64_t read_frame_piece(const ByteSource& source, const FrameLocation& location,
                              std::int32_t length, std::int32_t height, bool top_down,
                              std::int64_t done, std::uint8_t* piece, std::int64_t capacity);

/// True when the chunk at `location` (offset 0 or more) holds a frame that
/// read_located_frame reads: of the frame size of images of `length`
/// bytes, and, stored top row first, `height` whole rows.
bool frame_chunk_readable(const FrameLocation& location, std::int32_t length,
                          std::int32_t height, bool top_down);

/// Where the stored bytes `from` to `from + count` - 1 of a readable frame
/// go in the frame image `image` of `length` bytes, rows turned when
/// `top_down`: as at most `room` spans, in the order of the bytes. Returns
/// the spans filled; `*covered` says how many of the bytes they take, all
/// of them unless the room ran out.
std::int32_t frame_byte_spans(std::uint8_t* image, std::int32_t length, std::int32_t height,
                              bool top_down, std::int64_t from, std::int64_t count,
                              ByteSpan* spans, std::int32_t room, std::int64_t* covered);

// Frames of a stream moved into own pipes (frame_pipes.cpp), on their way
// from the stream to the thread that writes them: the bytes leave the
// stream's pipe without being copied, so that the reader holds the stream
// only for the move, and the writer copies them into its frame image. Linux
// only; elsewhere no pipes are made and frames are read.

/// Makes the pipes that hold one frame of images of `length` bytes. False,
/// with none made, where they cannot all be had; frames too large for
/// kMaxFramePipes pipes get none.
bool open_frame_pipes(std::int32_t length, FramePipes* pipes);

/// Closes the pipes, with what they hold.
void close_frame_pipes(FramePipes* pipes);

/// read_located_frame of the frame at `location`, readable
/// (frame_chunk_readable), which the walk over a stream found last, with
/// its bytes going into `pipes` (empty) as far as they can be moved: the
/// bytes that the stream has behind its position, those of a stream that
/// cannot be moved, and those that do not fit are read into `image`.
/// kPixelsRead when the pipes and the image hold the whole frame between
/// them; else as pixels_missing says.
PixelRead take_frame_into_pipes(FrameWalk* walk, const FrameLocation& location,
                                FramePipes* pipes, std::uint8_t* image, std::int32_t length,
                                std::int32_t height, bool top_down);

/// Copies the bytes that the pipes hold into their places in `image`, which
/// then holds the whole frame that take_frame_into_pipes took (with the
/// same length, height and row order); the pipes are empty afterwards.
/// False when the pipes cannot be read.
bool empty_pipes_into_image(FramePipes* pipes, std::uint8_t* image, std::int32_t length,
                            std::int32_t height, bool top_down);

/// Finds frame `index` (0-based, in walk order) of a video: through the
/// file's index ("indx" super index with its "ix00" indexes, or "idx1")
/// where an entry checks out against the chunk header it points at, else by
/// the walk. Returns true with the location as next_frame gives it.
bool find_frame(int fd, const AviInfo& info, std::int32_t index, FrameLocation* location);

}  // namespace vidrask
