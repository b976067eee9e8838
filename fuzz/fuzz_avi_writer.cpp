// Fuzz target: the first 16 bytes are the width, height, frame count and
// rate (signed 32-bit, little-endian) of an AVI file image. What the
// writer builds must be what it reports, and must read back through the
// AVI reader and the frame reader with the same properties.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "avi/avi.h"
#include "fuzz_support.h"

namespace {

constexpr std::size_t kValueCount = 4;
constexpr std::int64_t kBufferRounding = 512;
constexpr std::int64_t kFixedPart = 2056;   // headers, junk chunk, frame list start
constexpr std::int64_t kPerFrameExtra = 24; // chunk header and index entry
constexpr std::int32_t kMoviPosition = 2040;
// The reader's rounding of the period gives the rate back up to this rate.
constexpr std::int32_t kExactRateLimit = 720;
constexpr std::int32_t kLargest16Bit = 65535;
// Images up to this size are built; bigger ones that fit 31 bits would
// only cost time. Bigger ones that do not fit are kept: they must be refused.
constexpr std::int64_t kLargestImage = 8 << 20;

std::int32_t read32(const std::uint8_t* data) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | data[i];
    }
    return static_cast<std::int32_t>(value);
}

// The image length for non-negative sizes, exact: 128 bits hold every
// product of 32-bit values.
__int128 image_length(std::int64_t width, std::int64_t height, std::int64_t frames) {
    __int128 frame_size = static_cast<__int128>(height) * (3 * width + width % 4);
    return kFixedPart + frames * (frame_size + kPerFrameExtra);
}

void check_read_back(const std::uint8_t* buffer, std::int32_t image_end, std::int32_t width,
                     std::int32_t height, std::int32_t frames, std::int32_t rate,
                     std::int32_t frame_size) {
    std::string path = vidrask_fuzz::write_scratch_file("built.avi", buffer,
                                                        static_cast<std::size_t>(image_end));
    int fd = ::open(path.c_str(), O_RDONLY);
    vidrask::AviInfo info{};
    if (vidrask::read_avi_header(fd, &info) != 0) {
        vidrask_fuzz::fail("the reader refuses what the writer built");
    }
    if (info.width != width || info.height != height || info.frame_count != frames ||
        info.movi_position != kMoviPosition || info.top_down) {
        vidrask_fuzz::fail("the reader finds other properties than the writer stored");
    }
    if (rate <= kExactRateLimit && info.frames_per_second != rate) {
        vidrask_fuzz::fail("the rate does not come back");
    }
    if (frames > 0) {
        std::int32_t length = frame_size + 54;
        std::uint8_t* image = static_cast<std::uint8_t*>(std::malloc(length));
        if (vidrask::read_frame(fd, info.movi_position, image, length, frames - 1) !=
            frame_size) {
            vidrask_fuzz::fail("the last frame cannot be read back");
        }
        std::free(image);
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 * kValueCount) {
        return 0;
    }
    std::int32_t width = read32(data), height = read32(data + 4), frames = read32(data + 8),
                 rate = read32(data + 12);
    if (width >= 0 && height >= 0 && frames >= 0) {
        __int128 length = image_length(width, height, frames);
        if (length > kLargestImage && length <= INT32_MAX) {
            return 0;
        }
    }
    std::uint8_t* buffer = nullptr;
    std::int32_t length = -1, residue = -1, frame_size = -1, index_mark = -1, image_total = -1,
                 movi_offset = -1;
    int result = vidrask::create_avi_image(&buffer, &length, width, height, &residue, frames,
                                           rate, &frame_size, &index_mark, &image_total,
                                           &movi_offset);
    if (result == 0) {
        if (width < 0 || height < 0 || frames < 0 || rate <= 0) {
            vidrask_fuzz::fail("the writer accepted a negative size or a rate below 1");
        }
        std::int64_t image_end = static_cast<std::int64_t>(image_length(width, height, frames));
        if (buffer == nullptr || length % kBufferRounding != 0 || length < image_end ||
            length >= image_end + kBufferRounding || image_total + 7 != image_end) {
            vidrask_fuzz::fail("the writer's sizes do not fit its image");
        }
        if (width <= kLargest16Bit && height <= kLargest16Bit && frames <= kLargest16Bit) {
            check_read_back(buffer, static_cast<std::int32_t>(image_end), width, height, frames,
                            rate, frame_size);
        }
    } else if (result != -1) {
        vidrask_fuzz::fail("create_avi_image gave neither 0 nor -1");
    }
    std::free(buffer);
    return 0;
}
