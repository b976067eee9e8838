// Inputs that cannot be positioned (pipes, FIFOs, sockets, character
// devices), read once, front to back, under the offsets of a file, and the
// sources that are either such a stream or a file (input_stream.h).
//
// The readers of this folder ask for bytes at offsets, as they do of a
// file. A stream gives each byte once, so it keeps what they go back to:
//
//   bytes                          kept in         why
//   0 up to kStreamPrefixCapacity  `prefix`        the header reader goes back
//   (while the header is read)                     to the header list
//   the last kStreamLookBehind     `recent`        a walk reads 12 bytes of a
//                                                  header whose chunk may be
//                                                  shorter than 4 bytes
//
// Bytes ahead of the stream's position are read past (read and dropped),
// so a walk that steps over a chunk reads it without keeping it. Every
// other byte goes straight from the input to where the caller wants it.
#include "avi/input_stream.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "platform/file_io.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

// Bytes read past in one piece, into a buffer on the stack.
constexpr std::int64_t kSkipPiece = 64 * 1024;
// The first allocation of the prefix; it doubles up to its capacity.
constexpr std::int64_t kFirstPrefixSize = 4096;


/// Copies `count` bytes from byte `start` of the spans, taken as one run of
/// bytes, to `target`.
void gather_from_spans(const ByteSpan* spans, std::int32_t span_count, std::int64_t start,
                       std::int64_t count, std::uint8_t* target) {
    for (std::int32_t s = 0; s < span_count && count > 0; ++s) {
        if (start >= spans[s].size) {
            start -= spans[s].size;
            continue;
        }
        std::int64_t piece = std::min<std::int64_t>(spans[s].size - start, count);
        std::memcpy(target, spans[s].data + start, static_cast<std::size_t>(piece));
        target += piece;
        count -= piece;
        start = 0;
    }
}

/// Copies `count` bytes from `source` to byte `start` of the spans.
void scatter_into_spans(const ByteSpan* spans, std::int32_t span_count, std::int64_t start,
                        const std::uint8_t* source, std::int64_t count) {
    for (std::int32_t s = 0; s < span_count && count > 0; ++s) {
        if (start >= spans[s].size) {
            start -= spans[s].size;
            continue;
        }
        std::int64_t piece = std::min<std::int64_t>(spans[s].size - start, count);
        std::memcpy(spans[s].data + start, source, static_cast<std::size_t>(piece));
        source += piece;
        count -= piece;
        start = 0;
    }
}

/// Frees the prefix; no byte goes to it any more.
void free_prefix(InputStream* stream) {
    std::free(stream->prefix);
    stream->prefix = nullptr;
    stream->prefix_size = 0;
    stream->prefix_capacity = 0;
    stream->keep_prefix = false;
}

/// Adds the `got` bytes just taken into the spans to the prefix, as far as
/// it keeps them. When the prefix cannot grow, it is dropped.
void keep_in_prefix(InputStream* stream, const ByteSpan* spans, std::int32_t span_count,
                    std::int64_t got) {
    std::int64_t start = stream->consumed;
    std::int64_t kept = std::min<std::int64_t>(start + got, kStreamPrefixCapacity) - start;
    if (!stream->keep_prefix || kept <= 0) {
        return;
    }
    if (start + kept > stream->prefix_capacity) {
        std::int64_t capacity = stream->prefix_capacity > 0 ? stream->prefix_capacity
                                                            : kFirstPrefixSize;
        while (capacity < start + kept) {
            capacity *= 2;
        }
        capacity = std::min<std::int64_t>(capacity, kStreamPrefixCapacity);
        auto* grown = static_cast<std::uint8_t*>(
            std::realloc(stream->prefix, static_cast<std::size_t>(capacity)));
        if (grown == nullptr) {
            // Without the prefix the header reader finds nothing to go
            // back to and fails as on a cut file.
            free_prefix(stream);
            return;
        }
        stream->prefix = grown;
        stream->prefix_capacity = capacity;
    }
    gather_from_spans(spans, span_count, 0, kept, stream->prefix + start);
    stream->prefix_size = start + kept;
}

