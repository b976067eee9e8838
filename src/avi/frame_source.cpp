// The program's frame source: the frames of a video found from the file's
// own chunk structure, in file order, and read into a frame image.
//
// Where the walk looks, in this order:
//
//   where                                what the walk does there
//   "movi" list of the first RIFF        children from movi_position + 8 up to
//                                        movi_position + 4 + its size (or the
//                                        end of the file, if that comes first)
//   behind the first RIFF (8 + size)     each following top-level "RIFF" of
//                                        type "AVIX" in turn; the walk ends at
//                                        the first top-level chunk that is not
//   in a "RIFF" "AVIX" part              each "LIST" of type "movi", walked as
//                                        the first; other chunks passed over
//
// Inside a "movi" list (chunk layout in riff_chunk.h):
//
//   chunk                    what it is                      what the walk does
//   "00db", "00dc" (any      a frame of stream 0             a frame; size 0 is a
//   case)                                                    dropped frame
//   "LIST" "rec "            a group of chunks               walked into; it ends at
//                                                            its own end or its
//                                                            parent's, the first
//   anything else            other streams ("01wb"), index   passed over
//                            pieces ("ix00"), "JUNK", ...
//
// A chunk header that does not fit before its list's end ends that list.
// A frame chunk whose header fits is read whole from the file, even if its
// data run past the list's end.
//
// A writer into a pipe cannot go back to fill in sizes, so the first "movi"
// list runs on to the end of the file (and the walk ends there) when
//   - its size is 0xFFFFFFFF, "not known", with every frame in it, past
//     4 GiB too; or
//   - it ends exactly where the first RIFF ends and a frame chunk header
//     stands right behind it: the sizes as they were when the header was
//     written (an empty list of size 4), with the frames behind both.
#include "avi/frame_source.h"

#include <algorithm>
#include <cstring>

#include "avi/riff_chunk.h"
#include "bmp/bmp.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

// Rows handed to one read.
constexpr std::int32_t kRowsPerRead = kMostSpansPerRead;
// Up to this many bytes, a read into several pieces (the rows of a small
// top-down frame, a frame and the chunk header behind it) is one plain read
// and copies: for pieces of a few hundred bytes, the system's cost per piece
// of a gathered read is far larger than copying the bytes once more.
constexpr std::int64_t kSmallReadBytes = 64 * 1024;

/// The size of a list whose writer could not tell it.
constexpr std::int64_t kSizeNotKnown = 0xFFFFFFFF;

/// Which list the walk is in.
enum Stage : std::int32_t {
    kFirstMovi = 0,  ///< the "movi" list of the first RIFF
    kTopLevel = 1,   ///< at a top-level chunk behind the first RIFF
    kPart = 2,       ///< among the children of a "RIFF" "AVIX" part
    kPartMovi = 3,   ///< in a "movi" list of such a part
    kDone = 4,
};


/// The chunk header at the walk's position, from the bytes read ahead
/// where they hold it, else from the file. False when it does not fit
/// before `end` or cannot be read.
bool header_at_position(FrameWalk* walk, std::int64_t end, ChunkHeader* header) {
    std::int64_t position = walk->position;
    if (position + kChunkHeaderSize > end) {
        return false;
    }
    const ReadAhead& ahead = walk->ahead;
    if (ahead.position == position && ahead.size >= kChunkHeaderSize) {
        parse_chunk_header(ahead.bytes, ahead.size, position, header);
        return true;
    }
    return read_chunk_header(walk->source, position, end, header);
}

/// Enters a list whose children run from `header`'s list type on.
void enter_list(FrameWalk* walk, const ChunkHeader& header, std::int64_t parent_end) {
    walk->list_end[walk->depth] = std::min<std::int64_t>(chunk_data_end(header), parent_end);
    walk->list_resume[walk->depth] = chunk_end(header);
    ++walk->depth;
    walk->position = header.position + kListHeaderSize;
}

/// Leaves the innermost list: back into its parent, or out of the "movi"
/// list to the parts behind it.
void leave_list(FrameWalk* walk) {
    --walk->depth;
    if (walk->depth > 0) {
        walk->position = walk->list_resume[walk->depth];
    } else if (walk->stage == kFirstMovi) {
        walk->position = walk->next_part;
        walk->stage = kTopLevel;
    } else {
        walk->position = walk->list_resume[0];
        walk->stage = kPart;
    }
}

/// Lets the first "movi" list run on to the end of the file: nothing
/// behind it is a part of its own.
void run_first_movi_to_end(FrameWalk* walk) {
    walk->list_end[0] = walk->file_end;
    walk->next_part = walk->file_end;
}

