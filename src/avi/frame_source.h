// The program's frame source: the frames of a video found from the file's
// own structure (frame_source.cpp, avi_index.cpp), from a file or from an
// input read once, front to back (input_stream.cpp). Unlike read_frame of
// avi.h, these take files of any size and layout: OpenDML parts, "rec "
// lists, other streams' chunks, dropped frames. They print nothing; the
// caller owns the messages.
//
// Internal to the program (src/avi/ and src/driver/); not one of the
// installed headers.
#pragma once

#include <cstdint>

#include "avi/avi.h"

namespace vidrask {

/// Bytes of the start of a stream that it keeps while its header is read,
/// so that the header reader can go back into the header region.
inline constexpr std::int64_t kStreamPrefixCapacity = 1 << 20;
/// Bytes a stream keeps behind the last one it gave: a walk that read a
/// whole list header may go back into it for a chunk of a few bytes.
inline constexpr std::int32_t kStreamLookBehind = 16;

/// An input that cannot be positioned (pipe, FIFO, socket, character
/// device), read once, front to back. Offsets are counted from the
/// stream's first byte, so that the readers use the same offsets as for a
/// file. Plain data: start_input_stream fills it, release_input_stream
/// frees the prefix.
struct InputStream {
    int fd;
    std::int64_t consumed;        ///< bytes taken from the input: the offset of the next one
    std::uint8_t* prefix;         ///< bytes 0 to prefix_size - 1 (malloc), while kept
    std::int64_t prefix_size;
    std::int64_t prefix_capacity; ///< bytes allocated for `prefix`
    bool keep_prefix;             ///< bytes taken below kStreamPrefixCapacity go to `prefix`
    bool ended;                   ///< a read gave less than asked: nothing more comes
    bool interrupted;             ///< that read was cut short by an interruption of the run
    std::int32_t recent_size;     ///< valid bytes in `recent`
    std::uint8_t recent[kStreamLookBehind];  ///< the last bytes taken, ending at `consumed`
};

/// Starts reading the stream `fd`, keeping its prefix for the header.
void start_input_stream(int fd, InputStream* stream);

/// Frees the prefix; the descriptor stays open.
void release_input_stream(InputStream* stream);

/// read_avi_header for a stream: the same checks and messages. The frame
/// count is the OpenDML total or the 4 bytes at 48; 0 when both are 0, as
/// the number of frame chunks is known only at the end of the stream. A
/// read that an interruption cut short is no fault of the header: -1
/// without a message, `stream->interrupted` set.
int read_stream_avi_header(InputStream* stream, AviInfo* info);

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
    int fd;
    InputStream* stream;                     ///< set for a walk over a stream, else null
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

/// Starts a walk at the "movi" list whose size field is at `movi_position`.
void start_frame_walk(int fd, std::int32_t movi_position, FrameWalk* walk);

/// Starts a walk over a stream whose header read_stream_avi_header has
/// read; from here on only the last few bytes of the stream are kept. Every
/// chunk is then read in file order: next_frame reads past the chunks that
/// are not frames, and read_located_frame, given this walk, reads the frame
/// that next_frame found from the stream. A frame that is not read is
/// read past by the next step. A dropped frame's location is that of the
/// latest frame with data, which the stream cannot give again: the caller
/// keeps its pixels.
void start_stream_frame_walk(InputStream* stream, std::int32_t movi_position, FrameWalk* walk);

/// True when the latest step of a walk over a stream failed because an
/// interruption of the run cut a read short: no fault of the video.
inline bool walk_interrupted(const FrameWalk& walk) {
    return walk.stream != nullptr && walk.stream->interrupted;
}

/// Finds the next frame chunk of stream 0 ("00db"/"00dc", any case).
/// Returns true with the frame's location: for a chunk of size 0 (a dropped
/// frame), the location of the latest frame with data before it, or offset
/// -1 when there is none. False at the end of the frames or when the file
/// cannot be read further (walk_interrupted tells a read of a stream that
/// an interruption cut short).
bool next_frame(FrameWalk* walk, FrameLocation* location);

/// The number of frame chunks that a walk from `movi_position` finds.
std::int64_t count_frame_chunks(int fd, std::int32_t movi_position);

/// Reads the pixels at `location` into the pixel area (bytes 54 to length -
/// 1) of the frame image, rows reversed when `top_down`: the frame is then
/// `height` whole rows, else it is refused. Offset -1 clears the area. When
/// `walk` is given, the bytes behind the frame ride in the same read for
/// its next step; when `walk` is a walk over a stream, the frame is read
/// from the stream (`fd` is not used), and only the frame that its
/// next_frame found last can be read. Returns 0, or -1 when the chunk's
/// size is not the frame size or the data cannot be read whole
/// (walk_interrupted tells a read of a stream that an interruption cut
/// short).
int read_located_frame(int fd, const FrameLocation& location, std::uint8_t* buffer,
                       std::int32_t length, std::int32_t height, bool top_down,
                       FrameWalk* walk);

/// Finds frame `index` (0-based, in walk order) of a video: through the
/// file's index ("indx" super index with its "ix00" indexes, or "idx1")
/// where an entry checks out against the chunk header it points at, else by
/// the walk. Returns true with the location as next_frame gives it.
bool find_frame(int fd, const AviInfo& info, std::int32_t index, FrameLocation* location);

}  // namespace vidrask
