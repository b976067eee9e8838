// Fuzz target: the fuzzed bytes are the input video of a whole extraction
// run (AVI reader, frame reader, BMP output, name advance), with the output
// files going to a scratch folder that is emptied before each run. Inputs
// of even length store every frame; those of odd length store the one
// frame that their last byte names (-1 to 14), so that the range check and
// the one-frame mode are fuzzed as well.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/avi.h"
#include "cli/cli.h"
#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

// Where the main header keeps the width and the height (16 bits each).
constexpr std::size_t kWidthOffset = 64;
constexpr std::size_t kHeightOffset = 68;
constexpr std::int64_t kBmpHeader = 54;
// Frame images up to this size are built; bigger ones that the program
// would still allocate (up to 2 GiB) are skipped: an input of a few KiB
// cannot hold such a frame, so they only add the time of clearing the
// image. Sizes beyond 2^31 - 1 are kept: the program must refuse them.
constexpr std::int64_t kLargestImage = 4 << 20;
// One counter digit: at most 10 output files per run, then the name
// advance fails as it does for out999.bmp.
constexpr const char* kOutputName = "o0.bmp";
constexpr std::int32_t kFrameChoices = 16;
constexpr std::int32_t kOutputFiles = 10;
// The pixels of frame 0 lie this far behind the size field of "movi".
constexpr std::int64_t kFrameDataOffset = 16;
constexpr std::int64_t kChunkHeader = 8;  // tag and size in front of each frame

std::int64_t read16(const std::uint8_t* data, std::size_t offset) {
    return data[offset] | (data[offset + 1] << 8);
}

// The length of every BMP file of the video, or -1 for a file too short to
// say.
std::int64_t image_length(const std::uint8_t* data, std::size_t size) {
    if (size < kHeightOffset + 2) {
        return -1;
    }
    std::int64_t width = read16(data, kWidthOffset);
    std::int64_t height = read16(data, kHeightOffset);
    return kBmpHeader + height * (3 * width + width % 4);
}

// The pixel area that the BMP file of frame `index` must hold: the frame's
// bytes from the input, rows turned over for a video stored top row first.
// False when the input does not hold the whole frame.
bool expected_pixels(const std::uint8_t* data, std::size_t size, const vidrask::AviInfo& info,
                     std::int64_t index, std::string* pixels) {
    std::int64_t row = 3 * static_cast<std::int64_t>(info.width) + info.width % 4;
    std::int64_t frame_size = row * info.height;
    std::int64_t offset =
        info.movi_position + kFrameDataOffset + index * (frame_size + kChunkHeader);
    pixels->clear();
    if (frame_size == 0) {
        return true;  // a frame of no bytes reads nothing, wherever it lies
    }
    if (offset + frame_size > static_cast<std::int64_t>(size)) {
        return false;
    }
    const char* frame = reinterpret_cast<const char*>(data + offset);
    if (!info.top_down) {
        pixels->assign(frame, static_cast<std::size_t>(frame_size));
        return true;
    }
    for (std::int64_t r = info.height - 1; r >= 0; --r) {
        pixels->append(frame + r * row, static_cast<std::size_t>(row));
    }
    return true;
}

std::string file_content(const std::string& path) {
    std::string content;
    int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[65536];
    ssize_t got;
    while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0) {
        content.append(chunk, static_cast<std::size_t>(got));
    }
    if (fd >= 0) ::close(fd);
    return content;
}

// Every file that the run left beside the input is one whole frame image
// whose pixels are those of its frame in the input: o0.bmp to o9.bmp are
// frames 0 to 9, or o0.bmp is frame sl.
void check_outputs(const std::uint8_t* data, std::size_t size, std::int64_t length,
                   std::int32_t sl, const std::string& input) {
    vidrask::AviInfo info{};
    int fd = ::open(input.c_str(), O_RDONLY);
    bool readable = vidrask::read_avi_header(fd, &info) == 0;
    ::close(fd);
    for (std::int32_t digit = 0; digit < kOutputFiles; ++digit) {
        std::string path = vidrask_fuzz::scratch_dir() + "/o" + std::to_string(digit) + ".bmp";
        struct stat file;
        if (::stat(path.c_str(), &file) != 0) {
            continue;
        }
        if (!readable || file.st_size != length) {
            vidrask_fuzz::fail("a BMP file is not as long as the frame image");
        }
        std::string pixels;
        if (!expected_pixels(data, size, info, sl < 0 ? digit : sl, &pixels) ||
            file_content(path).compare(kBmpHeader, std::string::npos, pixels) != 0) {
            vidrask_fuzz::fail("a BMP file does not hold the pixels of its frame");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t length = image_length(data, size);
    if (length > kLargestImage && length <= INT32_MAX) {
        return 0;
    }
    vidrask_fuzz::empty_scratch_dir();
    std::string input = vidrask_fuzz::write_scratch_file("in.avi", data, size);
    static char foc[vidrask::name_capacity];
    std::string output = vidrask_fuzz::scratch_dir() + "/" + kOutputName;
    std::strcpy(foc, output.c_str());
    std::int32_t sl = size % 2 == 0 ? -1 : data[size - 1] % kFrameChoices - 1;
    int result = vidrask::extract_frames(input.c_str(), foc, sl);
    if (result > 0) {
        vidrask_fuzz::fail("extract_frames returned a positive value");
    }
    if (length >= 0) {
        check_outputs(data, size, length, sl, input);
    }
    return 0;
}
