// Helpers of the unit tests of the program's own pipes and of the input
// stream, on Linux: a pattern of bytes in which a byte from another offset
// shows; a watchdog that ends a test whose call waits for ever instead of
// hanging the suite; the descriptors open in the process and the bytes
// waiting in a pipe; and a stream started on a pipe (one that a
// StreamWriter writes, say), with a read of it. The stream's helpers are
// inline, so that a test of the file interface alone links without the
// stream's code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "avi/input_stream.h"
#include "platform/file_io.h"
#include "support/test_support.h"

namespace vidrask_test {

/// Byte `offset` of the pattern that the streams of these tests carry.
std::uint8_t pattern_byte(std::int64_t offset);

/// `count` bytes of the pattern from `offset` on.
Bytes pattern(std::int64_t offset, std::int64_t count);

/// Ends the test process with a message when the scope it guards has not
/// ended within `seconds`: a call that waits for ever fails the test.
class Watchdog {
public:
    explicit Watchdog(const char* what, int seconds = 30);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::thread thread_;
};

/// The descriptors open in the process (those of /proc/self/fd).
int open_descriptors();

/// Bytes waiting in a pipe (either end); -1 when the system does not say.
int bytes_in(int pipe_end);

/// A stream started on `fd` (which it does not own), keeping its prefix as
/// while its header is read; released at the end of the test.
struct StartedStream {
    explicit StartedStream(int fd) { vidrask::start_input_stream(fd, &stream); }
    ~StartedStream() { vidrask::release_input_stream(&stream); }
    StartedStream(const StartedStream&) = delete;
    StartedStream& operator=(const StartedStream&) = delete;
    vidrask::InputStream stream;
};

/// What one read of a stream gave.
struct StreamRead {
    std::int64_t result;
    Bytes bytes;  ///< the bytes it placed, as many as `result` says
};

/// Reads `count` bytes at `offset` into spans of the given sizes (one
/// span of `count` bytes when none are given), then joins what they hold.
inline StreamRead stream_read(vidrask::InputStream* stream, std::int64_t offset,
                              std::int64_t count, std::vector<std::int64_t> sizes = {}) {
    if (sizes.empty()) {
        sizes.push_back(count);
    }
    Bytes buffer(static_cast<size_t>(count), 0);
    std::vector<vidrask::ByteSpan> spans;
    std::int64_t placed = 0;
    for (std::int64_t size : sizes) {
        spans.push_back(vidrask::ByteSpan{buffer.data() + placed, size});
        placed += size;
    }
    StreamRead r{vidrask::read_stream_scattered(stream, offset, spans.data(),
                                                static_cast<std::int32_t>(spans.size())),
                 {}};
    if (r.result > 0) {
        r.bytes.assign(buffer.begin(), buffer.begin() + r.result);
    }
    return r;
}

}  // namespace vidrask_test
