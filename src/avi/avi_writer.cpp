// Builds, in one heap buffer, the image of an uncompressed 24-bit AVI file
// with one video stream and N black frames of S = W x H x 3 + H x residue
// bytes each, at R frames per second. Storing the image is the caller's.
//
// Layout (little-endian; every byte not named is zero):
//   offset            size field                          value
//   0                 4    RIFF tag                       "RIFF"
//   4                 4    RIFF size                      image_total - 1
//   8                 4    form type                      "AVI "
//   12                4    header list tag                "LIST"
//   16                4    header list size               192
//   20                4    header list type               "hdrl"
//   24                4    main header tag                "avih"
//   28                4    main header size               56
//   32                4    microseconds per frame         T (3 bytes)
//   36                4    maximum bytes per second       R x S, low 24 bits
//   40                4    padding granularity            0
//   44                4    flags                          0x0810 (has index, trust chunk types)
//   48                4    total frames                   N (2 bytes)
//   52                4    initial frames                 0
//   56                4    streams                        1
//   60                4    suggested buffer size          S (3 bytes)
//   64                4    width                          W (2 bytes)
//   68                4    height                         H (2 bytes)
//   72                16   reserved                       0
//   88                4    stream list tag                "LIST"
//   92                4    stream list size               116
//   96                4    stream list type               "strl"
//   100               4    stream header tag              "strh"
//   104               4    stream header size             56
//   108               4    stream type                    "vids"
//   112               4    handler                        empty
//   116..127               flags, priority, language, initial frames: 0
//   128               4    scale                          1
//   132               4    rate                           R (2 bytes)
//   136               4    start                          0
//   140               4    length                         N (2 bytes)
//   144               4    suggested buffer size          S (3 bytes)
//   148..159               quality, sample size, frame left and top: 0
//   160               2    frame right                    W (2 bytes)
//   162               2    frame bottom                   H (2 bytes)
//   164               4    stream format tag              "strf"
//   168               4    stream format size             40
//   172               4    bitmap header size             40
//   176               4    bitmap width                   W (2 bytes)
//   180               4    bitmap height                  H (2 bytes)
//   184               2    planes                         1
//   186               2    bits per pixel                 24
//   188               4    compression                    0
//   192               4    image size                     S (3 bytes)
//   196               4    horizontal pixels per metre    999
//   200               4    vertical pixels per metre      999
//   204               8    colours used, important        0
//   212               4    junk tag                       "JUNK"
//   216               4    junk size                      1816 (data 220 to 2036)
//   512                    maker's text, zero-terminated
//   2036              4    frame list tag                 "LIST"
//   2040              4    frame list size                4 + N x (S + 8)
//   2044              4    frame list type                "movi"
//   2048 + i(S + 8)   4    chunk tag of frame i           "00db"
//   2052 + i(S + 8)   4    chunk size                     S (3 bytes)
//   2056 + i(S + 8)   S    pixel data of frame i          0
//   M = 2048 + N(S+8) 4    index tag                      "idx1"
//   M + 4             4    index size                     16 x N
//   M + 8 + 16i       4    entry i: chunk tag             "00db"
//   M + 12 + 16i      4    entry i: flags                 0x10 (key frame)
//   M + 16 + 16i      4    entry i: chunk offset          4 + i(S + 8), from the "movi" tag
//   M + 20 + 16i      4    entry i: data length           S
//   M + 8 + 16N            end of the image; the buffer is rounded up to 512
//
// index_mark is M + 1 and image_total is index_mark + 16 x N, so the image
// is image_total + 7 bytes long.
#include "avi/avi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "avi/riff_chunk.h"
#include "bmp/bmp.h"
#include "bmp/frame_image.h"

