// AVI files: reading the header of an uncompressed 24-bit AVI file, reading
// its frames, building an uncompressed AVI file image, and storing arrays
// of numbers as raw files.
//
// Integers are signed 32-bit; file offsets fit in 31 bits. Every function
// that fails prints its own message on standard output and returns a
// negative value (as a rule -1).
#pragma once

#include <cstdint>

namespace vidrask {

/// What the extraction needs to know of a video.
struct AviInfo {
    std::int32_t width;              ///< pixels, 0 to 65535
    std::int32_t height;             ///< pixels, 0 to 65535
    std::int32_t frame_count;        ///< see read_avi_header
    std::int32_t frames_per_second;  ///< rounded from the period; 0 for a period of 0
    std::int32_t movi_position;      ///< offset of the size field of the "movi" list
    bool top_down;                   ///< frames stored top row first
};

/// Reads the header of the open file into `info`. The frame count is the
/// OpenDML total ("dmlh"), else the 4 bytes at 48, else the number of frame
/// chunks in the file. Returns 0, or a negative value after its message (a
/// negative chunk step has none).
int read_avi_header(int fd, AviInfo* info);

/// Prints the four-line listing of the video's properties.
void print_avi_attributes(std::int32_t width, std::int32_t height, std::int32_t frame_count,
                          std::int32_t frames_per_second);

/// 1 when the handler code at `code` (byte 112 of the header) is accepted.
int is_supported_handler(const std::uint8_t* code);

/// Distance from the chunk size field at `position` to the next one, as a
/// signed 32-bit value, or -1 after "Chyba: nelze nacist data".
std::int32_t chunk_step(int fd, std::int32_t position);

/// Checks the tag of the chunk whose size field is at `position`; sets
/// `found` when it is the "movi" list. Returns 0, or -1 after its message.
int check_chunk_tag(int fd, std::int32_t position, bool* found);

/// Exact file offset of the pixel data of frame `index`.
std::int64_t frame_position(std::int32_t movi_position, std::int32_t index,
                            std::int32_t frame_size);

/// Reads the pixel data of frame `index` into bytes 54 to length - 1 of
/// the buffer. Returns the bytes read, or -1 after "Chyba: nelze nacist
/// snimek #N".
std::int32_t read_frame(int fd, std::int32_t movi_position, std::uint8_t* buffer,
                        std::int32_t length, std::int32_t index);

/// As read_frame, for a file whose frames are stored top row first: the
/// `height` rows of the frame are stored in reverse order, so that the
/// buffer holds the ordinary bottom-up BMP of the picture.
std::int32_t read_frame_top_down(int fd, std::int32_t movi_position, std::uint8_t* buffer,
                                 std::int32_t length, std::int32_t index, std::int32_t height);

// ---------------------------------------------------------------------------
// The program's frame source: frames found from the file's own structure
// (frame_source.cpp, avi_index.cpp). Unlike read_frame, these take files of
// any size and layout: OpenDML parts, "rec " lists, other streams' chunks,
// dropped frames. They print nothing; the caller owns the messages.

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
    std::int32_t recent_size;     ///< valid bytes in `recent`
    std::uint8_t recent[kStreamLookBehind];  ///< the last bytes taken, ending at `consumed`
};

/// Starts reading the stream `fd`, keeping its prefix for the header.
void start_input_stream(int fd, InputStream* stream);

/// Frees the prefix; the descriptor stays open.
void release_input_stream(InputStream* stream);

/// read_avi_header for a stream: the same checks and messages. The frame
/// count is the OpenDML total or the 4 bytes at 48; 0 when both are 0, as
/// the number of frame chunks is known only at the end of the stream.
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
    std::int64_t ahead_position;             ///< file offset of `ahead`, -1 when empty
    std::int32_t ahead_size;                 ///< valid bytes in `ahead`
    std::uint8_t ahead[kReadAheadBytes];     ///< bytes read ahead by read_located_frame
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

/// Finds the next frame chunk of stream 0 ("00db"/"00dc", any case).
/// Returns true with the frame's location: for a chunk of size 0 (a dropped
/// frame), the location of the latest frame with data before it, or offset
/// -1 when there is none. False at the end of the frames or when the file
/// cannot be read further.
bool next_frame(FrameWalk* walk, FrameLocation* location);

/// The number of frame chunks that a walk from `movi_position` finds.
std::int64_t count_frame_chunks(int fd, std::int32_t movi_position);

/// Reads the pixels at `location` into the pixel area (bytes 54 to length -
/// 1) of the frame image, rows reversed when `top_down` (`height` rows).
/// Offset -1 clears the area. When `walk` is given, the bytes behind the
/// frame ride in the same read for its next step; when `walk` is a walk over
/// a stream, the frame is read from the stream (`fd` is not used), and only
/// the frame that its next_frame found last can be read. Returns 0, or -1
/// when the chunk's size is not the frame size or the data cannot be read
/// whole.
int read_located_frame(int fd, const FrameLocation& location, std::uint8_t* buffer,
                       std::int32_t length, std::int32_t height, bool top_down,
                       FrameWalk* walk);

/// Finds frame `index` (0-based, in walk order) of a video: through the
/// file's index ("indx" super index with its "ix00" indexes, or "idx1")
/// where an entry checks out against the chunk header it points at, else by
/// the walk. Returns true with the location as next_frame gives it.
bool find_frame(int fd, const AviInfo& info, std::int32_t index, FrameLocation* location);

/// Builds the image of an uncompressed AVI file with black frames. Writes
/// the buffer (the caller's to free), its length, the residue, the frame
/// size, the index mark, the image total and the offset of the frame list.
/// Returns 0, or -1 after its message.
int create_avi_image(std::uint8_t** buffer_out, std::int32_t* length_out, std::int32_t width,
                     std::int32_t height, std::int32_t* residue_out, std::int32_t frame_count,
                     std::int32_t frames_per_second, std::int32_t* frame_size_out,
                     std::int32_t* index_mark_out, std::int32_t* image_total_out,
                     std::int32_t* movi_offset_out);

/// Writes every header, chunk header and index entry of the image into a
/// buffer of `length` bytes. Returns 0, or -1 after "Chyba: spatne
/// argumenty" for a rate of 0 or less.
int build_avi_image(std::uint8_t* buffer, std::int32_t length, std::int32_t width,
                    std::int32_t height, std::int32_t frame_count,
                    std::int32_t frames_per_second, std::int32_t frame_size,
                    std::int32_t index_mark, std::int32_t image_total);

/// Sets the pixel data of every frame chunk to zero.
void clear_avi_frames(std::uint8_t* buffer, std::int32_t frame_count, std::int32_t frame_size);

/// Raw number array files: `count` records, each value as its bytes in
/// memory. Return 0, or -1 after "Chyba: soubor nelze otevrit" or "Chyba:
/// nelze zapisovat do vystupniho souboru".
int write_values_8(const char* name, const double* values, std::int32_t count);
int write_pairs_8(const char* name, const double* first, const double* second,
                  std::int32_t count);
int write_triples_8(const char* name, const double* first, const double* second,
                    const double* third, std::int32_t count);
int write_values_4(const char* name, const std::int32_t* values, std::int32_t count);
int write_values_4(const char* name, const float* values, std::int32_t count);

}  // namespace vidrask
