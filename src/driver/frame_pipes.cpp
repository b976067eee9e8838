// Frames of a stream held in own pipes (frame_pipes.h).
#include "driver/frame_pipes.h"

#include "platform/file_io.h"

namespace vidrask {

namespace {

// Spans handed to one read: rows of a frame stored top row first.
constexpr std::int32_t kSpansPerRead = 1024;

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

/// Reads the stored bytes `from` to `to` - 1 of the frame into their places
/// in `image`, `read_spans(spans, count, from)` reading the next bytes into
/// the spans and returning how many it read.
template <typename ReadSpans>
bool read_into_places(const Run& run, std::uint8_t* image, std::int64_t from, std::int64_t to,
                      ReadSpans read_spans) {
    ByteSpan spans[kSpansPerRead];
    while (from < to) {
        std::int64_t covered = 0;
        std::int32_t used = frame_byte_spans(image, run.image.length, run.info.height,
                                             run.info.top_down, from, to - from, spans,
                                             kSpansPerRead, &covered);
        if (read_spans(spans, used, from) != covered) {
            return false;
        }
        from += covered;
    }
    return true;
}

/// Reads the stored bytes `from` to `to` - 1 of the frame at `offset` of
/// the stream into their places in `image`.
bool read_stream_into_image(const Run& run, InputStream* stream, std::int64_t offset,
                            std::int64_t from, std::int64_t to, std::uint8_t* image) {
    auto read_spans = [stream, offset](const ByteSpan* spans, std::int32_t used,
                                       std::int64_t at) {
        return read_stream_scattered(stream, offset + at, spans, used);
    };
    return read_into_places(run, image, from, to, read_spans);
}

/// What take_frame_into_pipes tells of the pipes that are whole.
struct Readiness {
    FrameBytesReady ready;
    void* context;
    std::int64_t start;
};

void tell_pipes_filled(void* context, std::int32_t, std::int64_t moved) {
    auto* readiness = static_cast<Readiness*>(context);
    readiness->ready(readiness->context, readiness->start + moved);
}

}  // namespace

bool open_frame_pipes(std::int32_t length, FramePipes* pipes) {
    std::int64_t frame_size = length - kBmpHeaderSize;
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

PixelRead take_frame_into_pipes(const Run& run, const FrameLocation& location,
                                FramePipes* pipes, std::uint8_t* image, FrameWalk* walk,
                                FrameBytesReady ready, void* context) {
    InputStream* stream = walk->source.stream;
    std::int64_t frame_size = run.image.length - kBmpHeaderSize;
    walk->ahead.position = -1;  // nothing rides behind a frame that is moved
    std::int64_t behind = stream->consumed - location.offset;
    behind = behind < 0 ? 0 : (behind > frame_size ? frame_size : behind);
    pipes->start = behind;
    pipes->next_pipe = 0;
    pipes->next_byte = behind;
    if (!read_stream_into_image(run, stream, location.offset, 0, behind, image)) {
        return pixels_missing(walk);
    }
    std::int64_t moved = 0;
    if (behind < frame_size) {
        Readiness readiness{ready, context, behind};
        moved = move_stream_into_pipes(stream, location.offset + behind, frame_size - behind,
                                       pipes, ready != nullptr ? tell_pipes_filled : nullptr,
                                       &readiness);
        moved = moved < 0 ? 0 : moved;  // then read
    }
    std::int64_t done = behind + moved;
    if (done < frame_size &&
        (stream->ended ||
         !read_stream_into_image(run, stream, location.offset, done, frame_size, image))) {
        return pixels_missing(walk);
    }
    return kPixelsRead;
}

bool empty_pipes_into_image(const Run& run, FramePipes* pipes, std::uint8_t* image) {
    return pipes_into_image_upto(run, pipes, image, run.image.length - kBmpHeaderSize);
}

bool pipes_into_image_upto(const Run& run, FramePipes* pipes, std::uint8_t* image,
                           std::int64_t upto) {
    while (pipes->next_pipe < pipes->count && pipes->next_byte < upto) {
        std::int32_t next = pipes->next_pipe;
        std::int64_t wanted = upto - pipes->next_byte;
        std::int64_t taken = pipes->held[next] < wanted ? pipes->held[next] : wanted;
        int read_end = pipes->pipes[next].read_end;
        auto read_spans = [read_end](const ByteSpan* spans, std::int32_t used, std::int64_t) {
            return read_own_pipe(read_end, spans, used);
        };
        if (!read_into_places(run, image, pipes->next_byte, pipes->next_byte + taken,
                              read_spans)) {
            return false;
        }
        pipes->held[next] -= taken;
        pipes->next_byte += taken;
        if (pipes->held[next] == 0) {
            ++pipes->next_pipe;
        }
    }
    return true;
}

}  // namespace vidrask
