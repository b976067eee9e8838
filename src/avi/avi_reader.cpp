// Reads what the extraction needs from the header of an uncompressed
// 24-bit AVI file: every value from a fixed offset of the first 134 bytes,
// the handler code of the first stream, a few fields of its bitmap format,
// and then a walk over the top-level chunks behind the header list up to
// the "movi" list.
//
// Fixed offsets (little-endian, the standard layout of a one-stream file):
//   offset size field                           read as / use
//   16     4    size of the header list         first size of the chunk walk
//   32     4    microseconds per frame          low 3 bytes: the period
//   48     4    total frames                    frame_count, unless "dmlh" has it
//   56     4    streams                         above 1: only with a video first
//   108    4    type of the first stream        "vids" where there are more
//   64     4    width                           low 2 bytes: width
//   68     4    height                          low 2 bytes: height
//   112    4    handler of the first stream     empty, "DIB ", "RAW " or "RGB "
//   116    1    low byte of the stream flags    ends a four-letter handler code
//   --- bytes 0 to 133 are read as one prefix; the rest only if present ---
//   164    4    stream format tag               "strf": the fields below are valid
//   180    4    bitmap height                   negative: rows stored top first
//   186    2    bits per pixel                  must be 24
//   188    4    compression                     must be 0
//
// Chunks behind the header list: tag (4), size (4), data of `size` bytes;
// a "LIST" chunk's data begin with its list type. Each chunk counts as
// size + 8 bytes, with no pad byte behind an odd size.
//
// The frame count, once the "movi" list is found, is the first of these
// that is not 0:
//   "LIST" "odml" among the children of the header list, and in it the
//   first "dmlh" of 4 bytes or more: its first 4 bytes, the OpenDML total;
//   the 4 bytes at 48;
//   the number of frame chunks in the file (frame_source.cpp).
#include "avi/avi.h"

#include <cstdio>

#include "avi/frame_source.h"
#include "avi/reader_messages.h"
#include "avi/riff_chunk.h"
#include "bmp/bmp.h"
#include "bmp/frame_image.h"
#include "platform/ascii.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr std::int32_t kPrefixSize = 134;
constexpr std::int32_t kPeriodBytes = 3;

// The 28 bytes from the stream format tag up to the end of the compression
// field, read as one piece; offsets within it.
constexpr std::int32_t kStreamFormatBytes = kCompressionOffset + kField32 - kStreamFormatOffset;
constexpr std::int32_t kBitmapHeightInFormat = kBitmapHeightOffset - kStreamFormatOffset;
constexpr std::int32_t kBitCountInFormat = kBitCountOffset - kStreamFormatOffset;
constexpr std::int32_t kCompressionInFormat = kCompressionOffset - kStreamFormatOffset;
constexpr std::uint32_t kNoCompression = 0;
constexpr std::uint32_t kMaxStreams = 1;
constexpr std::uint32_t kOpenDmlTotalBytes = 4;


constexpr std::int32_t kHandlerCodeSize = 4;
constexpr const char* kHandlerCodes[] = {"DIB ", "RAW ", "RGB "};

constexpr const char* kCannotReadHeader = "Chyba: nelze nacist hlavicku";
constexpr const char* kWrongFormat = "Chyba: spatny format souboru";
constexpr const char* kCannotReadData = "Chyba: nelze nacist data";
constexpr const char* kLabelNotFound = "Chyba: nenalezeno navesti";

/// Rounded frames per second: 1000000 / period + 0.5, truncated, done in
/// integers (the same number for every 24-bit period). A period of 0 has no
/// rate; it gives 0.
std::int32_t rate_of(std::uint32_t period) {
    if (period == 0) {
        return 0;
    }
    std::int64_t p = period;
    return static_cast<std::int32_t>((2 * kMicrosecondsPerSecond + p) / (2 * p));
}

/// The 4 bytes of a size as unsigned 32 bits plus 8, wrapped to signed.
std::int32_t wrapped_step(std::uint32_t size) {
    std::int64_t step = (static_cast<std::int64_t>(size) + kChunkHeaderSize) & 0xFFFFFFFF;
    return static_cast<std::int32_t>(step > INT32_MAX ? step - 0x100000000 : step);
}

