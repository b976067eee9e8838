// Writes a sample video with the program's own AVI writer:
//
//   make_sample_avi OUTPUT.avi [WIDTH HEIGHT FRAMES [FRAMES_PER_SECOND]]
//
// Defaults: 320 x 240, 50 frames, 25 frames per second. Each frame shows a
// vertical colour ramp (bright at the top, dark at the bottom), a yellow
// band across the top and a white square that moves from left to right,
// so that a frame stored upside down or out of order is plain to see.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "avi/avi.h"
#include "bmp/bmp.h"
#include "platform/file_io.h"

namespace {

constexpr std::int32_t kDefaultWidth = 320;
constexpr std::int32_t kDefaultHeight = 240;
constexpr std::int32_t kDefaultFrames = 50;
constexpr std::int32_t kDefaultRate = 25;
constexpr std::int64_t kFirstFrameData = 2056;  // behind the "movi" list and the first chunk header
constexpr std::int64_t kChunkHeader = 8;
constexpr std::int32_t kImageTail = 7;          // the image ends 7 bytes behind image_total

struct Pixel {
    std::uint8_t blue, green, red;
};

/// The colour of pixel (x, y) of frame `frame`, y counted from the top.
Pixel sample_pixel(std::int32_t x, std::int32_t y, std::int32_t frame, std::int32_t width,
                   std::int32_t height, std::int32_t frame_count) {
    std::int32_t band = height / 8 > 0 ? height / 8 : 1;
    if (y < band) {
        return Pixel{0, 230, 255};  // yellow band at the top
    }
    std::int32_t side = height / 4 > 0 ? height / 4 : 1;
    std::int32_t travel = width > side ? width - side : 1;
    std::int32_t left = frame_count > 1 ? travel * frame / (frame_count - 1) : 0;
    std::int32_t top = (height - side) / 2;
    if (x >= left && x < left + side && y >= top && y < top + side) {
        return Pixel{255, 255, 255};
    }
    std::int32_t shade = height > 1 ? 255 - 255 * y / (height - 1) : 255;
    return Pixel{static_cast<std::uint8_t>(shade), static_cast<std::uint8_t>(x * 255 / width),
                 static_cast<std::uint8_t>(255 - shade)};
}

/// Fills the pixel area of one frame: rows bottom first, 3 bytes per pixel
/// (blue, green, red), each row padded to a multiple of 4 bytes.
void fill_frame(std::uint8_t* pixels, std::int32_t frame, std::int32_t width,
                std::int32_t height, std::int32_t residue, std::int32_t frame_count) {
    std::int64_t row_bytes = 3 * static_cast<std::int64_t>(width) + residue;
    for (std::int32_t row = 0; row < height; ++row) {
        std::uint8_t* out = pixels + row * row_bytes;
        std::int32_t y = height - 1 - row;
        for (std::int32_t x = 0; x < width; ++x) {
            Pixel p = sample_pixel(x, y, frame, width, height, frame_count);
            out[3 * x] = p.blue;
            out[3 * x + 1] = p.green;
            out[3 * x + 2] = p.red;
        }
    }
}

bool read_number(const char* text, std::int32_t* value) {
    char* end = nullptr;
    long number = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || number < 0 || number > 65535) {
        return false;
    }
    *value = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::int32_t width = kDefaultWidth, height = kDefaultHeight, frames = kDefaultFrames,
                 rate = kDefaultRate;
    bool sizes_ok = argc == 2 || argc == 5 || argc == 6;
    if (sizes_ok && argc >= 5) {
        sizes_ok = read_number(argv[2], &width) && read_number(argv[3], &height) &&
                   read_number(argv[4], &frames) && (argc == 5 || read_number(argv[5], &rate));
    }
    if (!sizes_ok) {
        std::printf("usage: %s OUTPUT.avi [WIDTH HEIGHT FRAMES [FRAMES_PER_SECOND]]\n",
                    argc > 0 ? argv[0] : "make_sample_avi");
        return 2;
    }
    std::uint8_t* image = nullptr;
    std::int32_t length = 0, residue = 0, frame_size = 0, index_mark = 0, image_total = 0,
                 movi_offset = 0;
    if (vidrask::create_avi_image(&image, &length, width, height, &residue, frames, rate,
                                  &frame_size, &index_mark, &image_total, &movi_offset) != 0) {
        std::free(image);
        return 1;
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        fill_frame(image + kFirstFrameData + i * (frame_size + kChunkHeader), i, width, height,
                   residue, frames);
    }
    std::int64_t file_length = static_cast<std::int64_t>(image_total) + kImageTail;
    int fd = vidrask::create_for_writing(argv[1]);
    bool written = fd >= 0 && vidrask::write_all(fd, image, file_length) == file_length;
    if (fd >= 0) {
        vidrask::close_file(fd);
    }
    std::free(image);
    if (!written) {
        std::printf("cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %li x %li pixels, %li frames, %li frames per second\n", argv[1],
                static_cast<long>(width), static_cast<long>(height), static_cast<long>(frames),
                static_cast<long>(rate));
    return 0;
}
