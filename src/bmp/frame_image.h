// The frame image's parts that the program uses apart from bmp.h: the
// quiet half of create_frame_image, and the header of a 24-bit BMP file as
// frame_image.cpp writes it and bmp_reader.cpp reads it back (all values
// little-endian). Its information header is also the stream format of a
// video (avi_writer.cpp); offsets within it are in brackets.
//
//   offset  size field                     value written
//   0       2    signature                 "BM"
//   2       4    file length               length
//   6       4    reserved                  0
//   10      4    offset of the pixel area  54
//   --- the information header, 40 bytes ---
//   14 (0)  4    information header size   40
//   18 (4)  4    width                     low 16 bits of the width
//   22 (8)  4    height                    low 16 bits of the height (rows bottom first)
//   26 (12) 2    colour planes             1
//   28 (14) 2    bits per pixel            24
//   30 (16) 4    compression               0
//   34 (20) 4    pixel area size           length - 54
//   38 (24) 4    horizontal resolution     3780 pixels per metre
//   42 (28) 4    vertical resolution       3780 pixels per metre
//   46 (32) 4    colours used              0
//   50 (36) 4    important colours         0
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

namespace vidrask {

inline constexpr std::int32_t kBmpFileHeaderSize = 14;
inline constexpr std::int32_t kBmpInfoHeaderSize = 40;
static_assert(kBmpFileHeaderSize + kBmpInfoHeaderSize == kBmpHeaderSize);

inline constexpr std::int32_t kBmpSignatureOffset = 0;
inline constexpr std::int32_t kBmpFileLengthOffset = 2;
inline constexpr std::int32_t kBmpReservedOffset = 6;
inline constexpr std::int32_t kBmpPixelAreaOffsetOffset = 10;
inline constexpr std::int32_t kBmpInfoHeaderOffset = kBmpFileHeaderSize;

// Within the information header.
inline constexpr std::int32_t kInfoSizeOffset = 0;
inline constexpr std::int32_t kInfoWidthOffset = 4;
inline constexpr std::int32_t kInfoHeightOffset = 8;
inline constexpr std::int32_t kInfoPlanesOffset = 12;
inline constexpr std::int32_t kInfoBitCountOffset = 14;
inline constexpr std::int32_t kInfoCompressionOffset = 16;
inline constexpr std::int32_t kInfoImageSizeOffset = 20;
inline constexpr std::int32_t kInfoXResolutionOffset = 24;
inline constexpr std::int32_t kInfoYResolutionOffset = 28;
inline constexpr std::int32_t kInfoColoursUsedOffset = 32;
inline constexpr std::int32_t kInfoImportantColoursOffset = 36;

inline constexpr std::int32_t kBmpWidthOffset = kBmpInfoHeaderOffset + kInfoWidthOffset;
inline constexpr std::int32_t kBmpHeightOffset = kBmpInfoHeaderOffset + kInfoHeightOffset;

// The width and height fields are 4 bytes wide, but only their low 16 bits
// count: the sizes come from a video header that holds 16-bit values.
inline constexpr std::int32_t kBmpDimensionBytes = 2;

inline constexpr std::int32_t kBmpPlanes = 1;
/// The one pixel format of the program's images and videos.
inline constexpr std::int32_t kBmpBitCount = 24;
inline constexpr std::int32_t kBmpNoCompression = 0;

/// Writes the 40 bytes of an information header at `info`: width x height
/// pixels of 24 bits, uncompressed, `image_size` bytes of pixels,
/// `pixels_per_metre` both ways.
void put_bmp_info_header(std::uint8_t* info, std::int32_t width, std::int32_t height,
                         std::int32_t image_size, std::int32_t pixels_per_metre);

/// What building a frame image found.
enum FrameImageResult : std::int32_t {
    kImageMade = 0,
    kImageTooLarge = 1,        ///< its length does not fit 32 bits: refused before allocating
    kImageNoMemory = 2,        ///< the allocation failed
    kImageNotImplemented = 3,  ///< bytes per pixel other than 3
};

/// create_frame_image without its message: fills `image` (a null buffer
/// unless kImageMade; the length 0 when kImageTooLarge) and returns a
/// FrameImageResult.
std::int32_t make_frame_image(FrameImage* image, std::int32_t width, std::int32_t height,
                              std::int32_t bytes_per_pixel);

/// Prints the message of an image that was not made ("Chyba: nelze alokovat
/// pamet", "Chyba: neni implementovano"); nothing for kImageMade.
void print_frame_image_failure(std::int32_t result);

}  // namespace vidrask