/// The checks of the stream count and of the bitmap format. Sets
/// `top_down`. Returns 0, or -1 after its message.
int check_stream_format(const ByteSource& source, const std::uint8_t* prefix, bool* top_down) {
    *top_down = false;
    if (get_le32(prefix + kStreamsOffset) > kMaxStreams &&
        !has_tag(prefix + kStreamTypeOffset, "vids")) {
        // Only the frames of a first stream that is a video can be found.
        std::puts(kWrongFormat);
        return -1;
    }
    std::uint8_t format[kStreamFormatBytes];
    if (source_read(source, kStreamFormatOffset, format, kStreamFormatBytes) !=
            kStreamFormatBytes ||
        !has_tag(format, "strf")) {
        return 0;  // not the standard layout: read as the fixed offsets say
    }
    if (get_le16(format + kBitCountInFormat) != static_cast<std::uint32_t>(kBmpBitCount) ||
        get_le32(format + kCompressionInFormat) != kNoCompression) {
        std::puts(kWrongFormat);
        return -1;
    }
    *top_down = static_cast<std::int32_t>(get_le32(format + kBitmapHeightInFormat)) < 0;
    return 0;
}

/// Prints `message`, the words for a read of the header that came back
/// short, unless an interruption of the run cut the read of a stream
/// short: that is no fault of the file.
void print_short_read(const ByteSource& source, const char* message) {
    if (!source_interrupted(source)) {
        std::puts(message);
    }
}

/// chunk_step, from either kind of source.
std::int32_t step_from(const ByteSource& source, std::int32_t position) {
    std::uint8_t size[kField32];
    if (source_read(source, position, size, kField32) != kField32) {
        print_short_read(source, kCannotReadData);
        return -1;
    }
    return wrapped_step(get_le32(size));
}

/// check_chunk_tag, from either kind of source.
int check_tag_from(const ByteSource& source, std::int32_t position, bool* found) {
    std::uint8_t group[kListHeaderSize];
    std::int64_t tag_offset = static_cast<std::int64_t>(position) - kTagSize;
    if (source_read(source, tag_offset, group, kListHeaderSize) != kListHeaderSize) {
        print_short_read(source, kCannotReadData);
        return -1;
    }
    if (!has_tag(group, "JUNK") && !has_tag(group, "LIST")) {
        std::puts(kLabelNotFound);
        return -1;
    }
    // Tested for a junk chunk as well: one whose data begin with "movi"
    // counts as the frame list.
    *found = has_tag(group + kListTypeOffset, "movi");
    return 0;
}

/// Walks the chunks from the size field at 16 to the "movi" list. Returns
/// 0 with its size field's offset in `movi_position`, a negative step
/// without a message, or -1 after its message.
int walk_to_movi(const ByteSource& source, std::int32_t* movi_position) {
    std::int32_t position = kHeaderListSizeOffset;
    for (;;) {
        std::int32_t step = step_from(source, position);
        if (step < 0) {
            return step;
        }
        // A step of 0 would read the same chunk forever; a position beyond
        // 31 bits cannot be in the file.
        if (step == 0 || static_cast<std::int64_t>(position) + step > INT32_MAX) {
            std::puts(kCannotReadData);
            return -1;
        }
        position += step;
        bool found = false;
        if (check_tag_from(source, position, &found) < 0) {
            return -1;
        }
        if (found) {
            *movi_position = position;
            return 0;
        }
    }
}

/// The OpenDML total of frames, or 0 when the file has none.
std::int64_t open_dml_total(const ByteSource& source) {
    std::int64_t begin = 0;
    std::int64_t end = 0;
    if (!header_list_children(source, &begin, &end)) {
        return 0;
    }
    ChunkHeader odml;
    for (std::int64_t position = begin; find_chunk(source, position, end, "LIST", "odml", &odml);
         position = chunk_end(odml)) {
        std::int64_t odml_end = chunk_data_end(odml) < end ? chunk_data_end(odml) : end;
        ChunkHeader dmlh;
        for (std::int64_t child = odml.position + kListHeaderSize;
             find_chunk(source, child, odml_end, "dmlh", nullptr, &dmlh);
             child = chunk_end(dmlh)) {
            std::uint8_t total[kField32];
            if (dmlh.size >= kOpenDmlTotalBytes &&
                source_read(source, dmlh.position + kChunkHeaderSize, total, kField32) ==
                    kField32) {
                return get_le32(total);
            }
        }
    }
    return 0;
}

