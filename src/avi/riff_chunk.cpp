// Reading and finding RIFF chunk headers (see riff_chunk.h for the layout).
#include "avi/riff_chunk.h"

#include "bmp/bmp.h"
#include "platform/ascii.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

// The header list's size counts from its list type, behind the size field.
constexpr std::int64_t kHeaderListDataStart = kHeaderListSizeOffset + kField32;

}  // namespace

// Only the two letters are folded, so "00DC" and "00dB" match, while "01dc" does not.
bool is_frame_tag(const std::uint8_t* tag) {
    return tag[0] == '0' && tag[1] == '0' && fold_ascii(tag[2]) == 'd' &&
           (fold_ascii(tag[3]) == 'b' || fold_ascii(tag[3]) == 'c');
}

// The 64-bit result keeps a failed read (-1) apart from the largest size field, 4294967295.
std::int64_t read_u32_at(const ByteSource& source, std::int64_t offset) {
    std::uint8_t bytes[kField32];
    return source_read(source, offset, bytes, kField32) == kField32 ? get_le32(bytes) : -1;
}

// `bytes` must hold at least 8 bytes. A count of 9 to 11 is treated as 8, and the list type is
// then zeroed rather than taken from a partial field.
void parse_chunk_header(const std::uint8_t* bytes, std::int32_t count, std::int64_t position,
                        ChunkHeader* header) {
    header->position = position;
    std::memcpy(header->tag, bytes, kTagSize);
    header->size = get_le32(bytes + kChunkSizeOffset);
    header->bytes = count >= kListHeaderSize ? kListHeaderSize : kChunkHeaderSize;
    if (header->bytes == kListHeaderSize) {
        std::memcpy(header->list_type, bytes + kListTypeOffset, kTagSize);
    } else {
        std::memset(header->list_type, 0, kTagSize);
    }
}

bool read_chunk_header(const ByteSource& source, std::int64_t position, std::int64_t end,
                       ChunkHeader* header) {
    if (position < 0 || position + kChunkHeaderSize > end) {
        return false;
    }
    std::uint8_t bytes[kListHeaderSize];
    // Twelve bytes are asked for before it is known whether the chunk is a list; 8 are enough, so
    // a last chunk with fewer than 4 data bytes still parses. The extra 4 may lie beyond `end`.
    std::int64_t got = source_read(source, position, bytes, kListHeaderSize);
    if (got < kChunkHeaderSize) {
        return false;
    }
    parse_chunk_header(bytes, static_cast<std::int32_t>(got), position, header);
    return true;
}

// With a size below 4 the list type bytes would belong to whatever follows the chunk, so they are
// not compared.
bool is_list_of(const ChunkHeader& header, const char* tag, const char* type) {
    return has_tag(header.tag, tag) && header.size >= kTagSize &&
           header.bytes == kListHeaderSize && has_tag(header.list_type, type);
}

bool find_chunk(const ByteSource& source, std::int64_t begin, std::int64_t end, const char* tag,
                const char* list_type, ChunkHeader* found) {
    ChunkHeader header;
    // Each step advances by at least the 8 header bytes, so even chunks of size 0 cannot stall the
    // walk. A chunk at 24 with size 5 leads to 24 + 8 + 5 + 1 = 38.
    for (std::int64_t position = begin; read_chunk_header(source, position, end, &header);
         position = chunk_end(header)) {
        bool match = list_type == nullptr ? has_tag(header.tag, tag)
                                          : is_list_of(header, tag, list_type);
        if (match) {
            *found = header;
            return true;
        }
    }
    return false;
}

bool header_list_children(const ByteSource& source, std::int64_t* begin, std::int64_t* end) {
    std::int64_t size = read_u32_at(source, kHeaderListSizeOffset);
    std::int64_t file_end = source_end(source);
    if (size < 0 || file_end < 0) {
        return false;
    }
    // A size of 192 ends the list at 20 + 192 = 212. With size 0 the end, 20, lies before the
    // first child at 24, and a walk finds nothing. For a stream, kUnknownEnd exceeds every
    // possible list end, so the declared size decides.
    std::int64_t list_end = kHeaderListDataStart + size;
    *begin = kHeaderListChildrenOffset;
    *end = list_end < file_end ? list_end : file_end;
    return true;
}

}  // namespace vidrask
