// The program's whole contact with the operating system's file interface.
//
// Every open, positioned read, write, close and stat of the program goes
// through these few functions, so that a port to another system replaces
// only file_io_posix.cpp. Descriptors are plain ints. No function here
// prints anything: the callers own the messages.
#pragma once

#include <cstdint>

namespace vidrask {

/// One piece of a scattered read: `size` bytes to be stored at `data`.
struct ByteSpan {
    std::uint8_t* data;
    std::int64_t size;
};

/// Opens an existing file for reading only, never creating anything. A
/// FIFO is waited for until a writer has opened it (POSIX); an interruption
/// of the run (interrupt.h) ends that wait, and the open fails. Returns the
/// descriptor, or -1.
int open_for_reading(const char* name);

/// Opens a file for writing only, creating it with permission bits 0600 or
/// truncating it. Returns the descriptor, or -1.
int create_for_writing(const char* name);

/// Closes a descriptor; the result is not reported.
void close_file(int fd);

/// Reads up to `count` bytes from the absolute `offset` into `buffer`,
/// going on after partial reads until `count` bytes, the end of the file or
/// an error. Returns the number of bytes read, or -1 when the first read
/// already fails (a directory, a pipe, an I/O error).
std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count);

/// Reads consecutive bytes from the absolute `offset` into the spans, in
/// order: the first span takes the first bytes, and so on. Same result as
/// read_at for the sum of the span sizes.
std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans,
                               std::int32_t span_count);

/// Writes `count` bytes, going on after partial writes. Returns the number
/// of bytes written; less than `count` means the write failed there.
std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count);

/// Reserves the space of a new file's first `length` bytes before they
/// are written, so that files written side by side each get one stretch of
/// the disk; the file's size stays as it is. Where the file system cannot
/// (or Windows), nothing happens; a failure is left to the write to find.
void reserve_space(int fd, std::int64_t length);

/// Returns the length of the file behind the descriptor as the offset of
/// its end, or -1.
std::int64_t file_end_offset(int fd);

/// Tells the system that the file will be read once from start to end.
void advise_sequential(int fd);

/// True when the input behind `fd` cannot be positioned: a pipe, a FIFO, a
/// socket or a character device (on Windows anything but a disk file).
/// Such an input is read once, front to back, with read_next. A pipe's
/// buffer is enlarged on the way (Linux), so that its writer can run ahead.
bool is_stream(int fd);

/// Reads the next `count` bytes of a stream into `buffer`, going on after
/// short reads (normal on a pipe) until all have come, the stream has ended
/// (a read returned 0) or a read failed. Returns the number of bytes read,
/// or -1 when the first read already fails.
std::int64_t read_next(int fd, std::uint8_t* buffer, std::int64_t count);

/// As read_next, into the spans in order: the first span takes the first
/// bytes, and so on.
std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count);

}  // namespace vidrask
