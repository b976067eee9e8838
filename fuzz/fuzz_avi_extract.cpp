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

#include <dirent.h>
#include <sys/stat.h>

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

// Every file that the run left beside the input is one whole frame image.
void check_outputs(std::int64_t length) {
    DIR* dir = ::opendir(vidrask_fuzz::scratch_dir().c_str());
    while (struct dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::strcmp(entry->d_name, "in.avi") == 0) {
            continue;
        }
        struct stat info;
        std::string path = vidrask_fuzz::scratch_dir() + "/" + entry->d_name;
        if (::stat(path.c_str(), &info) != 0 || info.st_size != length) {
            vidrask_fuzz::fail("a BMP file is not as long as the frame image");
        }
    }
    ::closedir(dir);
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
        check_outputs(length);
    }
    return 0;
}
