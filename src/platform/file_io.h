// The program's whole contact with the operating system's file interface.
//
// Every open, read, write, close and stat of the program goes through these
// few functions and those of folder_io.h. Descriptors are plain ints. No
// function here prints anything: the callers own the messages.
//
// Each system defines both headers' functions under vidrask::system_io
// (system_io.h) in two files of its own: file_io_posix.cpp and
// folder_io_posix.cpp, or file_io_win32.cpp and folder_io_win32.cpp (with
// their helper handles_win32.cpp). CMakeLists.txt builds the files of
// src/platform/ whose names end in the system's _posix or _win32. A port to
// another system writes that pair for it, under a name of its own; the
// forwarder file_io_direct.cpp and everything above it stay as they are.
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
/// descriptor, or -1. On POSIX the descriptor is non-blocking: a read of it
/// never waits, read_next_scattered and move_into_pipe wait by polling.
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
/// Such an input is read once, front to back, with read_next_scattered, and
/// where it is a pipe, frames of it may be moved into own pipes instead
/// (move_into_pipe). A pipe's buffer is enlarged on the way (Linux), so that
/// its writer can run ahead.
bool is_stream(int fd);

/// Reads the next bytes of a stream into the spans, in order: the first
/// span takes the first bytes, and so on. Goes on after short reads (normal
/// on a pipe) until all spans are full, the stream has ended (a read
/// returned 0), a read failed or an interruption of the run (interrupt.h)
/// ended a wait for more bytes. Returns the number of bytes read, or -1
/// when the first read already fails.
///
/// On a descriptor of open_for_reading no wait can begin after an
/// interruption has come, whenever it came; on Windows a read of a pipe is
/// cut short by the interruption.
std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count);

/// Reads up to `count` bytes that the stream `fd` (of open_for_reading)
/// holds now, never waiting for more: returns the bytes read, 0 when it
/// holds none yet or is at its end (the next read_next_scattered tells
/// which), or -1 when the read fails. On Windows a pipe's bytes; from any
/// other stream, 0.
std::int64_t read_ready(int fd, std::uint8_t* buffer, std::int64_t count);

/// What a thread does while one of its reads of a stream waits for the
/// stream's writer without end (read_next_scattered, move_into_pipe):
/// called every kStallLookMilliseconds of the wait; false ends the wait,
/// and the read fails as one cut short by an interruption does.
using StallLook = bool (*)(void* context);
inline constexpr std::int32_t kStallLookMilliseconds = 10;

/// Sets the calling thread's StallLook (nullptr: none, as a thread starts)
/// and its context. The look is not called again while it runs. On
/// Windows a read of a pipe that waits is cancelled for the look, which
/// then comes every kStallLookMilliseconds or a little more (the system's
/// clock ticks).
void set_stall_look(StallLook look, void* context);

/// A pipe of the program's own (Linux), that holds a frame's bytes between
/// the thread that takes them from a stream and the worker that writes
/// them, so that they are moved, not copied, out of the stream's pipe.
struct OwnPipe {
    int read_end;
    int write_end;
};

/// The most bytes a pipe is asked to hold, the input's or an own pipe: on
/// Linux, the most an unprivileged process gets.
inline constexpr std::int64_t kMostPipeBytes = 1 << 20;

/// What move_into_pipe returns when the pipe it moves into holds no more.
inline constexpr std::int64_t kPipeFull = -2;

/// Makes an own pipe that holds at least `capacity` bytes in whole pages
/// (at most kMostPipeBytes). False, with nothing left open, where no
/// such pipe can be had: no descriptors left, a size refused (a user's
/// pipe pages are limited), or a system without the moves below (every
/// system but Linux).
bool open_own_pipe(std::int64_t capacity, OwnPipe* pipe);

/// Moves up to `count` bytes of the stream `input` (a pipe; most files,
/// sockets and character devices move too) into the own pipe end `into`,
/// without copying them; waits while the input has nothing, never while
/// `into` is full. Returns the bytes moved (at least one), 0 at the end of
/// the input, kPipeFull when `into` takes nothing more, or -1 when the
/// move fails (also an input that the system cannot move, such as
/// /dev/null) or an interruption of the run (interrupt.h) ends the wait.
std::int64_t move_into_pipe(int input, int into, std::int64_t count);

/// Reads the next bytes of an own pipe into the spans, in order; never
/// waits, and a signal does not cut it short. Returns the bytes read,
/// fewer when the pipe held fewer, or -1 when it held none.
std::int64_t read_own_pipe(int read_end, const ByteSpan* spans, std::int32_t span_count);

/// Copies up to `count` bytes of the file `input`, from its `offset` on,
/// onto the end of what was written to `output`, through the own pipe
/// `through`, empty before and after: the input's pages go into the pipe
/// by reference, so that the bytes are copied once, into `output`
/// (Linux's splice). Returns the bytes that reached `output`: fewer where
/// the input ends, a move is refused (a file system without such moves) or
/// the write fails; the caller goes on from there with read_at and
/// write_all, which tell why. 0 on every system but Linux.
std::int64_t copy_through_pipe(int input, std::int64_t offset, int output, std::int64_t count,
                               const OwnPipe& through);

}  // namespace vidrask
