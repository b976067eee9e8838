// The reading side of the BMP module: recognising a BMP file from its
// header, listing its attributes, loading it whole, and the position of a
// pixel in a 24-bit file image.
//
// Header bytes consulted (all little-endian):
//   offset size field           use
//   2      4    file length     declared size; 2147483648 or more is negative
//   18     2    width           unsigned 16-bit; bytes 20, 21 are not read
//   22     2    height          unsigned 16-bit; bytes 24, 25 are not read
// Nothing else is read: the layout is judged by these three values alone.
//
// Layouts:
//   bytes per pixel  header  file length
//   1                1078    1078 + height * (width + residue)
//   3                54      54 + height * (3 * width + residue)
// with a residue of 0 to 3 bytes at the end of each row.
#include "bmp/bmp.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bmp/frame_image.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr std::int32_t kMaxResidue = 3;
constexpr std::int32_t kBytesPerPixel8 = 1;
constexpr std::int32_t kBitsPerByte = 8;

constexpr char kMessageCannotOpen[] = "Chyba: soubor nelze otevrit\n";
constexpr char kMessageNoMemory[] = "Chyba: nelze alokovat pamet";
constexpr char kMessageCannotReadHeader[] = "Chyba: nelze nacist hlavicku";
constexpr char kMessageUnknownFormat[] = "Chyba: neznamy/spatny format";
constexpr char kMessageNotRecognised[] = "Chyba: nerozeznan format";
constexpr char kMessageSizeMismatch[] = "Chyba: deklarovana velikost neodpovida skutecne";
constexpr char kMessageCannotReadData[] = "Chyba: nelze nacist data";
constexpr char kMessageNotImplemented[] = "Chyba: neni implementovano";

/// One of the two layouts a header may describe.
struct Layout {
    std::int32_t bytes_per_pixel;
    std::int32_t header_size;
};

// Tried in this order: a size that fits both is taken as 8-bit.
constexpr Layout kLayouts[] = {{kBytesPerPixel8, kBmp8HeaderSize},
                               {kBytesPerPixel, kBmpHeaderSize}};

// True when `size` lies between the layout's bare length (no row padding)
// and its length with 3 bytes of padding per row, both inclusive; then
// *residue is the padding that the bytes beyond the bare length give per
// row and *expected the length of a file with that padding. All in 64
// bits, so that no 16-bit width and height can overflow. A height of 0
// describes no rows to share the padding among and matches no layout.
bool layout_matches(const Layout& layout, std::int32_t size, std::int64_t width,
                    std::int64_t height, std::int32_t* residue, std::int64_t* expected) {
    if (height <= 0) {
        return false;
    }
    std::int64_t bare = layout.bytes_per_pixel * width * height + layout.header_size;
    if (size < bare || size > bare + kMaxResidue * height) {
        return false;
    }
    *residue = static_cast<std::int32_t>((size - bare) / height);
    *expected = layout.header_size + height * (layout.bytes_per_pixel * width + *residue);
    return true;
}

// Judges the declared size, width and height of a header that has been
// read. Returns 0, or -1 (with its message only when no layout fits).
int judge_header(const std::uint8_t* header, std::int32_t* declared_size, std::int32_t* width,
                 std::int32_t* height, std::int32_t* bytes_per_pixel, std::int32_t* residue) {
    // The 32-bit field is taken as signed: 2147483648 or more is negative
    // and lies below every layout's lower bound.
    std::int32_t size = static_cast<std::int32_t>(get_le32(header + kBmpFileLengthOffset));
    std::int32_t w =
        static_cast<std::int32_t>(get_le(header + kBmpWidthOffset, kBmpDimensionBytes));
    std::int32_t h =
        static_cast<std::int32_t>(get_le(header + kBmpHeightOffset, kBmpDimensionBytes));
    *declared_size = size;
    *width = w;
    *height = h;
    for (const Layout& layout : kLayouts) {
        std::int32_t found_residue = 0;
        std::int64_t expected = 0;
        if (layout_matches(layout, size, w, h, &found_residue, &expected)) {
            *bytes_per_pixel = layout.bytes_per_pixel;
            *residue = found_residue;
            // A size inside the range that is no whole number of padded
            // rows is refused without a message.
            return expected == size ? 0 : -1;
        }
    }
    std::puts(kMessageUnknownFormat);
    return -1;
}

/// Opens the named file; -1 after "Chyba: soubor nelze otevrit".
int open_bmp(const char* name) {
    int fd = open_for_reading(name);
    if (fd < 0) {
        std::puts(kMessageCannotOpen);
    }
    return fd;
}

}  // namespace

