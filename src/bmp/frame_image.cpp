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

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vidrask {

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

}  // namespace vidrask