/// Keeps the last kStreamLookBehind bytes taken, the `got` new ones last.
void keep_recent(InputStream* stream, const ByteSpan* spans, std::int32_t span_count,
                 std::int64_t got) {
    if (got >= kStreamLookBehind) {
        gather_from_spans(spans, span_count, got - kStreamLookBehind, kStreamLookBehind,
                          stream->recent);
        stream->recent_size = kStreamLookBehind;
        return;
    }
    std::int32_t fresh = static_cast<std::int32_t>(got);
    std::int32_t old = stream->recent_size + fresh > kStreamLookBehind
                           ? kStreamLookBehind - fresh
                           : stream->recent_size;
    std::memmove(stream->recent, stream->recent + stream->recent_size - old,
                 static_cast<std::size_t>(old));
    gather_from_spans(spans, span_count, 0, fresh, stream->recent + old);
    stream->recent_size = old + fresh;
}

/// Marks the stream ended after a read or move that came back short. Such a
/// call returns early on an interruption (the handler has set the flag by
/// then), which is no end of the stream: its readers then report no
/// failure.
void end_stream(InputStream* stream) {
    stream->ended = true;
    stream->interrupted = interruption() != 0;
}

/// Takes the next bytes of the input into the spans. Returns the bytes
/// taken, fewer once the stream has ended, or -1 when the first read fails.
std::int64_t take(InputStream* stream, const ByteSpan* spans, std::int32_t span_count) {
    std::int64_t wanted = 0;
    for (std::int32_t s = 0; s < span_count; ++s) {
        wanted += spans[s].size;
    }
    if (stream->ended || wanted == 0) {
        return 0;
    }
    std::int64_t got = read_next_scattered(stream->fd, spans, span_count);
    if (got < wanted) {
        end_stream(stream);
    }
    if (got <= 0) {
        return got;
    }
    keep_in_prefix(stream, spans, span_count, got);
    keep_recent(stream, spans, span_count, got);
    stream->consumed += got;
    return got;
}

/// Reads past the bytes up to `offset`. False when the stream ends first.
bool skip_to(InputStream* stream, std::int64_t offset) {
    std::uint8_t dropped[kSkipPiece];
    while (stream->consumed < offset) {
        ByteSpan piece{dropped, std::min<std::int64_t>(kSkipPiece, offset - stream->consumed)};
        if (take(stream, &piece, 1) < piece.size) {
            return false;
        }
    }
    return true;
}

/// Copies the `count` bytes at `offset`, all behind the stream's position,
/// from what the stream kept. False when some of them are no longer kept.
bool copy_kept(const InputStream* stream, std::int64_t offset, std::int64_t count,
               const ByteSpan* spans, std::int32_t span_count) {
    std::int64_t done = 0;
    if (offset < stream->prefix_size) {
        std::int64_t piece = std::min<std::int64_t>(stream->prefix_size - offset, count);
        scatter_into_spans(spans, span_count, 0, stream->prefix + offset, piece);
        done = piece;
    }
    if (done == count) {
        return true;
    }
    std::int64_t recent_start = stream->consumed - stream->recent_size;
    if (offset + done < recent_start) {
        return false;
    }
    scatter_into_spans(spans, span_count, done,
                       stream->recent + (offset + done - recent_start), count - done);
    return true;
}

/// Takes bytes into the spans from byte `start` of them on.
std::int64_t take_from(InputStream* stream, const ByteSpan* spans, std::int32_t span_count,
                       std::int64_t start) {
    std::int32_t s = 0;
    while (s < span_count && start >= spans[s].size) {
        start -= spans[s].size;
        ++s;
    }
    if (s == span_count) {
        return 0;
    }
    ByteSpan head{spans[s].data + start, spans[s].size - start};
    std::int64_t got = take(stream, &head, 1);
    if (got < head.size || s + 1 == span_count) {
        return got;
    }
    std::int64_t rest = take(stream, spans + s + 1, span_count - s - 1);
    return rest < 0 ? got : got + rest;
}

}  // namespace