namespace vidrask {

namespace {

constexpr std::int32_t kRiffTagOffset = 0;
constexpr std::int32_t kFormTypeOffset = 8;
constexpr std::int32_t kHeaderListTagOffset = 12;
constexpr std::int32_t kHeaderListTypeOffset = 20;
constexpr std::int32_t kMainHeaderTagOffset = 24;
constexpr std::int32_t kMainHeaderSizeOffset = 28;
constexpr std::int32_t kMaxBytesPerSecondOffset = 36;
constexpr std::int32_t kMainFlagsOffset = 44;
constexpr std::int32_t kSuggestedBufferOffset = 60;
constexpr std::int32_t kStreamListTagOffset = 88;
constexpr std::int32_t kStreamListSizeOffset = 92;
constexpr std::int32_t kStreamListTypeOffset = 96;
constexpr std::int32_t kStreamHeaderTagOffset = 100;
constexpr std::int32_t kStreamHeaderSizeOffset = 104;
constexpr std::int32_t kScaleOffset = 128;
constexpr std::int32_t kRateOffset = 132;
constexpr std::int32_t kStreamLengthOffset = 140;
constexpr std::int32_t kStreamBufferOffset = 144;
constexpr std::int32_t kFrameRightOffset = 160;
constexpr std::int32_t kFrameBottomOffset = 162;
constexpr std::int32_t kFormatSizeOffset = 168;
constexpr std::int32_t kBitmapHeaderOffset = 172;  // the information header of a BMP file
constexpr std::int32_t kJunkTagOffset = 212;
constexpr std::int32_t kJunkSizeOffset = 216;
constexpr std::int32_t kMakerTextOffset = 512;
constexpr std::int32_t kFrameListTagOffset = 2036;
constexpr std::int32_t kFrameListSizeOffset = 2040;
constexpr std::int32_t kFrameListTypeOffset = 2044;
constexpr std::int32_t kFirstChunkOffset = 2048;
constexpr std::int32_t kFirstChunkSizeOffset = 2052;
constexpr std::int32_t kFirstFrameDataOffset = 2056;
// The fixed part that build_avi_image zeroes before it writes: bytes 0 to
// 2039, everything in front of the frame list size.
constexpr std::int32_t kFixedPartEnd = kFrameListSizeOffset;

constexpr std::int32_t kHeaderListSize = 192;
constexpr std::int32_t kMainHeaderSize = 56;
constexpr std::int32_t kMainFlags = 0x0810;
constexpr std::int32_t kStreamCount = 1;
constexpr std::int32_t kStreamListSize = 116;
constexpr std::int32_t kStreamHeaderSize = 56;
constexpr std::int32_t kScale = 1;
constexpr std::int32_t kPixelsPerMetre = 999;
constexpr std::int32_t kJunkSize = 1816;  // data from 220 up to the frame list at 2036

constexpr std::int32_t kIndexEntrySize = 16;
constexpr std::int32_t kKeyFrameFlag = 0x10;
// index_mark = (S + 8) x N + kIndexMarkBase: one past the "idx1" tag's offset.
constexpr std::int32_t kIndexMarkBase = kFirstChunkOffset + 1;
// From index_mark to the index size, and to the first entry.
constexpr std::int32_t kIndexSizeFromMark = 3;
constexpr std::int32_t kFirstEntryFromMark = 7;
// Within an index entry.
constexpr std::int32_t kEntryFlagsOffset = 4;
constexpr std::int32_t kEntryChunkOffset = 8;
constexpr std::int32_t kEntryLengthOffset = 12;
// Chunk offsets in the index count from the "movi" tag.
constexpr std::int32_t kIndexOffsetBase = kFirstChunkOffset - kFrameListTypeOffset;  // 4
// The image ends 7 bytes behind image_total.
constexpr std::int32_t kImageEndFromTotal = 7;
constexpr std::int32_t kBufferGranule = 512;

// Fields stored with fewer bytes than they occupy keep only their low bytes.
constexpr std::int32_t kThreeByteField = 3;
constexpr std::int64_t kLow24Bits = 0xFFFFFF;


constexpr char kMakerText[] =
    "Zorbeko_n1\n2006.07.26\nvidrask\nvidrask@localhost\nhttp://localhost/vidrask";
static_assert(kMakerTextOffset + static_cast<std::int32_t>(sizeof kMakerText) <=
                  kFrameListTagOffset,
              "the maker's text and its zero byte must end before the frame list");

constexpr const char* kAllocationFailed = "Chyba: nelze alokovat pamet";
constexpr const char* kBadArguments = "Chyba: spatne argumenty";

/// The values every other one derives from, in 64 bits so that nothing wraps.
struct Layout {
    std::int64_t frame_size;
    std::int64_t index_mark;
    std::int64_t image_total;
    std::int64_t buffer_length;
};

/// Fills `layout` for non-negative sizes. False when the frame size passes
/// INT32_MAX; the other values are then not computed, since their
/// products could leave 64 bits.
bool compute_layout(std::int32_t width, std::int32_t height, std::int32_t frame_count,
                    Layout* layout) {
    layout->frame_size = compute_frame_size(width, height);
    if (layout->frame_size < 0) {
        return false;
    }
    layout->index_mark = (layout->frame_size + kChunkHeaderSize) * frame_count + kIndexMarkBase;
    layout->image_total =
        layout->index_mark + static_cast<std::int64_t>(kIndexEntrySize) * frame_count;
    std::int64_t image_length = layout->image_total + kImageEndFromTotal;
    layout->buffer_length =
        (image_length + kBufferGranule - 1) / kBufferGranule * kBufferGranule;
    return true;
}

/// Writes the 4 characters of `tag`.
void put_tag(std::uint8_t* field, const char* tag) {
    std::memcpy(field, tag, kTagSize);
}

/// What a 3-byte field keeps of a value.
std::int32_t low_24_bits(std::int64_t value) {
    return static_cast<std::int32_t>(value & kLow24Bits);
}

/// Microseconds per frame: 1/R, then times 1000000, each step rounded to
/// the 64-bit significand of long double, then truncated. The two roundings
/// make 125, 250, 500, 1000, 2000, 4000 and 8000 frames per second come out
/// one below 1000000 / R, and that is the value the header holds.
std::int32_t period_of(std::int32_t frames_per_second) {
    long double per_frame = 1.0L / static_cast<long double>(frames_per_second);
    long double period = per_frame * static_cast<long double>(kMicrosecondsPerSecond);
    return static_cast<std::int32_t>(period);
}

void put_main_header(std::uint8_t* b, std::int32_t width, std::int32_t height,
                     std::int32_t frame_count, std::int32_t frames_per_second,
                     std::int32_t frame_size) {
    std::int64_t byte_rate = static_cast<std::int64_t>(frames_per_second) * frame_size;
    std::int32_t period = period_of(frames_per_second);
    put_le(b + kPeriodOffset, period, kThreeByteField);                 // microseconds per frame
    put_le(b + kMaxBytesPerSecondOffset, low_24_bits(byte_rate),
           kThreeByteField);                                            // maximum bytes per second
    put_le(b + kMainFlagsOffset, kMainFlags, kField32);               // flags
    put_le(b + kTotalFramesOffset, frame_count, kField16);           // total frames
    put_le(b + kStreamsOffset, kStreamCount, kField32);               // streams
    put_le(b + kSuggestedBufferOffset, frame_size, kThreeByteField);    // suggested buffer size
    put_le(b + kWidthOffset, width, kField16);                       // width
    put_le(b + kHeightOffset, height, kField16);                     // height
}

void put_stream_header(std::uint8_t* b, std::int32_t width, std::int32_t height,
                       std::int32_t frame_count, std::int32_t frames_per_second,
                       std::int32_t frame_size) {
    put_tag(b + kStreamListTagOffset, "LIST");                          // stream list tag
    put_le(b + kStreamListSizeOffset, kStreamListSize, kField32);     // stream list size
    put_tag(b + kStreamListTypeOffset, "strl");                         // stream list type
    put_tag(b + kStreamHeaderTagOffset, "strh");                        // stream header tag
    put_le(b + kStreamHeaderSizeOffset, kStreamHeaderSize, kField32); // stream header size
    put_tag(b + kStreamTypeOffset, "vids");                             // strh.fccType
    put_le(b + kScaleOffset, kScale, kField32);                       // strh.dwScale
    put_le(b + kRateOffset, frames_per_second, kField16);            // strh.dwRate
    put_le(b + kStreamLengthOffset, frame_count, kField16);          // strh.dwLength
    put_le(b + kStreamBufferOffset, frame_size, kThreeByteField);       // strh.dwSuggestedBuffer
    put_le(b + kFrameRightOffset, width, kField16);                  // strh.rcFrame.right
    put_le(b + kFrameBottomOffset, height, kField16);                // strh.rcFrame.bottom
}

void put_stream_format(std::uint8_t* b, std::int32_t width, std::int32_t height,
                       std::int32_t frame_size) {
    put_tag(b + kStreamFormatOffset, "strf");                              // stream format tag
    put_le(b + kFormatSizeOffset, kBmpInfoHeaderSize, kField32);      // stream format size
    put_bmp_info_header(b + kBitmapHeaderOffset, width, height, low_24_bits(frame_size),
                        kPixelsPerMetre);                               // bitmap header
}

void put_junk(std::uint8_t* b) {
    put_tag(b + kJunkTagOffset, "JUNK");                             // junk tag
    put_le(b + kJunkSizeOffset, kJunkSize, kField32);              // junk size
    std::memcpy(b + kMakerTextOffset, kMakerText, sizeof kMakerText); // maker's text and its zero
}

/// The frame list header, every frame chunk's header and the index.
void put_frames_and_index(std::uint8_t* b, std::int32_t frame_count, std::int32_t frame_size,
                          std::int32_t index_mark) {
    std::int64_t chunk_stride = static_cast<std::int64_t>(frame_size) + kChunkHeaderSize;
    put_tag(b + kFrameListTagOffset, "LIST");                                 // frame list tag
    put_le(b + kFrameListSizeOffset, index_mark - kIndexMarkBase + kTagSize,
           kField32);                                                       // frame list size
    put_tag(b + kFrameListTypeOffset, "movi");                                // frame list type
    put_tag(b + kFirstChunkOffset, "00db");                                   // frame 0: tag
    put_le(b + kFirstChunkSizeOffset, low_24_bits(frame_size), kField32);   // frame 0: size
    for (std::int32_t i = 1; i < frame_count; ++i) {
        std::memcpy(b + kFirstChunkOffset + i * chunk_stride, b + kFirstChunkOffset,
                    kChunkHeaderSize);
    }
    // With no frames the index overwrites the chunk header written above.
    std::uint8_t* index = b + (index_mark - 1);
    put_tag(index, "idx1");                                                   // index tag
    put_le(b + index_mark + kIndexSizeFromMark, kIndexEntrySize * frame_count,
           kField32);                                                       // index size
    for (std::int32_t i = 0; i < frame_count; ++i) {
        std::uint8_t* entry = b + index_mark + kFirstEntryFromMark +
                              static_cast<std::int64_t>(kIndexEntrySize) * i;
        put_tag(entry, "00db");                                               // idx1.ckid
        put_le(entry + kEntryFlagsOffset, kKeyFrameFlag, kField32);         // idx1.dwFlags
        put_le(entry + kEntryChunkOffset,
               static_cast<std::int32_t>(kIndexOffsetBase + i * chunk_stride),
               kField32);                                                   // idx1.dwChunkOffset
        put_le(entry + kEntryLengthOffset, frame_size, kField32);           // idx1.dwChunkLength
    }
}

/// True when the values describe an image that fits in `length` bytes, so
/// that no write of the builder leaves the buffer.
bool is_consistent(std::int32_t length, std::int32_t width, std::int32_t height,
                   std::int32_t frame_count, std::int32_t frame_size, std::int32_t index_mark,
                   std::int32_t image_total) {
    if (width < 0 || height < 0 || frame_count < 0 || frame_size < 0) {
        return false;
    }
    std::int64_t expected_mark =
        (static_cast<std::int64_t>(frame_size) + kChunkHeaderSize) * frame_count + kIndexMarkBase;
    std::int64_t expected_total =
        expected_mark + static_cast<std::int64_t>(kIndexEntrySize) * frame_count;
    return index_mark == expected_mark && image_total == expected_total &&
           static_cast<std::int64_t>(image_total) + kImageEndFromTotal <= length;
}

}  // namespace

int create_avi_image(std::uint8_t** buffer_out, std::int32_t* length_out, std::int32_t width,
                     std::int32_t height, std::int32_t* residue_out, std::int32_t frame_count,
                     std::int32_t frames_per_second, std::int32_t* frame_size_out,
                     std::int32_t* index_mark_out, std::int32_t* image_total_out,
                     std::int32_t* movi_offset_out) {
    *buffer_out = nullptr;
    // Refuse before anything is allocated: negative sizes, and lengths that
    // do not fit the 32-bit fields and offsets of the format.
    Layout layout;
    if (width < 0 || height < 0 || frame_count < 0 ||
        !compute_layout(width, height, frame_count, &layout) ||
        layout.buffer_length > INT32_MAX) {
        std::puts(kBadArguments);
        return -1;
    }
    *residue_out = compute_residue(width);
    *frame_size_out = static_cast<std::int32_t>(layout.frame_size);
    *index_mark_out = static_cast<std::int32_t>(layout.index_mark);
    *image_total_out = static_cast<std::int32_t>(layout.image_total);
    *movi_offset_out = kFrameListTagOffset;
    *length_out = static_cast<std::int32_t>(layout.buffer_length);

    auto* buffer = static_cast<std::uint8_t*>(std::malloc(static_cast<size_t>(*length_out)));
    *buffer_out = buffer;
    if (buffer == nullptr) {
        std::puts(kAllocationFailed);
        return -1;
    }
    int built = build_avi_image(buffer, *length_out, width, height, frame_count,
                                frames_per_second, *frame_size_out, *index_mark_out,
                                *image_total_out);
    clear_avi_frames(buffer, frame_count, *frame_size_out);
    return built < 0 ? -1 : 0;
}

int build_avi_image(std::uint8_t* buffer, std::int32_t length, std::int32_t width,
                    std::int32_t height, std::int32_t frame_count,
                    std::int32_t frames_per_second, std::int32_t frame_size,
                    std::int32_t index_mark, std::int32_t image_total) {
    if (!is_consistent(length, width, height, frame_count, frame_size, index_mark,
                       image_total)) {
        std::puts(kBadArguments);
        return -1;
    }
    std::memset(buffer, 0, kFixedPartEnd);
    std::memset(buffer + index_mark, 0, static_cast<size_t>(length - index_mark));

    put_tag(buffer + kRiffTagOffset, "RIFF");                              // RIFF tag
    put_le(buffer + kRiffSizeOffset, image_total - 1, kField32);         // RIFF size
    put_tag(buffer + kFormTypeOffset, "AVI ");                             // form type
    put_tag(buffer + kHeaderListTagOffset, "LIST");                        // header list tag
    put_le(buffer + kHeaderListSizeOffset, kHeaderListSize, kField32);   // header list size
    put_tag(buffer + kHeaderListTypeOffset, "hdrl");                       // header list type
    put_tag(buffer + kMainHeaderTagOffset, "avih");                        // main header tag
    put_le(buffer + kMainHeaderSizeOffset, kMainHeaderSize, kField32);   // main header size
    // The rate is checked only here; the caller keeps what was written.
    if (frames_per_second <= 0) {
        std::puts(kBadArguments);
        return -1;
    }
    put_main_header(buffer, width, height, frame_count, frames_per_second, frame_size);
    put_stream_header(buffer, width, height, frame_count, frames_per_second, frame_size);
    put_stream_format(buffer, width, height, frame_size);
    put_junk(buffer);
    put_frames_and_index(buffer, frame_count, frame_size, index_mark);
    return 0;
}

void clear_avi_frames(std::uint8_t* buffer, std::int32_t frame_count, std::int32_t frame_size) {
    std::int64_t chunk_stride = static_cast<std::int64_t>(frame_size) + kChunkHeaderSize;
    for (std::int32_t k = 0; k < frame_count; ++k) {
        std::memset(buffer + kFirstFrameDataOffset + k * chunk_stride, 0,
                    static_cast<size_t>(frame_size));
    }
}

}  // namespace vidrask
