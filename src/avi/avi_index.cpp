// One frame of a video found through the file's own index, so that `-sl K`
// does not read every chunk before frame K. Three indexes are known:
//
// "indx" (OpenDML super index, in the "strl" list of stream 0):
//   offset size field            use
//   8      2    longs per entry  4
//   10     1    index sub-type   (not read)
//   11     1    index type       0: an index of indexes
//   12     4    entries in use
//   16     4    chunk id         (not read)
//   20     12   reserved
//   32     16 x n entries:       offset (8): the "ix00" chunk's header;
//                                size (4, not read); frames it holds (4)
//
// "ix00" (OpenDML standard index, one per part):
//   8      2    longs per entry  2
//   11     1    index type       1: an index of chunks
//   12     4    entries in use
//   20     8    base offset      added to every entry's offset
//   32     8 x n entries:        offset (4) of the chunk's data, not of its
//                                header; size (4), bit 31 a key-frame flag
//
// "idx1" (the index of the first RIFF, a top-level chunk of it):
//   8      16 x n entries:       chunk tag (4); flags (4, not read); offset
//                                (4) of the chunk's header, from the "movi"
//                                list type field or from the file's start;
//                                size (4)
//
// An entry is believed only when the chunk header it points at has a frame
// tag and the frame size; anything else is left to the walk.
#include "avi/frame_source.h"

#include <cstring>

#include "avi/riff_chunk.h"
#include "bmp/bmp.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr std::int64_t kIndexFieldsOffset = 8;  // behind the chunk header
constexpr std::int32_t kLongsPerEntryField = 0;
constexpr std::int32_t kIndexTypeField = 3;
constexpr std::int32_t kEntriesInUseField = 4;
constexpr std::int32_t kBaseOffsetField = 12;
constexpr std::int32_t kIndexFieldsSize = 24;
constexpr std::int64_t kIndexEntriesOffset = kIndexFieldsOffset + kIndexFieldsSize;

constexpr std::uint32_t kSuperIndexLongs = 4;
constexpr std::uint32_t kIndexOfIndexes = 0;
constexpr std::int32_t kSuperEntrySize = 16;
constexpr std::int32_t kSuperEntryOffsetField = 0;
constexpr std::int32_t kSuperEntryDurationField = 12;

constexpr std::uint32_t kStandardIndexLongs = 2;
constexpr std::uint32_t kIndexOfChunks = 1;
constexpr std::int32_t kStandardEntrySize = 8;
constexpr std::int32_t kStandardEntrySizeField = 4;
constexpr std::uint32_t kKeyFrameFlag = 0x80000000u;

constexpr std::int32_t kIdx1EntrySize = 16;
constexpr std::int32_t kIdx1TagField = 0;
constexpr std::int32_t kIdx1OffsetField = 8;
constexpr std::int32_t kIdx1SizeField = 12;

// Entries read at once while an index is searched: 4 KiB on the stack.
constexpr std::int32_t kEntryBlockBytes = 4096;

constexpr std::int32_t kByteField = 1;

/// The 8-byte field at `bytes`, unsigned.
std::uint64_t get_le64(const std::uint8_t* bytes) {
    return get_le32(bytes) | static_cast<std::uint64_t>(get_le32(bytes + kField32)) << 32;
}

/// Hands the `entries` entries of `entry_size` bytes from `first` on to
/// `visit`, in order, until it returns true; they are read in blocks of
/// kEntryBlockBytes. True when `visit` did; false behind the last entry or
/// when a block cannot be read.
template <typename Visit>
bool visit_entries(int fd, std::int64_t first, std::int64_t entries, std::int32_t entry_size,
                   Visit visit) {
    std::uint8_t block[kEntryBlockBytes];
    const std::int64_t per_block = kEntryBlockBytes / entry_size;
    for (std::int64_t done = 0; done < entries; done += per_block) {
        std::int64_t count = entries - done < per_block ? entries - done : per_block;
        std::int64_t bytes = count * entry_size;
        if (read_at(fd, first + done * entry_size, block, bytes) != bytes) {
            return false;
        }
        for (std::int64_t e = 0; e < count; ++e) {
            if (visit(block + e * entry_size)) {
                return true;
            }
        }
    }
    return false;
}