/// At the end of the first "movi" list: true when it ended exactly where
/// the first RIFF ends and a frame chunk follows, so that it runs on.
bool first_movi_runs_on(FrameWalk* walk) {
    if (walk->stage != kFirstMovi || walk->depth != 1 || walk->position != walk->list_end[0] ||
        walk->position != walk->next_part) {
        return false;
    }
    ChunkHeader behind;
    if (!read_chunk_header(walk->source, walk->position, walk->file_end, &behind) ||
        !is_frame_tag(behind.tag)) {
        return false;
    }
    run_first_movi_to_end(walk);
    return true;
}

/// One step inside a "movi" list. True when it found a frame chunk.
bool step_in_movi(FrameWalk* walk, FrameLocation* location) {
    std::int64_t end = walk->list_end[walk->depth - 1];
    ChunkHeader header;
    if (!header_at_position(walk, end, &header)) {
        if (walk->position + kChunkHeaderSize <= end) {
            walk->stage = kDone;  // the file cannot be read here
        } else if (!first_movi_runs_on(walk)) {
            leave_list(walk);
        }
        return false;
    }
    if (walk->source.stream != nullptr && (walk->stage == kFirstMovi || walk->stage == kPartMovi) &&
        header.position == walk->next_part && is_list_of(header, "RIFF", "AVIX")) {
        // A "movi" list whose size runs past its RIFF (the first or a part):
        // in a file the walk passes over the part behind it as a chunk of
        // that list and then comes back to walk it as a part. A stream
        // cannot come back, so it walks the part once, as a part, and finds
        // the same frames.
        walk->depth = 0;
        walk->stage = kTopLevel;
        return false;
    }
    if (is_frame_tag(header.tag)) {
        ++walk->frames_found;
        if (header.size != 0) {
            walk->last_with_data = FrameLocation{header.position + kChunkHeaderSize, header.size};
        }
        *location = walk->last_with_data;
        walk->position = chunk_end(header);
        return true;
    }
    if (is_list_of(header, "LIST", "rec ") && walk->depth < kMaxListDepth) {
        enter_list(walk, header, end);
        return false;
    }
    walk->position = chunk_end(header);
    return false;
}

/// At a top-level chunk behind the first RIFF: enters it when it is an
/// OpenDML part, else the walk ends.
void step_at_top_level(FrameWalk* walk) {
    ChunkHeader header;
    if (!read_chunk_header(walk->source, walk->position, walk->file_end, &header) ||
        !is_list_of(header, "RIFF", "AVIX")) {
        walk->stage = kDone;
        return;
    }
    walk->part_end = std::min<std::int64_t>(chunk_data_end(header), walk->file_end);
    walk->next_part = chunk_end(header);
    walk->position = header.position + kListHeaderSize;
    walk->stage = kPart;
}

/// Among the children of an OpenDML part: enters its "movi" lists.
void step_in_part(FrameWalk* walk) {
    ChunkHeader header;
    if (!read_chunk_header(walk->source, walk->position, walk->part_end, &header)) {
        walk->position = walk->next_part;
        walk->stage = kTopLevel;
        return;
    }
    if (is_list_of(header, "LIST", "movi")) {
        walk->depth = 0;
        enter_list(walk, header, walk->file_end);
        walk->stage = kPartMovi;
        return;
    }
    walk->position = chunk_end(header);
}

/// Reads the bytes at `offset` into the spans, in order: where they are
/// small together, with one plain read into a buffer on the stack and
/// copies from it, else with one gathered read. Returns the bytes read,
/// fewer at the end of the file, or -1.
std::int64_t read_into_spans(const ByteSource& source, std::int64_t offset,
                             const ByteSpan* spans, std::int32_t span_count) {
    std::int64_t total = 0;
    for (std::int32_t s = 0; s < span_count; ++s) {
        total += spans[s].size;
    }
    if (span_count == 1 || total > kSmallReadBytes) {
        return source_read_scattered(source, offset, spans, span_count);
    }
    std::uint8_t staging[kSmallReadBytes];
    std::int64_t got = source_read(source, offset, staging, total);
    std::int64_t placed = 0;
    for (std::int32_t s = 0; s < span_count && placed < got; ++s) {
        std::int64_t piece = std::min<std::int64_t>(spans[s].size, got - placed);
        std::memcpy(spans[s].data, staging + placed, static_cast<std::size_t>(piece));
        placed += piece;
    }
    return got;
}

/// Reads `rows` rows of `row_size` bytes from `offset`, file row r going to
/// `last_row` - r. Returns the bytes read.
std::int64_t read_rows_reversed(const ByteSource& source, std::int64_t offset,
                                std::uint8_t* last_row, std::int64_t row_size,
                                std::int32_t rows) {
    ByteSpan spans[kRowsPerRead];
    for (std::int32_t r = 0; r < rows; ++r) {
        spans[r].data = last_row - r * row_size;
        spans[r].size = row_size;
    }
    return read_into_spans(source, offset, spans, rows);
}

