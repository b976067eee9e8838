// Reads the pixel data of one frame straight from the AVI file into the
// pixel area of a frame image, behind its 54-byte BMP header. Frames are
// located by arithmetic, not by reading the chunk headers:
//
//   offset from movi_position   size         content
//   0                           4            size of the "movi" list (not read)
//   4                           4            "movi"
//   8 + i (S + 8)               4            tag of frame i's chunk (not read)
//   12 + i (S + 8)              4            size of frame i's chunk (not read)
//   16 + i (S + 8)              S            pixel data of frame i
//
// S is the frame size, the image length minus 54.
#include "avi/avi.h"

#include <cstdio>

#include "bmp/bmp.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr std::int64_t kFirstFrameFromMovi = 16;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kMaxPosition = 2147483647;
// Rows handed to one scattered read: the span array lives on the stack
// (16 KiB), and a frame of up to 65535 rows takes at most 64 calls.
constexpr std::int32_t kRowsPerRead = 1024;

constexpr const char* kCannotReadFrame = "Chyba: nelze nacist snimek #%li\n";

/// The offset of frame `index` if it can be read from a file under 2 GiB,
/// else -1 after the message.
std::int64_t checked_frame_position(std::int32_t movi_position, std::int32_t index,
                                    std::int32_t frame_size) {
    std::int64_t offset = frame_position(movi_position, index, frame_size);
    if (frame_size < 0 || offset < 0 || offset > kMaxPosition) {
        std::printf(kCannotReadFrame, static_cast<long>(index));
        return -1;
    }
    return offset;
}

/// Reads `rows` rows of `row_size` bytes from `offset`; file row r goes to
/// `last_row` - r. True when every byte arrived.
bool read_rows_reversed(int fd, std::int64_t offset, std::uint8_t* last_row,
                        std::int64_t row_size, std::int32_t rows) {
    ByteSpan spans[kRowsPerRead];
    for (std::int32_t r = 0; r < rows; ++r) {
        spans[r].data = last_row - r * row_size;
        spans[r].size = row_size;
    }
    std::int64_t wanted = rows * row_size;
    return read_at_scattered(fd, offset, spans, rows) == wanted;
}

}  // namespace

std::int64_t frame_position(std::int32_t movi_position, std::int32_t index,
                            std::int32_t frame_size) {
    return movi_position + kFirstFrameFromMovi +
           static_cast<std::int64_t>(index) * (frame_size + kChunkHeaderSize);
}

std::int32_t read_frame(int fd, std::int32_t movi_position, std::uint8_t* buffer,
                        std::int32_t length, std::int32_t index) {
    std::int32_t frame_size = length - kBmpHeaderSize;
    std::int64_t offset = checked_frame_position(movi_position, index, frame_size);
    if (offset < 0) {
        return -1;
    }
    // One positioned read straight into the image; a frame that ends past
    // the end of the file comes back short.
    if (read_at(fd, offset, buffer + kBmpHeaderSize, frame_size) != frame_size) {
        std::printf(kCannotReadFrame, static_cast<long>(index));
        return -1;
    }
    return frame_size;
}

std::int32_t read_frame_top_down(int fd, std::int32_t movi_position, std::uint8_t* buffer,
                                 std::int32_t length, std::int32_t index, std::int32_t height) {
    std::int32_t frame_size = length - kBmpHeaderSize;
    std::int64_t offset = checked_frame_position(movi_position, index, frame_size);
    if (offset < 0) {
        return -1;
    }
    if (height == 0 || frame_size == 0) {
        return 0;
    }
    // The frame is `height` whole rows, padding included.
    if (height < 0 || frame_size % height != 0) {
        std::printf(kCannotReadFrame, static_cast<long>(index));
        return -1;
    }
    std::int64_t row_size = frame_size / height;
    std::uint8_t* last_row = buffer + kBmpHeaderSize + (height - 1) * row_size;
    for (std::int32_t done = 0; done < height; done += kRowsPerRead) {
        std::int32_t rows = height - done < kRowsPerRead ? height - done : kRowsPerRead;
        if (!read_rows_reversed(fd, offset + done * row_size, last_row - done * row_size,
                                row_size, rows)) {
            std::printf(kCannotReadFrame, static_cast<long>(index));
            return -1;
        }
    }
    return frame_size;
}

}  // namespace vidrask