std::int32_t bmp_pixel_offset(std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t bytes_per_pixel, std::int32_t residue) {
    if (bytes_per_pixel != kBytesPerPixel) {
        std::puts(kMessageNotImplemented);
        return -1;
    }
    // 54 + 3 * (x + y * width) + y * residue, each step checked: the
    // arguments may be any 32-bit values, and 3 * y * width can pass even
    // 64 bits.
    std::int64_t pixel = 0;
    std::int64_t padding = 0;
    std::int64_t offset = 0;
    bool overflow = __builtin_mul_overflow(static_cast<std::int64_t>(y), width, &pixel) ||
                    __builtin_add_overflow(pixel, x, &pixel) ||
                    __builtin_mul_overflow(pixel, kBytesPerPixel, &pixel) ||
                    __builtin_mul_overflow(static_cast<std::int64_t>(y), residue, &padding) ||
                    __builtin_add_overflow(pixel, padding, &offset) ||
                    __builtin_add_overflow(offset, kBmpHeaderSize, &offset);
    // No file of under 2 GiB holds a pixel beyond 2147483647; such an
    // offset, or a negative one, is no offset.
    if (overflow || offset < 0 || offset > INT32_MAX) {
        return -1;
    }
    return static_cast<std::int32_t>(offset);
}

int read_bmp_header(int fd, std::int32_t* declared_size, std::int32_t* width,
                    std::int32_t* height, std::int32_t* bytes_per_pixel, std::int32_t* residue) {
    auto* header = static_cast<std::uint8_t*>(std::malloc(kBmpHeaderSize));
    if (header == nullptr) {
        std::puts(kMessageNoMemory);
        return -1;
    }
    int result = -1;
    if (read_at(fd, 0, header, kBmpHeaderSize) != kBmpHeaderSize) {
        std::puts(kMessageCannotReadHeader);
    } else {
        result = judge_header(header, declared_size, width, height, bytes_per_pixel, residue);
    }
    std::free(header);
    return result;
}

void print_bmp_attributes(std::int32_t declared_size, std::int32_t width, std::int32_t height,
                          std::int32_t bytes_per_pixel, std::int32_t residue) {
    std::puts("Atributy BMP souboru");
    std::puts("********************");
    // Every value starts in column 33.
    std::printf("Bitu na pixel:                  %li\n",
                static_cast<long>(bytes_per_pixel) * kBitsPerByte);
    std::printf("Sirka obrazku:                  %li pixelu\n", static_cast<long>(width));
    std::printf("Vyska obrazku:                  %li pixelu\n", static_cast<long>(height));
    std::printf("Reziduum:                       %li bytu/radek\n", static_cast<long>(residue));
    std::printf("Velikost souboru (deklarovana): %li bytu\n\n", static_cast<long>(declared_size));
}

int load_bmp_data(int fd, std::uint8_t** buffer_out, std::int32_t declared_size,
                  std::int32_t bytes_per_pixel) {
    std::int32_t header_size =
        bytes_per_pixel == kBytesPerPixel8 ? kBmp8HeaderSize : kBmpHeaderSize;
    // The real length is never negative (a failed query counts as a
    // mismatch), so a negative declared size is refused here, before it
    // could reach the allocation.
    std::int64_t real_size = file_end_offset(fd);
    if (real_size < 0 || real_size != declared_size) {
        std::puts(kMessageSizeMismatch);
        return -1;
    }
    std::printf("Velikost souboru: %li bytu\n", static_cast<long>(declared_size));
    std::printf("        Hlavicka: %li bytu\n\n", static_cast<long>(header_size));
    // An empty file still gets a buffer of its own (malloc(0) may give
    // null, which would read as a failed allocation).
    std::size_t capacity = declared_size > 0 ? static_cast<std::size_t>(declared_size) : 1;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(capacity));
    *buffer_out = buffer;
    if (buffer == nullptr) {
        std::puts(kMessageNoMemory);
        return -1;
    }
    std::int64_t got = read_at(fd, 0, buffer, declared_size);
    if (got < 0) {
        std::puts(kMessageCannotReadData);
        return -1;
    }
    // A file that shrank since its length was taken reads short; that is
    // not a failure, but the caller gets zeros rather than stale heap bytes.
    std::memset(buffer + got, 0, static_cast<std::size_t>(declared_size - got));
    return 0;
}

int open_and_load_bmp(const char* name, std::uint8_t** buffer_out, std::int32_t* declared_size,
                      std::int32_t* width, std::int32_t* height, std::int32_t* bytes_per_pixel,
                      std::int32_t* residue) {
    int fd = open_bmp(name);
    if (fd < 0) {
        return -1;
    }
    int result = read_bmp_header(fd, declared_size, width, height, bytes_per_pixel, residue);
    if (result < 0) {
        std::puts(kMessageNotRecognised);
    } else {
        result = load_bmp_data(fd, buffer_out, *declared_size, *bytes_per_pixel);
    }
    close_file(fd);
    return result;
}

int open_and_read_bmp_header(const char* name, std::int32_t* declared_size, std::int32_t* width,
                             std::int32_t* height, std::int32_t* bytes_per_pixel,
                             std::int32_t* residue) {
    int fd = open_bmp(name);
    if (fd < 0) {
        return -1;
    }
    int result = read_bmp_header(fd, declared_size, width, height, bytes_per_pixel, residue);
    close_file(fd);
    return result;
}

}  // namespace vidrask