/// Reads the stored bytes of a readable frame at `offset` into their places
/// in the frame image `buffer` of `length` bytes (frame_byte_spans turns
/// the rows of one stored top row first), with the `extra` bytes behind
/// the frame riding in the last read into `extra_bytes`. Returns the bytes
/// read beyond the frame, or -1.
std::int64_t read_into_places(const ByteSource& source, std::int64_t offset,
                              std::uint8_t* buffer, std::int32_t length, std::int32_t height,
                              bool top_down, std::uint8_t* extra_bytes, std::int32_t extra) {
    std::int64_t frame_size = frame_size_of(length);
    ByteSpan spans[kMostSpansPerRead + 1];
    for (std::int64_t from = 0;;) {
        std::int64_t covered = 0;
        std::int32_t used = frame_byte_spans(buffer, length, height, top_down, from,
                                             frame_size - from, spans, kMostSpansPerRead,
                                             &covered);
        bool last = from + covered == frame_size;
        if (last && extra > 0) {
            spans[used++] = ByteSpan{extra_bytes, extra};
        }
        std::int64_t got = read_into_spans(source, offset + from, spans, used);
        if (got < covered) {
            return -1;
        }
        if (last) {
            return got - covered;
        }
        from += covered;
    }
}

/// Starts a walk over `source` at the "movi" list whose size field is at
/// `movi_position`.
void start_walk(const ByteSource& source, std::int32_t movi_position, FrameWalk* walk) {
    std::memset(walk, 0, sizeof *walk);
    walk->source = source;
    walk->file_end = source_end(source);
    walk->last_with_data = FrameLocation{-1, 0};
    walk->ahead.position = -1;
    std::int64_t movi_size = read_u32_at(source, movi_position);
    std::int64_t riff_size = read_u32_at(source, kRiffSizeOffset);
    if (walk->file_end < 0 || movi_size < 0 || riff_size < 0) {
        walk->stage = kDone;
        return;
    }
    walk->stage = kFirstMovi;
    walk->depth = 1;
    walk->list_end[0] = std::min<std::int64_t>(movi_position + kMoviTypeFromSizeField + movi_size, walk->file_end);
    walk->position = movi_position + kMoviChildrenFromSizeField;
    walk->next_part = kChunkHeaderSize + riff_size + (riff_size & 1);
    if (movi_size == kSizeNotKnown) {
        run_first_movi_to_end(walk);
    }
}

/// True when the chunk at `location` holds a frame of `frame_size` bytes
/// that can be read: of that size, and, stored top row first, `height`
/// whole rows.
bool frame_readable(const FrameLocation& location, std::int64_t frame_size, std::int32_t height,
                    bool top_down) {
    if (location.size != frame_size) {
        return false;
    }
    bool reversed = top_down && frame_size > 0;
    return !reversed || (height > 0 && frame_size % height == 0);
}

/// read_located_frame from `source`, with the bytes behind the frame read
/// into `behind` when it is given.
int read_frame_at(const ByteSource& source, const FrameLocation& location, std::uint8_t* buffer,
                  std::int32_t length, std::int32_t height, bool top_down, ReadAhead* behind) {
    std::int64_t frame_size = frame_size_of(length);
    if (location.offset < 0) {
        clear_pixels(buffer, length);  // a dropped frame with no frame before it
        return 0;
    }
    if (!frame_readable(location, frame_size, height, top_down)) {
        return -1;
    }
    // The next chunk's header rides in the same read, so that frames stored
    // back to back cost one read each. From a stream it comes only as far as
    // the stream holds it now: a frame whose writer has not yet sent the
    // next one is read whole without waiting for it.
    bool rides = behind != nullptr && source.stream == nullptr;
    std::uint8_t* extra_bytes = rides ? behind->bytes : nullptr;
    std::int32_t extra = rides ? kReadAheadBytes : 0;
    std::int64_t beyond = read_into_places(source, location.offset, buffer, length, height,
                                           top_down, extra_bytes, extra);
    if (beyond >= 0 && behind != nullptr && source.stream != nullptr) {
        beyond = read_stream_ready(source.stream, location.offset + frame_size, behind->bytes,
                                   kReadAheadBytes);
    }
    if (behind != nullptr) {
        behind->position = beyond < 0 ? -1 : location.offset + frame_size;
        behind->size = beyond < 0 ? 0 : static_cast<std::int32_t>(beyond);
    }
    return beyond < 0 ? -1 : 0;
}

}  // namespace

void start_frame_walk(const ByteSource& source, std::int32_t movi_position, FrameWalk* walk) {
    start_walk(source, movi_position, walk);
    if (source.stream != nullptr) {
        // The walk reads forward from here: nothing before it is read
        // again. A "movi" list among the header's own bytes starts before
        // what the header reader has taken: the prefix then stays for it,
        // no longer growing.
        forget_stream_prefix(source.stream, walk->position);
    }
}