/// True when the chunk whose data start at `data_offset` is a frame chunk
/// of `frame_size` bytes.
bool is_frame_chunk_at(int fd, std::int64_t data_offset, std::int64_t frame_size) {
    ChunkHeader header;
    std::int64_t position = data_offset - kChunkHeaderSize;
    return read_chunk_header(fd, position, position + kChunkHeaderSize, &header) &&
           is_frame_tag(header.tag) && header.size == frame_size;
}

/// Reads the 24 fields of an "ix00" or "indx" chunk and checks their kind.
/// Gives the entries in use, bounded by the room the chunk has for them.
bool read_index_fields(int fd, const ChunkHeader& chunk, std::uint32_t longs,
                       std::uint32_t type, std::int32_t entry_size, std::uint8_t* fields,
                       std::int64_t* entries) {
    if (chunk.size < kIndexFieldsSize ||
        read_at(fd, chunk.position + kIndexFieldsOffset, fields, kIndexFieldsSize) !=
            kIndexFieldsSize ||
        get_le16(fields + kLongsPerEntryField) != longs ||
        get_le(fields + kIndexTypeField, kByteField) != type) {
        return false;
    }
    std::int64_t room = (chunk.size - kIndexFieldsSize) / entry_size;
    std::int64_t in_use = get_le32(fields + kEntriesInUseField);
    *entries = in_use < room ? in_use : room;
    return true;
}

/// Entry `entry` of the "ix00" chunk at `position`.
bool locate_in_standard_index(int fd, std::int64_t position, std::int64_t entry,
                              FrameLocation* location) {
    ChunkHeader chunk;
    std::uint8_t fields[kIndexFieldsSize];
    std::int64_t entries = 0;
    if (!read_chunk_header(fd, position, position + kChunkHeaderSize, &chunk) ||
        !read_index_fields(fd, chunk, kStandardIndexLongs, kIndexOfChunks, kStandardEntrySize,
                           fields, &entries) ||
        entry >= entries) {
        return false;
    }
    std::uint8_t bytes[kStandardEntrySize];
    if (read_at(fd, position + kIndexEntriesOffset + entry * kStandardEntrySize, bytes,
                kStandardEntrySize) != kStandardEntrySize) {
        return false;
    }
    std::uint64_t base = get_le64(fields + kBaseOffsetField);
    location->offset = static_cast<std::int64_t>(base + get_le32(bytes));
    location->size = get_le32(bytes + kStandardEntrySizeField) & ~kKeyFrameFlag;
    return location->offset >= 0;
}

/// Frame `index` through the super index of stream 0.
bool locate_in_super_index(int fd, std::int64_t index, FrameLocation* location) {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    ChunkHeader strl;
    ChunkHeader indx;
    if (!header_list_children(fd, &begin, &end) ||
        !find_chunk(fd, begin, end, "LIST", "strl", &strl) ||
        !find_chunk(fd, strl.position + kListHeaderSize,
                    end < chunk_data_end(strl) ? end : chunk_data_end(strl), "indx", nullptr,
                    &indx)) {
        return false;
    }
    std::uint8_t fields[kIndexFieldsSize];
    std::int64_t entries = 0;
    if (!read_index_fields(fd, indx, kSuperIndexLongs, kIndexOfIndexes, kSuperEntrySize, fields,
                           &entries)) {
        return false;
    }
    std::int64_t first_frame = 0;  // frames in the standard indexes before the entry
    bool located = false;
    visit_entries(fd, indx.position + kIndexEntriesOffset, entries, kSuperEntrySize,
                  [&](const std::uint8_t* entry) {
                      std::int64_t frames = get_le32(entry + kSuperEntryDurationField);
                      if (index >= first_frame + frames) {
                          first_frame += frames;
                          return false;
                      }
                      auto position =
                          static_cast<std::int64_t>(get_le64(entry + kSuperEntryOffsetField));
                      located = position >= 0 && locate_in_standard_index(
                                                     fd, position, index - first_frame, location);
                      return true;
                  });
    return located;
}

