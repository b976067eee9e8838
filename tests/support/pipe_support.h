// Helpers of the unit tests of the program's own pipes and of the input
// stream, on Linux: a pattern of bytes in which a byte from another offset
// shows; a watchdog that ends a test whose call waits for ever instead of
// hanging the suite; the descriptors open in the process and the bytes
// waiting in a pipe; a pipe (or socket pair) that a thread of the test
// writes in large pieces, a byte at a time or in odd pieces with pauses;
// and a stream started on such a pipe, with a read of it. The stream's
// helpers are inline, so that a test of the file interface alone links
// without the stream's code.
#pragma once

#include <atomic>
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

/// Byte `offset` of the pattern that every producer of these tests writes.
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

/// How a producer writes into its pipe.
enum class Pace {
    kLargeWrites,   ///< 64 KiB a write, as fast as the pipe takes them
    kOneByteTaken,  ///< a byte, then a wait until it has been taken: each its own page
    kOddPieces,     ///< pieces of 1 byte to 4 KiB, a pause behind each
};

/// What a producer does with its writing end once its bytes are written.
enum class Ending {
    kCloses,     ///< closes it: the stream ends
    kStaysOpen,  ///< keeps it open until the producer goes, as a writer that stalls
    kStaysOpenOnceWritten,  ///< kStaysOpen, and the producer is made only once all is
                            ///< written (the bytes must fit the pipe)
};

/// What a producer writes into.
enum class Channel {
    kPipe,    ///< a pipe
    kSocket,  ///< one end of a Unix stream socket pair
};

/// How a producer writes.
struct Producing {
    Pace pace = Pace::kLargeWrites;
    Ending ending = Ending::kCloses;
    Channel channel = Channel::kPipe;
    std::chrono::milliseconds delay{0};  ///< before the first write
};

/// A pipe whose writing thread gives `bytes` as `how` says. When it goes,
/// it stops the writer and reads what the test left, so that the writer
/// comes to its end; SIGPIPE is ignored from its first use on.
class Producer {
public:
    Producer(Bytes bytes, const Producing& how);
    ~Producer();
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    int read_end() const { return read_end_; }
    int write_end() const { return write_end_; }

private:
    void write_bytes();

    const Bytes bytes_;
    const Producing how_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> written_{false};
    int read_end_ = -1;
    int write_end_ = -1;
    std::thread writer_;
};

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
