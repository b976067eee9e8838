// Where the readers of the frame source get their bytes: a file, read at
// offsets, or an input that cannot be positioned (pipe, FIFO, socket,
// character device), read once, front to back, under the offsets of a
// file (input_stream.cpp). A stream that is a pipe can also give a frame's
// bytes away without a copy, moved into own pipes (FramePipes), from which
// the frame's writer copies them (frame_pipes.cpp).
//
// Internal to the program (src/avi/ and src/driver/); not one of the
// installed headers.
#pragma once

#include <cstdint>

#include "platform/file_io.h"

namespace vidrask {

/// Bytes of the start of a stream that it keeps while its header is read,
/// so that the header reader can go back into the header region.
inline constexpr std::int64_t kStreamPrefixCapacity = 1 << 20;
/// Bytes a stream keeps behind the last one it gave: a walk that read a
/// whole list header may go back into it for a chunk of a few bytes.
inline constexpr std::int32_t kStreamLookBehind = 16;

/// A stream, read once, front to back. Offsets are counted from the
/// stream's first byte, so that the readers use the same offsets as for a
/// file. Plain data: start_input_stream fills it, release_input_stream
/// frees the prefix.
struct InputStream {
    int fd;
    std::int64_t consumed;        ///< bytes taken from the input: the offset of the next one
    std::uint8_t* prefix;         ///< bytes 0 to prefix_size - 1 (malloc), while kept
    std::int64_t prefix_size;
    std::int64_t prefix_capacity; ///< bytes allocated for `prefix`
    bool keep_prefix;             ///< bytes taken below kStreamPrefixCapacity go to `prefix`
    bool ended;                   ///< a read gave less than asked: nothing more comes
    bool interrupted;             ///< that read was cut short by an interruption of the run
    std::int32_t recent_size;     ///< valid bytes in `recent`
    std::uint8_t recent[kStreamLookBehind];  ///< the last bytes taken, ending at `consumed`
};

/// Starts reading the stream `fd`, keeping its prefix for the header.
void start_input_stream(int fd, InputStream* stream);

/// Frees the prefix; the descriptor stays open.
void release_input_stream(InputStream* stream);

/// Stops keeping the prefix of a stream, whose readers go back no further
/// than `from` from here on: the prefix no longer grows, and is freed
/// unless `from` lies behind the stream's position, where it may hold the
/// bytes from `from` on. From then on, bytes behind the position come only
/// from the prefix that stays and the last kStreamLookBehind bytes.
void forget_stream_prefix(InputStream* stream, std::int64_t from);

/// Reads the bytes at `offset` of a stream into the spans, with the result
/// of read_at_scattered for a file. Bytes behind the stream's position come
/// from its kept prefix or its last bytes; the bytes up to `offset` are read
/// past. Returns the bytes read, fewer at the end of the stream, or -1 when
/// bytes behind are no longer kept or the first read fails.
std::int64_t read_stream_scattered(InputStream* stream, std::int64_t offset,
                                   const ByteSpan* spans, std::int32_t span_count);

/// Takes up to `count` bytes at `offset`, the stream's position, that the
/// stream holds now (read_ready), never waiting for more: the bytes behind
/// a frame, which the next step of a walk may find taken. Returns the bytes
/// taken; 0 when it holds none yet, has ended, or `offset` is not its
/// position (a failure is left to the next read, which tells it).
std::int64_t read_stream_ready(InputStream* stream, std::int64_t offset, std::uint8_t* buffer,
                               std::int64_t count);

/// Most own pipes (file_io.h) that hold one frame, of 1 MiB each at most.
inline constexpr std::int32_t kMaxFramePipes = 8;

/// The own pipes that hold the stored bytes of one frame from `start` on,
/// in order: pipe 0 the first `held[0]` of them, and so on. Plain data.
struct FramePipes {
    std::int32_t count;                 ///< pipes made, 0 for none
    OwnPipe pipes[kMaxFramePipes];
    std::int64_t start;                 ///< the frame byte that pipe 0 begins with
    std::int64_t held[kMaxFramePipes];  ///< bytes in each pipe
    std::int32_t next_pipe;             ///< the first pipe that may still hold bytes
    std::int64_t next_byte;             ///< the frame byte that the next byte in them is
};

/// Moves the `count` bytes at `offset` of a stream, which is a pipe, into
/// `pipes` (empty), without copying them: into the first pipe, then, once a
/// pipe is full (a writer that leaves pages partly filled fills one with
/// fewer bytes), into the next. The bytes up to `offset` are read past. The
/// stream keeps none of the bytes moved. Returns the bytes moved: `count`,
/// fewer when the stream has ended (`ended` set, and `interrupted`, as by
/// a read) or the pipes are full; -1, with nothing taken, when `offset`
/// lies behind the stream's position, the stream has ended or still keeps
/// its prefix, or its bytes cannot be moved (move_into_pipe), so that they
/// are read instead.
std::int64_t move_stream_into_pipes(InputStream* stream, std::int64_t offset, std::int64_t count,
                                    FramePipes* pipes);

/// The file `fd`, by positioned reads, or, when `stream` is set, that
/// stream (whose descriptor `fd` then is), read once.
struct ByteSource {
    int fd;
    InputStream* stream;
};

inline ByteSource file_source(int fd) {
    return ByteSource{fd, nullptr};
}

inline ByteSource stream_source(InputStream* stream) {
    return ByteSource{stream->fd, stream};
}

/// The end of a source whose end is known only once it is reached: a
/// stream's. Ends computed against it stay far from overflow.
inline constexpr std::int64_t kUnknownEnd = INT64_C(1) << 62;

/// read_at, for either kind of source.
std::int64_t source_read(const ByteSource& source, std::int64_t offset, std::uint8_t* buffer,
                         std::int64_t count);

/// read_at_scattered, for either kind of source.
std::int64_t source_read_scattered(const ByteSource& source, std::int64_t offset,
                                   const ByteSpan* spans, std::int32_t span_count);

/// The file's end offset (-1 when it has none), or kUnknownEnd for a stream.
std::int64_t source_end(const ByteSource& source);

/// True when a read of the source came back short because an interruption
/// of the run cut it short: no fault of the input. Never for a file.
inline bool source_interrupted(const ByteSource& source) {
    return source.stream != nullptr && source.stream->interrupted;
}

}  // namespace vidrask
