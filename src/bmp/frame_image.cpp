// The in-memory image of one 24-bit BMP file, and the byte-order helpers.
//
// Header layout (all values little-endian):
//   offset size field                     value written
//   0      2    signature                 "BM"
//   2      4    file length               length
//   6      4    reserved                  0
//   10     4    offset of the pixel area  54
//   14     4    information header size   40
//   18     4    width                     low 16 bits of the width
//   22     4    height                    low 16 bits of the height (rows bottom first)
//   26     2    colour planes             1
//   28     2    bits per pixel            24
//   30     4    compression               0
//   34     4    pixel area size           length - 54
//   38     4    horizontal resolution     3780 pixels per metre
//   42     4    vertical resolution       3780 pixels per metre
//   46     4    colours used              0
//   50     4    important colours         0
#include "bmp/bmp.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vidrask {

namespace {

// Field offsets and widths of the header, in file order.
constexpr std::int32_t kBmpFileHeaderSize = 14;
constexpr std::int32_t kBmpInfoHeaderSize = 40;
static_assert(kBmpFileHeaderSize + kBmpInfoHeaderSize == kBmpHeaderSize);

constexpr std::int32_t kSignatureOffset = 0;
constexpr std::int32_t kFileLengthOffset = 2;
constexpr std::int32_t kReservedOffset = 6;
constexpr std::int32_t kPixelAreaOffsetOffset = 10;
constexpr std::int32_t kInfoHeaderSizeOffset = 14;
constexpr std::int32_t kWidthOffset = 18;
constexpr std::int32_t kHeightOffset = 22;
constexpr std::int32_t kPlanesOffset = 26;
constexpr std::int32_t kBitsPerPixelOffset = 28;
constexpr std::int32_t kCompressionOffset = 30;
constexpr std::int32_t kPixelAreaSizeOffset = 34;
constexpr std::int32_t kHorizontalResolutionOffset = 38;
constexpr std::int32_t kVerticalResolutionOffset = 42;
constexpr std::int32_t kColoursUsedOffset = 46;
constexpr std::int32_t kImportantColoursOffset = 50;

// Width and height fields are 4 bytes wide, but only their low 16 bits are
// written: the sizes come from a video header that holds 16-bit values.
constexpr std::int32_t kDimensionBytes = 2;

constexpr std::uint8_t kSignature[] = {'B', 'M'};
constexpr std::int32_t kPlanes = 1;
constexpr std::int32_t kBitsPerPixel = 24;
constexpr std::int32_t kNoCompression = 0;
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dots per inch

constexpr char kMessageNoMemory[] = "Chyba: nelze alokovat pamet";
constexpr char kMessageNotImplemented[] = "Chyba: neni implementovano";

}  // namespace

std::int64_t compute_frame_size(std::int32_t width, std::int32_t height) {
    if (width < 0 || height < 0) {
        return -1;
    }
    // A row fits 64 bits for any 32-bit width; the product with the height
    // is bounded before it is formed.
    std::int64_t row = static_cast<std::int64_t>(width) * kBytesPerPixel + compute_residue(width);
    if (height > 0 && row > INT32_MAX / height) {
        return -1;
    }
    return height * row;
}

// A negative size would give a buffer shorter than its own header.
std::int64_t frame_image_length(std::int32_t width, std::int32_t height) {
    std::int64_t frame_size = compute_frame_size(width, height);
    if (frame_size < 0 || frame_size > INT32_MAX - kBmpHeaderSize) {
        return -1;
    }
    return frame_size + kBmpHeaderSize;
}

std::int32_t compute_residue(std::int32_t width) {
    // |width| mod 4 without negating INT32_MIN.
    std::int64_t magnitude = width < 0 ? -static_cast<std::int64_t>(width) : width;
    return static_cast<std::int32_t>(magnitude % 4);
}

void put_le(std::uint8_t* buffer, std::int32_t value, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        buffer[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
        value /= 256;
    }
}

