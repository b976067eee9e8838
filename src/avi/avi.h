// AVI files: reading the header of an uncompressed 24-bit AVI file, reading
// its frames by arithmetic, building an uncompressed AVI file image, and
// storing arrays of numbers as raw files. (The program finds its frames
// through the frame source of frame_source.h, which is not installed.)
//
// Integers are signed 32-bit; file offsets fit in 31 bits. Every function
// that fails prints its own message on standard output and returns a
// negative value (as a rule -1).
#pragma once

#include <cstdint>

namespace vidrask {

/// What the extraction needs to know of a video.
struct AviInfo {
    std::int32_t width;              ///< pixels, 0 to 65535
    std::int32_t height;             ///< pixels, 0 to 65535
    std::int32_t frame_count;        ///< see read_avi_header
    std::int32_t frames_per_second;  ///< rounded from the period; 0 for a period of 0
    std::int32_t movi_position;      ///< offset of the size field of the "movi" list
    bool top_down;                   ///< frames stored top row first
};

/// Reads the header of the open file into `info`. The frame count is the
/// OpenDML total ("dmlh"), else the 4 bytes at 48, else the number of frame
/// chunks in the file. Returns 0, or a negative value after its message (a
/// negative chunk step has none).
int read_avi_header(int fd, AviInfo* info);

/// Prints the four-line listing of the video's properties.
void print_avi_attributes(std::int32_t width, std::int32_t height, std::int32_t frame_count,
                          std::int32_t frames_per_second);

/// 1 when the handler code at `code` (byte 112 of the header) is accepted.
int is_supported_handler(const std::uint8_t* code);

/// Distance from the chunk size field at `position` to the next one, as a
/// signed 32-bit value, or -1 after "Chyba: nelze nacist data".
std::int32_t chunk_step(int fd, std::int32_t position);

/// Checks the tag of the chunk whose size field is at `position`; sets
/// `found` when it is the "movi" list. Returns 0, or -1 after its message.
int check_chunk_tag(int fd, std::int32_t position, bool* found);

/// Exact file offset of the pixel data of frame `index`.
std::int64_t frame_position(std::int32_t movi_position, std::int32_t index,
                            std::int32_t frame_size);

/// Reads the pixel data of frame `index` into bytes 54 to length - 1 of
/// the buffer. Returns the bytes read, or -1 after "Chyba: nelze nacist
/// snimek #N".
std::int32_t read_frame(int fd, std::int32_t movi_position, std::uint8_t* buffer,
                        std::int32_t length, std::int32_t index);

/// Builds the image of an uncompressed AVI file with black frames. Writes
/// the buffer (the caller's to free), its length, the residue, the frame
/// size, the index mark, the image total and the offset of the frame list.
/// Returns 0, or -1 after its message.
int create_avi_image(std::uint8_t** buffer_out, std::int32_t* length_out, std::int32_t width,
                     std::int32_t height, std::int32_t* residue_out, std::int32_t frame_count,
                     std::int32_t frames_per_second, std::int32_t* frame_size_out,
                     std::int32_t* index_mark_out, std::int32_t* image_total_out,
                     std::int32_t* movi_offset_out);

/// Writes every header, chunk header and index entry of the image into a
/// buffer of `length` bytes. Returns 0, or -1 after "Chyba: spatne
/// argumenty" for a rate of 0 or less.
int build_avi_image(std::uint8_t* buffer, std::int32_t length, std::int32_t width,
                    std::int32_t height, std::int32_t frame_count,
                    std::int32_t frames_per_second, std::int32_t frame_size,
                    std::int32_t index_mark, std::int32_t image_total);

/// Sets the pixel data of every frame chunk to zero.
void clear_avi_frames(std::uint8_t* buffer, std::int32_t frame_count, std::int32_t frame_size);

/// Raw number array files: `count` records, each value as its bytes in
/// memory. Return 0, or -1 after "Chyba: soubor nelze otevrit" or "Chyba:
/// nelze zapisovat do vystupniho souboru".
int write_values_8(const char* name, const double* values, std::int32_t count);
int write_pairs_8(const char* name, const double* first, const double* second,
                  std::int32_t count);
int write_triples_8(const char* name, const double* first, const double* second,
                    const double* third, std::int32_t count);
int write_values_4(const char* name, const std::int32_t* values, std::int32_t count);
int write_values_4(const char* name, const float* values, std::int32_t count);

}  // namespace vidrask
