// Frames of a stream held in own pipes (see frame_source.h).
#include <algorithm>
#include <cstdint>

#include "avi/frame_source.h"
#include "avi/input_stream.h"
#include "platform/file_io.h"

namespace vidrask {

namespace {

/// The pipe size for frames of `frame_size` bytes: the smallest power of
/// two pages that holds the frame, up to kMostPipeBytes (a 1920 x 1080
/// frame then takes six pipes).
std::int64_t pipe_bytes_for(std::int64_t frame_size) {
    constexpr std::int64_t kPageBytes = 4096;
    std::int64_t bytes = kPageBytes;
    while (bytes < frame_size && bytes < kMostPipeBytes) {
        bytes *= 2;
    }
    return bytes;
}

/// The frame's shape, as the frame reader takes it.
struct FrameShape {
    std::int32_t length;
    std::int32_t height;
    bool top_down;
};

/// Reads the stored bytes `from` to `to` - 1 of the frame into their places
/// in `image`, `read_spans(spans, count)` reading the next bytes into the
/// spans and returning how many it read.
template <typename ReadSpans>
bool read_into_places(const FrameShape& shape, std::uint8_t* image, std::int64_t from,
                      std::int64_t to, ReadSpans read_spans) {
    ByteSpan spans[kMostSpansPerRead];
    while (from < to) {
        std::int64_t covered = 0;
        std::int32_t used = frame_byte_spans(image, shape.length, shape.height, shape.top_down,
                                             from, to - from, spans, kMostSpansPerRead,
                                             &covered);
        if (read_spans(spans, used, from) != covered) {
            return false;
        }
        from += covered;
    }
    return true;
}

/// Reads the stored bytes `from` to `to` - 1 of the frame at `offset` of
/// the stream into their places in `image`.
bool read_stream_into_image(const FrameShape& shape, InputStream* stream, std::int64_t offset,
                            std::int64_t from, std::int64_t to, std::uint8_t* image) {
    auto read_spans = [stream, offset](const ByteSpan* spans, std::int32_t used,
                                       std::int64_t at) {
        return read_stream_scattered(stream, offset + at, spans, used);
    };
    return read_into_places(shape, image, from, to, read_spans);
}

}  // namespace

bool open_frame_pipes(std::int32_t length, FramePipes* pipes) {
    std::int64_t frame_size = frame_size_of(length);
    std::int64_t each = pipe_bytes_for(frame_size);
    std::int64_t wanted = (frame_size + each - 1) / each;
    pipes->count = 0;
    pipes->start = 0;
    pipes->next_pipe = 0;
    pipes->next_byte = 0;
    if (frame_size <= 0 || wanted > kMaxFramePipes) {
        return false;
    }
    for (; pipes->count < wanted; ++pipes->count) {
        pipes->held[pipes->count] = 0;
        if (!open_own_pipe(each, &pipes->pipes[pipes->count])) {
            close_frame_pipes(pipes);
            return false;
        }
    }
    return true;
}

void close_frame_pipes(FramePipes* pipes) {
    for (std::int32_t i = 0; i < pipes->count; ++i) {
        close_file(pipes->pipes[i].read_end);
        close_file(pipes->pipes[i].write_end);
    }
    pipes->count = 0;
}

PixelRead take_frame_into_pipes(FrameWalk* walk, const FrameLocation& location,
                                FramePipes* pipes, std::uint8_t* image, std::int32_t length,
                                std::int32_t height, bool top_down) {
    const FrameShape shape{length, height, top_down};
    InputStream* stream = walk->source.stream;
    std::int64_t frame_size = frame_size_of(length);
    walk->ahead.position = -1;  // nothing rides behind a frame that is moved
    std::int64_t behind = stream->consumed - location.offset;
    behind = std::clamp<std::int64_t>(behind, 0, frame_size);
    pipes->start = behind;
    pipes->next_pipe = 0;
    pipes->next_byte = behind;
    if (!read_stream_into_image(shape, stream, location.offset, 0, behind, image)) {
        return pixels_missing(walk);
    }
    std::int64_t moved = 0;
    if (behind < frame_size) {
        moved = move_stream_into_pipes(stream, location.offset + behind, frame_size - behind,
                                       pipes);
        moved = std::max<std::int64_t>(moved, 0);  // -1: then read
    }
    std::int64_t done = behind + moved;
    if (done < frame_size &&
        (stream->ended ||
         !read_stream_into_image(shape, stream, location.offset, done, frame_size, image))) {
        return pixels_missing(walk);
    }
    return kPixelsRead;
}

bool empty_pipes_into_image(FramePipes* pipes, std::uint8_t* image, std::int32_t length,
                            std::int32_t height, bool top_down) {
    const FrameShape shape{length, height, top_down};
    for (; pipes->next_pipe < pipes->count; ++pipes->next_pipe) {
        std::int32_t next = pipes->next_pipe;
        int read_end = pipes->pipes[next].read_end;
        auto read_spans = [read_end](const ByteSpan* spans, std::int32_t used, std::int64_t) {
            return read_own_pipe(read_end, spans, used);
        };
        std::int64_t taken = pipes->held[next];
        if (!read_into_places(shape, image, pipes->next_byte, pipes->next_byte + taken,
                              read_spans)) {
            return false;
        }
        pipes->held[next] = 0;
        pipes->next_byte += taken;
    }
    return true;
}

}  // namespace vidrask
