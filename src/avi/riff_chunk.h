// Chunk headers of RIFF files, as the AVI readers of this folder walk
// them, from a file or a stream (input_stream.h). Internal to src/avi/.
//
//   offset size field       use
//   0      4    tag         "LIST", "RIFF", "JUNK", "00dc", ...
//   4      4    size        bytes of data behind the header (unsigned)
//   8      4    list type   only for "LIST" and "RIFF": "movi", "rec ", ...
//   8      size data        followed by one pad byte when size is odd
#pragma once

#include <cstdint>
#include <cstring>

#include "avi/input_stream.h"

namespace vidrask {

inline constexpr std::int32_t kTagSize = 4;
inline constexpr std::int32_t kChunkHeaderSize = 8;
inline constexpr std::int32_t kChunkSizeOffset = 4;
inline constexpr std::int32_t kListTypeOffset = 8;
inline constexpr std::int32_t kListHeaderSize = 12;  // tag, size, list type

// The fixed offsets of an AVI file that more than one reader or the writer
// of this folder use (the standard layout of a one-stream file; each
// file's own table says what it does with them):
//
//   offset size field
//   4      4    size of the first RIFF              its end: 8 + size (+ 1 if odd)
//   12          first child of the first RIFF
//   16     4    size of the header list ("hdrl" at 20)
//   24          first child of the header list
//   32     4    microseconds per frame
//   48     4    total frames
//   56     4    streams
//   64     4    width
//   68     4    height
//   108    4    type of the first stream
//   112    4    handler of the first stream
//   164    4    stream format tag "strf"
//   180    4    bitmap height
//   186    2    bits per pixel
//   188    4    compression
inline constexpr std::int32_t kRiffSizeOffset = 4;
inline constexpr std::int32_t kRiffChildrenOffset = 12;
inline constexpr std::int32_t kHeaderListSizeOffset = 16;
inline constexpr std::int32_t kHeaderListChildrenOffset = 24;
inline constexpr std::int32_t kPeriodOffset = 32;
/// The unit of the period at kPeriodOffset: microseconds.
inline constexpr std::int32_t kMicrosecondsPerSecond = 1000000;
inline constexpr std::int32_t kTotalFramesOffset = 48;
inline constexpr std::int32_t kStreamsOffset = 56;
inline constexpr std::int32_t kWidthOffset = 64;
inline constexpr std::int32_t kHeightOffset = 68;
inline constexpr std::int32_t kStreamTypeOffset = 108;
inline constexpr std::int32_t kHandlerOffset = 112;
inline constexpr std::int32_t kStreamFormatOffset = 164;
inline constexpr std::int32_t kBitmapHeightOffset = 180;
inline constexpr std::int32_t kBitCountOffset = 186;
inline constexpr std::int32_t kCompressionOffset = 188;

// From the size field of a "movi" list (movi_position): its list type,
// from which its size counts, and its first child.
inline constexpr std::int32_t kMoviTypeFromSizeField = 4;
inline constexpr std::int32_t kMoviChildrenFromSizeField = 8;

/// One chunk header as read from the file.
struct ChunkHeader {
    std::int64_t position;              ///< offset of the tag
    std::uint8_t tag[kTagSize];
    std::uint32_t size;
    std::uint8_t list_type[kTagSize];   ///< valid when `bytes` is 12
    std::int32_t bytes;                 ///< bytes of the header read: 8 or 12
};

/// True when the 4 bytes at `bytes` are the 4 characters of `tag`, with case.
inline bool has_tag(const std::uint8_t* bytes, const char* tag) {
    return std::memcmp(bytes, tag, kTagSize) == 0;
}

/// True for the tags of stream 0's video frames, "00db" and "00dc", the
/// letters compared without case.
bool is_frame_tag(const std::uint8_t* tag);

/// The 4 bytes at `offset` as an unsigned 32-bit value (a size field), or
/// -1 when they cannot be read.
std::int64_t read_u32_at(const ByteSource& source, std::int64_t offset);
inline std::int64_t read_u32_at(int fd, std::int64_t offset) {
    return read_u32_at(file_source(fd), offset);
}

/// Fills `header` from `bytes` (8 or 12 of them) read at `position`.
void parse_chunk_header(const std::uint8_t* bytes, std::int32_t count, std::int64_t position,
                        ChunkHeader* header);

/// Reads the chunk header at `position` when its 8 bytes fit before `end`.
bool read_chunk_header(const ByteSource& source, std::int64_t position, std::int64_t end,
                       ChunkHeader* header);
inline bool read_chunk_header(int fd, std::int64_t position, std::int64_t end,
                              ChunkHeader* header) {
    return read_chunk_header(file_source(fd), position, end, header);
}

/// The offset behind the chunk's data, without the pad byte.
inline std::int64_t chunk_data_end(const ChunkHeader& header) {
    return header.position + kChunkHeaderSize + header.size;
}

/// The offset of the next chunk: behind the data and the pad byte of an odd size.
inline std::int64_t chunk_end(const ChunkHeader& header) {
    return chunk_data_end(header) + (header.size & 1);
}

/// True when the chunk is a "LIST" (or `tag`) of list type `type`.
bool is_list_of(const ChunkHeader& header, const char* tag, const char* type);

/// Finds the first chunk from `begin` to `end` with the tag `tag` and, when
/// `list_type` is given, that list type. Starts at `begin` and never looks
/// behind `end`.
bool find_chunk(const ByteSource& source, std::int64_t begin, std::int64_t end, const char* tag,
                const char* list_type, ChunkHeader* found);
inline bool find_chunk(int fd, std::int64_t begin, std::int64_t end, const char* tag,
                       const char* list_type, ChunkHeader* found) {
    return find_chunk(file_source(fd), begin, end, tag, list_type, found);
}

/// The children of the header list: its first child and its end (clipped
/// to the file). False when the file has no room for them.
bool header_list_children(const ByteSource& source, std::int64_t* begin, std::int64_t* end);
inline bool header_list_children(int fd, std::int64_t* begin, std::int64_t* end) {
    return header_list_children(file_source(fd), begin, end);
}

}  // namespace vidrask
