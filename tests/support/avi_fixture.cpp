#include "support/avi_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <tuple>

#include "avi/avi.h"

namespace vidrask_test {

namespace {

constexpr std::int64_t kFirstFrameData = 2056;  // "movi" list at 2036, chunk header 8 bytes

// Rows are padded to 4 bytes, and width % 4 is exactly the padding that 3 * width needs: width 5
// gives 15 + 1 = 16.
std::int64_t frame_bytes(std::int32_t width, std::int32_t height) {
    return static_cast<std::int64_t>(height) * (3 * static_cast<std::int64_t>(width) + width % 4);
}

}  // namespace

Bytes frame_pixels(std::int32_t width, std::int32_t height, std::int32_t frame) {
    Bytes pixels(static_cast<size_t>(frame_bytes(width, height)));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // i * 7 alone would repeat after 256 bytes; i / 253 breaks that period, so byte 0 of frame
        // 0 is 1 and byte 256 is 2.
        pixels[i] = static_cast<std::uint8_t>(frame * 37 + i * 7 + i / 253 + 1);
    }
    return pixels;
}

// For 5 x 2 pixels a frame takes 32 bytes, so frame 1 starts at 2056 + 40 = 2096.
std::int64_t fixture_frame_offset(std::int32_t width, std::int32_t height, std::int32_t frame) {
    return kFirstFrameData + frame * (frame_bytes(width, height) + kChunkHeader);
}

Bytes make_avi(std::int32_t width, std::int32_t height, std::int32_t frame_count,
               std::int32_t frames_per_second) {
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0, residue = 0, frame_size = 0, index_mark = 0, image_total = 0,
                 movi_offset = 0;
    if (vidrask::create_avi_image(&buffer, &length, width, height, &residue, frame_count,
                                  frames_per_second, &frame_size, &index_mark, &image_total,
                                  &movi_offset) != 0) {
        std::free(buffer);
        throw std::runtime_error("create_avi_image failed");
    }
    // With a frame count of 0 nothing is copied and the result is the writer's empty file.
    for (std::int32_t i = 0; i < frame_count; ++i) {
        Bytes pixels = frame_pixels(width, height, i);
        std::int64_t offset = fixture_frame_offset(width, height, i);
        std::copy(pixels.begin(), pixels.end(), buffer + offset);
    }
    // The file ends behind the last index entry; the rest of the buffer is
    // only rounding.
    Bytes file(buffer, buffer + image_total + 7);
    std::free(buffer);
    return file;
}

void write_avi(const std::string& path, std::int32_t width, std::int32_t height,
               std::int32_t frame_count, std::int32_t frames_per_second) {
    write_file(path, make_avi(width, height, frame_count, frames_per_second));
}

Bytes expected_bmp(std::int32_t width, std::int32_t height, const Bytes& pixels) {
    Bytes bmp(54 + pixels.size(), 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put_u32(bmp, 2, static_cast<std::uint32_t>(54 + pixels.size()));  // file length
    bmp[10] = 54;                                                   // pixel offset
    bmp[14] = 40;                                                   // info header size
    // Width and height keep their low 16 bits: 70000 would be stored as 4464.
    put_u32(bmp, 18, static_cast<std::uint32_t>(width & 0xFFFF));
    put_u32(bmp, 22, static_cast<std::uint32_t>(height & 0xFFFF));
    bmp[26] = 1;                                                    // planes
    bmp[28] = 24;                                                   // bits per pixel
    put_u32(bmp, 34, static_cast<std::uint32_t>(pixels.size()));      // pixel area size
    put_u32(bmp, 38, 3780);                                           // pixels per metre
    put_u32(bmp, 42, 3780);
    std::copy(pixels.begin(), pixels.end(), bmp.begin() + 54);
    return bmp;
}

Bytes frame_bmp(std::int32_t width, std::int32_t height, std::int32_t frame) {
    return expected_bmp(width, height, frame_pixels(width, height, frame));
}

const Bytes& cached_frame_bmp(std::int32_t width, std::int32_t height, std::int32_t frame) {
    static std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, Bytes> files;
    auto key = std::make_tuple(width, height, frame);
    auto found = files.find(key);
    if (found == files.end()) {
        // Map nodes stay in place on later inserts, so references handed out earlier remain valid.
        found = files.emplace(key, frame_bmp(width, height, frame)).first;
    }
    return found->second;
}

// The lowest byte goes first: 0x12345678 becomes 78 56 34 12. The 4 bytes must already exist.
void put_u32(Bytes& bytes, std::int64_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void put_text(Bytes& bytes, std::int64_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), bytes.begin() + offset);
}

}  // namespace vidrask_test
