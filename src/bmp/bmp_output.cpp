// Stores one frame image as a BMP file: the buffer already holds the whole
// file, header and pixel area, so it is written in one piece, byte for byte.
#include "bmp/bmp.h"

#include <cstdio>

#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr char kMessageCannotOpen[] = "Chyba: soubor nelze otevrit";
constexpr char kMessageCannotWrite[] = "Chyba: nelze zapsat data";

}  // namespace

int write_bmp_file(const char* name, const std::uint8_t* buffer, std::int32_t length) {
    int fd = create_for_writing(name);
    if (fd < 0) {
        std::puts(kMessageCannotOpen);
        return -1;
    }
    int result = 0;
    // A short count is a full disk or an I/O error; the partial file stays.
    if (write_all(fd, buffer, length) != length) {
        std::puts(kMessageCannotWrite);
        result = -1;
    }
    close_file(fd);
    return result;
}

}  // namespace vidrask
