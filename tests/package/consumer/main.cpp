// A program outside the project, built against the installed vidrask
// package: it writes a small BMP file and reads its attributes back, then
// builds an AVI file image with one coloured pixel, stores it and reads its
// header back. It prints what the library prints and exits 0 when every
// value read back is the one written, 1 otherwise.
//
// Usage: consumer <folder>   (writes picture.bmp and clip.avi there)
#include <vidrask/avi.h>
#include <vidrask/bmp.h>
#include <vidrask/cli.h>
#include <vidrask/driver.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::int32_t kWidth = 5;   // 5 pixels: each row padded by 1 byte
constexpr std::int32_t kHeight = 3;
constexpr std::int32_t kBytesPerPixel = 3;
constexpr std::int32_t kFrameCount = 2;
constexpr std::int32_t kFramesPerSecond = 25;
constexpr std::uint8_t kBlue = 0xFF;  // a BMP pixel is stored blue, green, red

bool check(bool ok, const char* what) {
    if (!ok) std::printf("consumer: wrong %s\n", what);
    return ok;
}

// Builds a 5 x 3 image with one blue pixel, writes it, and reads the
// attributes and the pixel back from the file.
bool bmp_round_trip(const std::string& name) {
    std::uint8_t* image = nullptr;
    std::int32_t length = 0;
    std::int32_t residue = 0;
    if (vidrask::create_frame_image(&image, &length, kWidth, kHeight, kBytesPerPixel,
                                    &residue) != 0) {
        return false;
    }
    std::int32_t pixel = vidrask::bmp_pixel_offset(1, 2, kWidth, kBytesPerPixel, residue);
    image[pixel] = kBlue;
    int written = vidrask::write_bmp_file(name.c_str(), image, length);
    std::free(image);
    if (written != 0) return false;

    std::int32_t declared_size, width, height, bytes_per_pixel, file_residue;
    if (vidrask::open_and_read_bmp_header(name.c_str(), &declared_size, &width, &height,
                                          &bytes_per_pixel, &file_residue) != 0) {
        return false;
    }
    vidrask::print_bmp_attributes(declared_size, width, height, bytes_per_pixel, file_residue);

    std::uint8_t* loaded = nullptr;
    int load = vidrask::open_and_load_bmp(name.c_str(), &loaded, &declared_size, &width,
                                          &height, &bytes_per_pixel, &file_residue);
    bool pixel_ok = load == 0 && loaded[pixel] == kBlue && loaded[pixel + 1] == 0;
    std::free(loaded);
    bool ok = check(declared_size == length, "declared size");
    ok = check(width == kWidth && height == kHeight, "width or height") && ok;
    ok = check(bytes_per_pixel == kBytesPerPixel && file_residue == 1, "pixel layout") && ok;
    return check(pixel_ok, "pixel") && ok;
}

// Builds a two-frame AVI image, colours pixel (1, 2) of frame 1 blue,
// stores the image as a file and reads its header back.
bool avi_round_trip(const std::string& name) {
    std::uint8_t* image = nullptr;
    std::int32_t buffer_length, residue, frame_size, index_mark, image_total, movi_offset;
    if (vidrask::create_avi_image(&image, &buffer_length, kWidth, kHeight, &residue,
                                  kFrameCount, kFramesPerSecond, &frame_size, &index_mark,
                                  &image_total, &movi_offset) != 0) {
        std::free(image);
        return false;
    }
    // Frame i's pixels lie 16 bytes behind the size field of the "movi" list,
    // each frame chunk being 8 bytes of chunk header and frame_size bytes.
    std::int64_t frame_1 = vidrask::frame_position(movi_offset + 4, 1, frame_size);
    std::int32_t pixel = vidrask::bmp_pixel_offset(1, 2, kWidth, kBytesPerPixel, residue);
    image[frame_1 + pixel - vidrask::kBmpHeaderSize] = kBlue;

    // The file ends behind the index; the buffer beyond it is only rounding.
    std::size_t file_length = static_cast<std::size_t>(image_total) + 7;
    std::FILE* file = std::fopen(name.c_str(), "wb");
    bool stored = file != nullptr && std::fwrite(image, 1, file_length, file) == file_length;
    if (file != nullptr && std::fclose(file) != 0) stored = false;
    std::free(image);
    if (!check(stored, "AVI file write")) return false;

    int fd = open(name.c_str(), O_RDONLY);
    if (!check(fd >= 0, "AVI file open")) return false;
    vidrask::AviInfo info{};
    int header = vidrask::read_avi_header(fd, &info);
    close(fd);
    if (header != 0) return false;
    vidrask::print_avi_attributes(info.width, info.height, info.frame_count,
                                  info.frames_per_second);
    bool ok = check(info.width == kWidth && info.height == kHeight, "video size");
    ok = check(info.frame_count == kFrameCount, "frame count") && ok;
    ok = check(info.frames_per_second == kFramesPerSecond, "frame rate") && ok;
    return check(info.movi_position == movi_offset + 4, "frame list position") && ok;
}

// The command-line helpers: the next output name and a frame number.
bool names_and_numbers() {
    char name[vidrask::name_capacity];
    std::strcpy(name, "frame009.bmp");
    bool ok = check(vidrask::advance_output_name(name) == 0 &&
                        std::strcmp(name, "frame010.bmp") == 0,
                    "next output name");
    std::int32_t frame = 0;
    return check(vidrask::read_long(&frame, "12") == 0 && frame == 12, "frame number") && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::puts("usage: consumer <folder>");
        return 2;
    }
    std::string folder = argv[1];
    bool ok = bmp_round_trip(folder + "/picture.bmp");
    ok = avi_round_trip(folder + "/clip.avi") && ok;
    ok = names_and_numbers() && ok;
    std::puts(ok ? "consumer: all values read back" : "consumer: FAILED");
    return ok ? 0 : 1;
}
