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
/// frame ride in the same read for its next step. Returns 0, or -1 when the
/// chunk's size is not the frame size or the data cannot be read whole.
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
