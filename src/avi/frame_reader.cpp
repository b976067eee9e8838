// The library's arithmetic frame reader: frame i of a file whose frames
// are back to back, located by arithmetic from the "movi" list, not by
// reading the chunk headers. The program itself reads its frames through
// the frame source (frame_source.h), which finds them from the file's own
// structure; read_frame is a use of that source's reader at a computed
// location.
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

#include "avi/frame_source.h"
#include "avi/reader_messages.h"
#include "avi/riff_chunk.h"
#include "bmp/bmp.h"

namespace vidrask {

namespace {

constexpr std::int64_t kFirstFrameFromMovi = 16;

constexpr const char* kCannotReadFrame = "Chyba: nelze nacist snimek #%li\n";

/// The offset of frame `index` if it can be read from a file under 2 GiB,
/// else -1 after the message.
std::int64_t checked_frame_position(std::int32_t movi_position, std::int32_t index,
                                    std::int32_t frame_size) {
    std::int64_t offset = frame_position(movi_position, index, frame_size);
    if (frame_size < 0 || offset < 0 || offset > INT32_MAX) {
        print_unreadable_frame(index);
        return -1;
    }
    return offset;
}

}  // namespace

void print_unreadable_frame(std::int32_t index) {
    std::printf(kCannotReadFrame, static_cast<long>(index));
}

std::int64_t frame_position(std::int32_t movi_position, std::int32_t index,
                            std::int32_t frame_size) {
    return movi_position + kFirstFrameFromMovi +
           static_cast<std::int64_t>(index) *
               (static_cast<std::int64_t>(frame_size) + kChunkHeaderSize);
}

std::int32_t read_frame(int fd, std::int32_t movi_position, std::uint8_t* buffer,
                        std::int32_t length, std::int32_t index) {
    std::int32_t frame_size = length - kBmpHeaderSize;
    std::int64_t offset = checked_frame_position(movi_position, index, frame_size);
    if (offset < 0) {
        return -1;
    }
    // A frame that ends past the end of the file is not read whole: the
    // read fails, and what arrived stays in the image.
    FrameLocation location{offset, frame_size};
    if (read_located_frame(file_source(fd), location, buffer, length, 0, false) < 0) {
        print_unreadable_frame(index);
        return -1;
    }
    return frame_size;
}

}  // namespace vidrask