PixelRead pixels_missing(const FrameWalk* walk) {
    return walk != nullptr && walk_interrupted(*walk) ? kPixelsInterrupted : kPixelsUnreadable;
}

bool next_frame(FrameWalk* walk, FrameLocation* location) {
    for (;;) {
        switch (walk->stage) {
            case kFirstMovi:
            case kPartMovi:
                if (step_in_movi(walk, location)) {
                    return true;
                }
                break;
            case kTopLevel:
                step_at_top_level(walk);
                break;
            case kPart:
                step_in_part(walk);
                break;
            default:
                return false;
        }
    }
}

std::int64_t count_frame_chunks(int fd, std::int32_t movi_position) {
    FrameWalk walk;
    start_frame_walk(file_source(fd), movi_position, &walk);
    FrameLocation location;
    while (next_frame(&walk, &location)) {
    }
    return walk.frames_found;
}

int read_located_frame(const ByteSource& source, const FrameLocation& location,
                       std::uint8_t* buffer, std::int32_t length, std::int32_t height,
                       bool top_down) {
    return read_frame_at(source, location, buffer, length, height, top_down, nullptr);
}

int read_located_frame(FrameWalk* walk, const FrameLocation& location, std::uint8_t* buffer,
                       std::int32_t length, std::int32_t height, bool top_down) {
    return read_frame_at(walk->source, location, buffer, length, height, top_down,
                         &walk->ahead);
}

bool frame_chunk_readable(const FrameLocation& location, std::int32_t length,
                          std::int32_t height, bool top_down) {
    return location.offset >= 0 &&
           frame_readable(location, frame_size_of(length), height, top_down);
}

std::int32_t frame_byte_spans(std::uint8_t* image, std::int32_t length, std::int32_t height,
                              bool top_down, std::int64_t from, std::int64_t count,
                              ByteSpan* spans, std::int32_t room, std::int64_t* covered) {
    std::int64_t frame_size = frame_size_of(length);
    std::uint8_t* pixels = image + kBmpHeaderSize;
    *covered = 0;
    if (count <= 0 || room <= 0) {
        return 0;
    }
    if (!top_down || frame_size == 0) {
        spans[0] = ByteSpan{pixels + from, count};
        *covered = count;
        return 1;
    }
    // Stored row r goes to image row height - 1 - r; a span never crosses
    // a row.
    std::int64_t row_size = frame_size / height;
    std::int32_t used = 0;
    while (*covered < count && used < room) {
        std::int64_t at = from + *covered;
        std::int64_t row = at / row_size;
        std::int64_t within = at % row_size;
        std::int64_t size = std::min<std::int64_t>(row_size - within, count - *covered);
        spans[used++] = ByteSpan{pixels + (height - 1 - row) * row_size + within, size};
        *covered += size;
    }
    return used;
}

std::int64_t read_frame_piece(const ByteSource& source, const FrameLocation& location,
                              std::int32_t length, std::int32_t height, bool top_down,
                              std::int64_t done, std::uint8_t* piece, std::int64_t capacity) {
    std::int64_t frame_size = frame_size_of(length);
    std::int64_t wanted = std::min<std::int64_t>(capacity, frame_size - done);
    if (location.offset < 0) {
        std::memset(piece, 0, static_cast<std::size_t>(wanted));
        return wanted;
    }
    if (!frame_readable(location, frame_size, height, top_down)) {
        return -1;
    }
    if (!top_down || frame_size == 0) {
        return source_read(source, location.offset + done, piece, wanted) < wanted ? -1 : wanted;
    }
    // Row r of the image, counted from the bottom, is row height - 1 - r of
    // the file.
    std::int64_t row_size = frame_size / height;
    std::int64_t row = done / row_size;
    std::int64_t within = done % row_size;
    if (row_size > capacity || within != 0) {
        // A row longer than a piece: in parts, each from one place.
        std::int64_t part = std::min<std::int64_t>(wanted, row_size - within);
        std::int64_t at = location.offset + (height - 1 - row) * row_size + within;
        return source_read(source, at, piece, part) < part ? -1 : part;
    }
    std::int64_t rows = std::min<std::int64_t>(wanted / row_size, kRowsPerRead);
    std::int64_t first_file_row = height - row - rows;
    std::int64_t bytes = rows * row_size;
    std::int64_t got = read_rows_reversed(source, location.offset + first_file_row * row_size,
                                          piece + (rows - 1) * row_size, row_size,
                                          static_cast<std::int32_t>(rows));
    return got < bytes ? -1 : bytes;
}

}  // namespace vidrask
