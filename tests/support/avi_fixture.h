// AVI fixtures for tests: files of any size made with the program's own
// writer, their frames filled with a known pattern, and the BMP files
// expected for them, built here byte by byte from the format's layout.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_support.h"

namespace vidrask_test {

/// A chunk's header in front of its data: its four-character code and its
/// size, four bytes each.
inline constexpr std::int64_t kChunkHeader = 8;

/// Pixel bytes of frame `frame` of a width x height video as the fixture
/// fills them (row padding included): every byte depends on the frame and
/// its place, so that a shifted, flipped or swapped frame shows.
Bytes frame_pixels(std::int32_t width, std::int32_t height, std::int32_t frame);

/// The bytes of an AVI file made by create_avi_image, frame i holding
/// frame_pixels(width, height, i).
Bytes make_avi(std::int32_t width, std::int32_t height, std::int32_t frame_count,
               std::int32_t frames_per_second);

/// make_avi written to `path`.
void write_avi(const std::string& path, std::int32_t width, std::int32_t height,
               std::int32_t frame_count, std::int32_t frames_per_second);

/// The 24-bit BMP file of a width x height picture whose pixel area is
/// `pixels`, with the header the program writes (3780 pixels per metre).
Bytes expected_bmp(std::int32_t width, std::int32_t height, const Bytes& pixels);

/// The BMP file that the program writes for frame `frame` of a fixture video.
Bytes frame_bmp(std::int32_t width, std::int32_t height, std::int32_t frame);

/// frame_bmp, made once for each size and frame and then kept, for the
/// tests that compare the files of many runs. From one thread at a time.
const Bytes& cached_frame_bmp(std::int32_t width, std::int32_t height, std::int32_t frame);

/// Writes `value` little-endian into the 4 bytes at `offset`.
void put_u32(Bytes& bytes, std::int64_t offset, std::uint32_t value);

/// Writes the characters of `text` (no terminating zero) from `offset` on.
void put_text(Bytes& bytes, std::int64_t offset, const std::string& text);

/// Offset of the pixel data of frame i in a file made by make_avi.
std::int64_t fixture_frame_offset(std::int32_t width, std::int32_t height, std::int32_t frame);

}  // namespace vidrask_test
