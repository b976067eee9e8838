// Fuzz target: the fuzzed bytes are a BMP file for the reader's two entry
// points. A loaded file must be as long as its declared size, and a 24-bit
// one must end where its last row ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bmp/bmp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path = vidrask_fuzz::write_scratch_file("in.bmp", data, size);
    std::int32_t declared_size = 0, width = 0, height = 0, bytes_per_pixel = 0, residue = 0;
    vidrask::open_and_read_bmp_header(path.c_str(), &declared_size, &width, &height,
                                      &bytes_per_pixel, &residue);

    std::uint8_t* buffer = nullptr;
    int result = vidrask::open_and_load_bmp(path.c_str(), &buffer, &declared_size, &width,
                                            &height, &bytes_per_pixel, &residue);
    if (result == 0) {
        if (buffer == nullptr || declared_size <= 0 ||
            static_cast<std::size_t>(declared_size) != size) {
            vidrask_fuzz::fail("a loaded BMP differs from its file");
        }
        // Touches both ends of the buffer, so that a short one shows.
        volatile std::uint8_t ends = buffer[0] ^ buffer[declared_size - 1];
        (void)ends;
        if (bytes_per_pixel == 3 &&
            vidrask::bmp_pixel_offset(0, height, width, 3, residue) != declared_size) {
            vidrask_fuzz::fail("the rows of a 24-bit BMP do not end at its end");
        }
    }
    std::free(buffer);
    return 0;
}
