// Stores one frame image as a BMP file: the buffer already holds the whole
// file, header and pixel area, so it is written in one piece, byte for byte.
//
// The work and the message are apart: store_bmp_file and write_bmp_to print
// nothing and say which failure happened, so that a caller writing several
// files at once can print the messages in its own order; write_bmp_file
// prints at once.
#include "bmp/bmp.h"

#include <cstdio>

#include "platform/file_io.h"

namespace vidrask {

namespace {

constexpr char kMessageCannotOpen[] = "Chyba: soubor nelze otevrit";
constexpr char kMessageCannotWrite[] = "Chyba: nelze zapsat data";

}  // namespace

std::int32_t write_bmp_to(int fd, const std::uint8_t* buffer, std::int32_t length) {
    // A short count is a full disk or an I/O error; the partial file stays.
    return write_all(fd, buffer, length) == length ? kBmpStored : kBmpCannotWrite;
}

std::int32_t store_bmp_file(const char* name, const std::uint8_t* buffer, std::int32_t length) {
    int fd = create_for_writing(name);
    if (fd < 0) {
        return kBmpCannotOpen;
    }
    std::int32_t result = write_bmp_to(fd, buffer, length);
    close_file(fd);
    return result;
}

void print_bmp_store_failure(std::int32_t result) {
    if (result == kBmpCannotOpen) {
        std::puts(kMessageCannotOpen);
    } else if (result == kBmpCannotWrite) {
        std::puts(kMessageCannotWrite);
    }
}

int write_bmp_file(const char* name, const std::uint8_t* buffer, std::int32_t length) {
    std::int32_t result = store_bmp_file(name, buffer, length);
    print_bmp_store_failure(result);
    return result == kBmpStored ? 0 : -1;
}

}  // namespace vidrask