std::uint32_t get_le(const std::uint8_t* buffer, std::int32_t count) {
    std::uint32_t value = 0;
    for (std::int32_t i = count - 1; i >= 0; --i) {
        value = (value << 8) | buffer[i];
    }
    return value;
}

void write_bmp_header(std::uint8_t* buffer, std::int32_t length, std::int32_t width,
                      std::int32_t height, std::int32_t bytes_per_pixel) {
    if (bytes_per_pixel != kBytesPerPixel) {
        std::puts(kMessageNotImplemented);
        return;
    }
    std::memset(buffer, 0, kBmpHeaderSize);
    std::memcpy(buffer + kSignatureOffset, kSignature, sizeof kSignature);      // bfType
    put_le(buffer + kFileLengthOffset, length, kField32);                       // bfSize
    put_le(buffer + kReservedOffset, 0, kField32);                              // bfReserved1, 2
    put_le(buffer + kPixelAreaOffsetOffset, kBmpHeaderSize, kField32);          // bfOffBits
    put_le(buffer + kInfoHeaderSizeOffset, kBmpInfoHeaderSize, kField32);       // biSize
    put_le(buffer + kWidthOffset, width, kDimensionBytes);                      // biWidth
    put_le(buffer + kHeightOffset, height, kDimensionBytes);                    // biHeight
    put_le(buffer + kPlanesOffset, kPlanes, kField16);                          // biPlanes
    put_le(buffer + kBitsPerPixelOffset, kBitsPerPixel, kField16);              // biBitCount
    put_le(buffer + kCompressionOffset, kNoCompression, kField32);              // biCompression
    put_le(buffer + kPixelAreaSizeOffset, length - kBmpHeaderSize, kField32);   // biSizeImage
    put_le(buffer + kHorizontalResolutionOffset, kPixelsPerMetre, kField32);    // biXPelsPerMeter
    put_le(buffer + kVerticalResolutionOffset, kPixelsPerMetre, kField32);      // biYPelsPerMeter
    put_le(buffer + kColoursUsedOffset, 0, kField32);                           // biClrUsed
    put_le(buffer + kImportantColoursOffset, 0, kField32);                      // biClrImportant
}

void clear_pixels(std::uint8_t* buffer, std::int32_t length) {
    if (length > kBmpHeaderSize) {
        std::memset(buffer + kBmpHeaderSize, 0, static_cast<std::size_t>(length - kBmpHeaderSize));
    }
}

int create_frame_image(std::uint8_t** buffer_out, std::int32_t* length_out, std::int32_t width,
                       std::int32_t height, std::int32_t bytes_per_pixel,
                       std::int32_t* residue_out) {
    std::int32_t residue = compute_residue(width);
    *residue_out = residue;
    *buffer_out = nullptr;
    // The length always counts 3 bytes per pixel; the header writer judges
    // bytes_per_pixel. A size that does not fit the length field is refused
    // here, before anything is allocated; its length output is 0.
    std::int64_t length = frame_image_length(width, height);
    *length_out = length < 0 ? 0 : static_cast<std::int32_t>(length);
    if (length < 0) {
        std::puts(kMessageNoMemory);
        return -1;
    }
    // calloc gives memory that is zero already: a large image comes as fresh
    // pages that nothing touches until a frame is read into them, so a small
    // file that declares huge frames costs no more than it reads.
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(length)));
    if (buffer == nullptr) {
        std::puts(kMessageNoMemory);
        return -1;
    }
    write_bmp_header(buffer, *length_out, width, height, bytes_per_pixel);
    if (bytes_per_pixel != kBytesPerPixel) {
        // The header writer has refused it with its message; an image with
        // no header is no image, so it is not handed out.
        std::free(buffer);
        return -1;
    }
    *buffer_out = buffer;
    return 0;
}

}  // namespace vidrask