/// The frame count of the file: see the table at the top. A stream is not
/// walked here, as its frames would be gone: its count stays 0.
std::int64_t decide_frame_count(const ByteSource& source, const std::uint8_t* prefix,
                                std::int32_t movi_position) {
    std::int64_t count = open_dml_total(source);
    if (count == 0) {
        count = get_le32(prefix + kTotalFramesOffset);
    }
    if (count == 0 && source.stream == nullptr) {
        count = count_frame_chunks(source.fd, movi_position);
    }
    return count;
}

/// read_avi_header, from either kind of source.
int read_header_from(const ByteSource& source, AviInfo* info) {
    // The prefix is small enough for the stack, so no allocation can fail.
    std::uint8_t prefix[kPrefixSize];
    if (source_read(source, 0, prefix, kPrefixSize) != kPrefixSize) {
        print_short_read(source, kCannotReadHeader);
        return -1;
    }
    // Only the low bytes are read: values above 65535 (a period above
    // 16777215) come out modulo 65536 (16777216).
    info->frame_count = static_cast<std::int32_t>(get_le16(prefix + kTotalFramesOffset));
    info->width = static_cast<std::int32_t>(get_le16(prefix + kWidthOffset));
    info->height = static_cast<std::int32_t>(get_le16(prefix + kHeightOffset));
    info->frames_per_second = rate_of(get_le(prefix + kPeriodOffset, kPeriodBytes));

    if (!is_supported_handler(prefix + kHandlerOffset)) {
        std::puts(kWrongFormat);
        return -1;
    }
    bool top_down = false;
    if (check_stream_format(source, prefix, &top_down) < 0) {
        return -1;
    }
    std::int32_t movi_position = 0;
    int walked = walk_to_movi(source, &movi_position);
    if (walked < 0) {
        return walked;
    }
    std::int64_t frame_count = decide_frame_count(source, prefix, movi_position);
    if (!frame_count_fits(frame_count)) {
        std::puts(kWrongFormat);
        return -1;
    }
    info->frame_count = static_cast<std::int32_t>(frame_count);
    info->movi_position = movi_position;
    info->top_down = top_down;
    return 0;
}

}  // namespace

int read_avi_header(int fd, AviInfo* info) {
    return read_header_from(file_source(fd), info);
}

int read_avi_header(const ByteSource& source, AviInfo* info) {
    return read_header_from(source, info);
}

void print_wrong_format() {
    std::puts(kWrongFormat);
}

void print_avi_attributes(std::int32_t width, std::int32_t height, std::int32_t frame_count,
                          std::int32_t frames_per_second) {
    std::printf("   Sirka obrazku: %li pixelu\n", static_cast<long>(width));
    std::printf("   Vyska obrazku: %li pixelu\n", static_cast<long>(height));
    std::printf("          Snimku: %li \n", static_cast<long>(frame_count));
    std::printf("       Frekvence: %li snimku/sekundu\n\n", static_cast<long>(frames_per_second));
}

int is_supported_handler(const std::uint8_t* code) {
    if (code[0] == 0) {
        return 1;  // empty: uncompressed by default
    }
    for (const char* known : kHandlerCodes) {
        std::int32_t i = 0;
        while (i < kHandlerCodeSize &&
               fold_ascii(code[i]) == fold_ascii(static_cast<std::uint8_t>(known[i]))) {
            ++i;
        }
        // The code is a zero-terminated text: a match needs its end at byte 4.
        if (i == kHandlerCodeSize && code[kHandlerCodeSize] == 0) {
            return 1;
        }
    }
    return 0;
}

std::int32_t chunk_step(int fd, std::int32_t position) {
    return step_from(file_source(fd), position);
}

int check_chunk_tag(int fd, std::int32_t position, bool* found) {
    return check_tag_from(file_source(fd), position, found);
}

}  // namespace vidrask