void start_input_stream(int fd, InputStream* stream) {
    std::memset(stream, 0, sizeof *stream);
    stream->fd = fd;
    stream->keep_prefix = true;
}

void release_input_stream(InputStream* stream) {
    free_prefix(stream);
}

void forget_stream_prefix(InputStream* stream, std::int64_t from) {
    stream->keep_prefix = false;
    if (from >= stream->consumed) {
        free_prefix(stream);
    }
}

std::int64_t read_stream_scattered(InputStream* stream, std::int64_t offset,
                                   const ByteSpan* spans, std::int32_t span_count) {
    std::int64_t total = 0;
    for (std::int32_t s = 0; s < span_count; ++s) {
        if (spans[s].size < 0) {
            return -1;
        }
        total += spans[s].size;
    }
    if (offset < 0) {
        return -1;
    }
    std::int64_t behind = offset < stream->consumed ? std::min<std::int64_t>(stream->consumed - offset, total) : 0;
    if (behind > 0 && !copy_kept(stream, offset, behind, spans, span_count)) {
        return -1;  // the stream cannot give these bytes again
    }
    if (behind == total) {
        return total;
    }
    if (!skip_to(stream, offset + behind)) {
        return behind;
    }
    std::int64_t got = take_from(stream, spans, span_count, behind);
    if (got < 0) {
        return behind > 0 ? behind : -1;
    }
    return behind + got;
}

std::int64_t read_stream_ready(InputStream* stream, std::int64_t offset, std::uint8_t* buffer,
                               std::int64_t count) {
    if (offset != stream->consumed || stream->ended) {
        return 0;
    }
    std::int64_t got = read_ready(stream->fd, buffer, count);
    if (got <= 0) {
        return 0;  // a failure or the end: the next read tells it
    }
    ByteSpan taken{buffer, got};
    keep_in_prefix(stream, &taken, 1, got);
    keep_recent(stream, &taken, 1, got);
    stream->consumed += got;
    return got;
}

std::int64_t move_stream_into_pipes(InputStream* stream, std::int64_t offset, std::int64_t count,
                                    FramePipes* pipes) {
    // Bytes moved would leave a hole in a prefix that still grows.
    if (offset < stream->consumed || stream->ended || stream->keep_prefix) {
        return -1;
    }
    if (!skip_to(stream, offset)) {
        return 0;
    }
    std::int64_t moved = 0;
    std::int32_t into = 0;
    while (moved < count && into < pipes->count) {
        std::int64_t got = move_into_pipe(stream->fd, pipes->pipes[into].write_end, count - moved);
        if (got > 0) {
            pipes->held[into] += got;
            moved += got;
        } else if (got == kPipeFull) {
            ++into;
        } else if (got < 0 && moved == 0 && interruption() == 0) {
            return -1;  // a stream whose bytes cannot be moved: they are still there
        } else {
            end_stream(stream);  // as after a read that comes back short
            break;
        }
    }
    stream->consumed += moved;
    if (moved > 0) {
        stream->recent_size = 0;  // the walk reads on from the end of the frame
    }
    return moved;
}

std::int64_t source_read(const ByteSource& source, std::int64_t offset, std::uint8_t* buffer,
                         std::int64_t count) {
    if (source.stream == nullptr) {
        return read_at(source.fd, offset, buffer, count);
    }
    ByteSpan span{buffer, count};
    return read_stream_scattered(source.stream, offset, &span, 1);
}

std::int64_t source_read_scattered(const ByteSource& source, std::int64_t offset,
                                   const ByteSpan* spans, std::int32_t span_count) {
    if (source.stream == nullptr) {
        return read_at_scattered(source.fd, offset, spans, span_count);
    }
    return read_stream_scattered(source.stream, offset, spans, span_count);
}

std::int64_t source_end(const ByteSource& source) {
    return source.stream == nullptr ? file_end_offset(source.fd) : kUnknownEnd;
}

}  // namespace vidrask