/// The "idx1" chunk of the first RIFF.
bool find_idx1(int fd, ChunkHeader* idx1) {
    std::int64_t riff_size = read_u32_at(fd, kRiffSizeOffset);
    std::int64_t file_end = file_end_offset(fd);
    if (riff_size < 0 || file_end < 0) {
        return false;
    }
    std::int64_t riff_end = kChunkHeaderSize + riff_size;
    return find_chunk(fd, kRiffChildrenOffset, riff_end < file_end ? riff_end : file_end, "idx1",
                      nullptr, idx1);
}

/// Where the offsets of "idx1" count from: the "movi" list type field, or
/// the start of the file when the first entry points at its chunk that way.
std::int64_t idx1_base(int fd, const std::uint8_t* first_entry, std::int32_t movi_position) {
    std::int64_t relative_base = movi_position + kMoviTypeFromSizeField;
    std::int64_t offset = get_le32(first_entry + kIdx1OffsetField);
    ChunkHeader header;
    bool relative_fits = read_chunk_header(fd, relative_base + offset,
                                           relative_base + offset + kChunkHeaderSize, &header) &&
                         std::memcmp(header.tag, first_entry, kTagSize) == 0;
    if (relative_fits) {
        return relative_base;
    }
    bool absolute_fits = read_chunk_header(fd, offset, offset + kChunkHeaderSize, &header) &&
                         std::memcmp(header.tag, first_entry, kTagSize) == 0;
    return absolute_fits ? 0 : relative_base;
}

/// The location that the "idx1" entry at `entry` gives.
FrameLocation idx1_location(const std::uint8_t* entry, std::int64_t base) {
    return FrameLocation{base + get_le32(entry + kIdx1OffsetField) + kChunkHeaderSize,
                         get_le32(entry + kIdx1SizeField)};
}

/// Frame `index` through "idx1". A file of one stream whose index holds
/// as many entries as frames has its frame K at entry K; any other is
/// searched from the start for its K-th frame entry.
bool locate_in_idx1(int fd, const AviInfo& info, std::int64_t index, FrameLocation* location) {
    ChunkHeader idx1;
    if (!find_idx1(fd, &idx1)) {
        return false;
    }
    std::int64_t entries = idx1.size / kIdx1EntrySize;
    std::int64_t first = idx1.position + kChunkHeaderSize;
    std::uint8_t entry[kIdx1EntrySize];
    if (entries == 0 || read_at(fd, first, entry, kIdx1EntrySize) != kIdx1EntrySize) {
        return false;
    }
    std::int64_t base = idx1_base(fd, entry, info.movi_position);
    if (read_u32_at(fd, kStreamsOffset) == 1 && entries == info.frame_count) {
        if (read_at(fd, first + index * kIdx1EntrySize, entry, kIdx1EntrySize) != kIdx1EntrySize ||
            !is_frame_tag(entry + kIdx1TagField)) {
            return false;
        }
        *location = idx1_location(entry, base);
        return true;
    }
    std::int64_t frames = 0;
    return visit_entries(fd, first, entries, kIdx1EntrySize, [&](const std::uint8_t* candidate) {
        if (!is_frame_tag(candidate + kIdx1TagField) || frames++ != index) {
            return false;
        }
        *location = idx1_location(candidate, base);
        return true;
    });
}

/// Frame `index` by walking every chunk before it.
bool walk_to_frame(int fd, std::int32_t movi_position, std::int32_t index,
                   FrameLocation* location) {
    FrameWalk walk;
    start_frame_walk(file_source(fd), movi_position, &walk);
    for (std::int32_t i = 0; i <= index; ++i) {
        if (!next_frame(&walk, location)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool find_frame(int fd, const AviInfo& info, std::int32_t index, FrameLocation* location) {
    std::int64_t frame_size = compute_frame_size(info.width, info.height);
    FrameLocation candidate{-1, 0};
    bool indexed = locate_in_super_index(fd, index, &candidate) ||
                   locate_in_idx1(fd, info, index, &candidate);
    // A dropped frame (size 0) needs the frames before it: the walk knows them.
    if (indexed && candidate.size == frame_size && frame_size > 0 &&
        is_frame_chunk_at(fd, candidate.offset, frame_size)) {
        *location = candidate;
        return true;
    }
    return walk_to_frame(fd, info.movi_position, index, location);
}

}  // namespace vidrask
