// BMP images: the in-memory image of one 24-bit BMP file, writing it as a
// file, and reading BMP files of the 24-bit and the 8-bit layout.
//
// Integers are signed 32-bit; buffers handed to a caller are malloc'ed and
// the caller's to free. Every function that fails prints its own message on
// standard output and returns a negative value (-1); the BmpStoreResult
// functions, made for callers that print in an order of their own, are the
// exception.
#pragma once

#include <cstdint>

namespace vidrask {

/// Bytes of the 14-byte file header and the 40-byte information header.
inline constexpr std::int32_t kBmpHeaderSize = 54;
/// Bytes of one pixel of a 24-bit image, blue, green, red.
inline constexpr std::int32_t kBytesPerPixel = 3;
/// Header of the 8-bit layout: the 54 bytes and a table of 256 colours.
inline constexpr std::int32_t kBmp8HeaderSize = 1078;

/// One complete 24-bit BMP file in memory: header, then the pixel rows.
struct FrameImage {
    std::uint8_t* buffer;
    std::int32_t length;
};

/// |width| mod 4: the bytes that pad a 24-bit row to a multiple of 4.
std::int32_t compute_residue(std::int32_t width);

/// The frame size: rows of 3 x width bytes padded to a multiple of 4,
/// times height, the pixel bytes of one 24-bit frame in a video and in its
/// BMP file. -1 for a negative size or one beyond 2147483647 bytes.
std::int64_t compute_frame_size(std::int32_t width, std::int32_t height);

/// Bytes of the 2- and 4-byte fields of the formats, as put_le counts them.
inline constexpr std::int32_t kField16 = 2;
inline constexpr std::int32_t kField32 = 4;

/// Stores `count` bytes of `value`, least significant first; after each byte
/// the value is divided by 256 (signed, truncating). A count of 0 or less
/// stores nothing.
void put_le(std::uint8_t* buffer, std::int32_t value, std::int32_t count);

/// Assembles an unsigned little-endian value from `count` bytes (1 to 4).
std::uint32_t get_le(const std::uint8_t* buffer, std::int32_t count);

/// The 2-byte and the 4-byte field at `buffer`, unsigned.
inline std::uint32_t get_le16(const std::uint8_t* buffer) {
    return get_le(buffer, kField16);
}
inline std::uint32_t get_le32(const std::uint8_t* buffer) {
    return get_le(buffer, kField32);
}

/// Fills bytes 0 to 53 with the header of a 24-bit BMP file of `length`
/// bytes. A `bytes_per_pixel` other than 3 prints "Chyba: neni
/// implementovano" and leaves the buffer untouched.
void write_bmp_header(std::uint8_t* buffer, std::int32_t length, std::int32_t width,
                      std::int32_t height, std::int32_t bytes_per_pixel);

/// Sets bytes 54 to length - 1 to zero; the header is never touched.
void clear_pixels(std::uint8_t* buffer, std::int32_t length);

/// Length of a frame image of width x height pixels (54 bytes and the frame
/// size), or -1 when it cannot be held in a signed 32-bit length (or a size
/// is negative): the images create_frame_image refuses.
std::int64_t frame_image_length(std::int32_t width, std::int32_t height);

/// Builds a frame image of width x height pixels: header written, pixels
/// zero. Writes the buffer, its length and the residue through the outputs.
/// Returns 0, or -1 after "Chyba: nelze alokovat pamet" (also for sizes
/// beyond 2147483647 bytes, refused before allocating), with a null buffer.
/// The buffer is the caller's to free.
int create_frame_image(std::uint8_t** buffer_out, std::int32_t* length_out, std::int32_t width,
                       std::int32_t height, std::int32_t bytes_per_pixel,
                       std::int32_t* residue_out);

/// Writes the `length` bytes of `buffer` as the file `name` (created with
/// 0600 or truncated). Returns 0, or -1 after "Chyba: soubor nelze otevrit"
/// or "Chyba: nelze zapsat data".
int write_bmp_file(const char* name, const std::uint8_t* buffer, std::int32_t length);

/// What storing a frame image as a file found. The three functions below
/// print nothing; print_bmp_store_failure prints the message that
/// write_bmp_file prints for the same result.
enum BmpStoreResult : std::int32_t {
    kBmpStored = 0,
    kBmpCannotOpen = 1,   ///< "Chyba: soubor nelze otevrit"
    kBmpCannotWrite = 2,  ///< "Chyba: nelze zapsat data"
};

/// Writes the `length` bytes of `buffer` to the open `fd` (which stays
/// open). Returns kBmpStored, or kBmpCannotWrite when not all of them were
/// written; what was written stays.
std::int32_t write_bmp_to(int fd, const std::uint8_t* buffer, std::int32_t length);

/// write_bmp_file without its message: returns a BmpStoreResult.
std::int32_t store_bmp_file(const char* name, const std::uint8_t* buffer, std::int32_t length);

/// Prints the message of a failed store; nothing for kBmpStored.
void print_bmp_store_failure(std::int32_t result);

/// Byte offset of pixel x of row y in a 24-bit file image; -1 after
/// "Chyba: neni implementovano" for another `bytes_per_pixel`.
std::int32_t bmp_pixel_offset(std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t bytes_per_pixel, std::int32_t residue);

/// Reads the 54-byte header of the open file and judges its layout by the
/// declared size, width and height. Returns 0, or -1.
int read_bmp_header(int fd, std::int32_t* declared_size, std::int32_t* width,
                    std::int32_t* height, std::int32_t* bytes_per_pixel, std::int32_t* residue);

/// Prints the attribute listing of a BMP file.
void print_bmp_attributes(std::int32_t declared_size, std::int32_t width, std::int32_t height,
                          std::int32_t bytes_per_pixel, std::int32_t residue);

/// Loads the whole open file into a new buffer of `declared_size` bytes,
/// written through `buffer_out` (the caller's to free, also after a
/// failure). Returns 0, or -1.
int load_bmp_data(int fd, std::uint8_t** buffer_out, std::int32_t declared_size,
                  std::int32_t bytes_per_pixel);

/// Opens the named file, reads its header and loads it. Returns 0, or -1.
int open_and_load_bmp(const char* name, std::uint8_t** buffer_out, std::int32_t* declared_size,
                      std::int32_t* width, std::int32_t* height, std::int32_t* bytes_per_pixel,
                      std::int32_t* residue);

/// Opens the named file and reads its header only. Returns 0, or -1.
int open_and_read_bmp_header(const char* name, std::int32_t* declared_size, std::int32_t* width,
                             std::int32_t* height, std::int32_t* bytes_per_pixel,
                             std::int32_t* residue);

}  // namespace vidrask
