// The in-memory image of one 24-bit BMP file, and the byte-order helpers.
// The header is written field by field as the table of frame_image.h lays
// it out.
#include "bmp/frame_image.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vidrask {

namespace {

constexpr std::uint8_t kSignature[] = {'B', 'M'};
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

void put_bmp_info_header(std::uint8_t* info, std::int32_t width, std::int32_t height,
                         std::int32_t image_size, std::int32_t pixels_per_metre) {
    put_le(info + kInfoSizeOffset, kBmpInfoHeaderSize, kField32);          // biSize
    put_le(info + kInfoWidthOffset, width, kBmpDimensionBytes);            // biWidth
    put_le(info + kInfoHeightOffset, height, kBmpDimensionBytes);          // biHeight
    put_le(info + kInfoPlanesOffset, kBmpPlanes, kField16);                // biPlanes
    put_le(info + kInfoBitCountOffset, kBmpBitCount, kField16);            // biBitCount
    put_le(info + kInfoCompressionOffset, kBmpNoCompression, kField32);    // biCompression
    put_le(info + kInfoImageSizeOffset, image_size, kField32);             // biSizeImage
    put_le(info + kInfoXResolutionOffset, pixels_per_metre, kField32);     // biXPelsPerMeter
    put_le(info + kInfoYResolutionOffset, pixels_per_metre, kField32);     // biYPelsPerMeter
    put_le(info + kInfoColoursUsedOffset, 0, kField32);                    // biClrUsed
    put_le(info + kInfoImportantColoursOffset, 0, kField32);               // biClrImportant
}

void write_bmp_header(std::uint8_t* buffer, std::int32_t length, std::int32_t width,
                      std::int32_t height, std::int32_t bytes_per_pixel) {
    if (bytes_per_pixel != kBytesPerPixel) {
        print_frame_image_failure(kImageNotImplemented);
        return;
    }
    std::memset(buffer, 0, kBmpHeaderSize);
    std::memcpy(buffer + kBmpSignatureOffset, kSignature, sizeof kSignature);  // bfType
    put_le(buffer + kBmpFileLengthOffset, length, kField32);                   // bfSize
    put_le(buffer + kBmpReservedOffset, 0, kField32);                          // bfReserved1, 2
    put_le(buffer + kBmpPixelAreaOffsetOffset, kBmpHeaderSize, kField32);      // bfOffBits
    put_bmp_info_header(buffer + kBmpInfoHeaderOffset, width, height, length - kBmpHeaderSize,
                        kPixelsPerMetre);
}

void clear_pixels(std::uint8_t* buffer, std::int32_t length) {
    if (length > kBmpHeaderSize) {
        std::memset(buffer + kBmpHeaderSize, 0, static_cast<std::size_t>(length - kBmpHeaderSize));
    }
}

std::int32_t make_frame_image(FrameImage* image, std::int32_t width, std::int32_t height,
                              std::int32_t bytes_per_pixel) {
    image->buffer = nullptr;
    // The length always counts 3 bytes per pixel; bytes_per_pixel is judged
    // after the allocation. A size that does not fit the length field is
    // refused here, before anything is allocated; its length is 0.
    std::int64_t length = frame_image_length(width, height);
    image->length = length < 0 ? 0 : static_cast<std::int32_t>(length);
    if (length < 0) {
        return kImageTooLarge;
    }
    // calloc gives memory that is zero already: a large image comes as fresh
    // pages that nothing touches until a frame is read into them, so a small
    // file that declares huge frames costs no more than it reads.
    auto* buffer = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(length)));
    if (buffer == nullptr) {
        return kImageNoMemory;
    }
    if (bytes_per_pixel != kBytesPerPixel) {
        // An image with no header is no image, so it is not handed out.
        std::free(buffer);
        return kImageNotImplemented;
    }
    write_bmp_header(buffer, image->length, width, height, bytes_per_pixel);
    image->buffer = buffer;
    return kImageMade;
}

void print_frame_image_failure(std::int32_t result) {
    if (result == kImageTooLarge || result == kImageNoMemory) {
        std::puts(kMessageNoMemory);
    } else if (result == kImageNotImplemented) {
        std::puts(kMessageNotImplemented);
    }
}

int create_frame_image(std::uint8_t** buffer_out, std::int32_t* length_out, std::int32_t width,
                       std::int32_t height, std::int32_t bytes_per_pixel,
                       std::int32_t* residue_out) {
    *residue_out = compute_residue(width);
    FrameImage image{nullptr, 0};
    std::int32_t result = make_frame_image(&image, width, height, bytes_per_pixel);
    *buffer_out = image.buffer;
    *length_out = image.length;
    print_frame_image_failure(result);
    return result == kImageMade ? 0 : -1;
}

}  // namespace vidrask
