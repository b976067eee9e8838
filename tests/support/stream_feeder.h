// Streams for tests of runs from a pipe: a thread that writes a file's
// bytes into a FIFO or a pipe, the way one kind of producer does: in
// pieces of one size as fast as the pipe takes them (cat, a tool writing
// 64 KiB blocks), or in pieces that end at chosen offsets, each written
// only once the reader has taken every byte before it. A piece written
// into an empty pipe starts a page of its own, so a reader that moves
// pages out of the pipe gets pages that are partly filled, as from a
// producer that writes a little at a time. Runs of the built program on
// such a stream, as program_run.h starts them. POSIX only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"

namespace vidrask_test {

/// How a feeder writes.
struct Writer {
    std::int64_t piece = 64 * 1024;   ///< a write's size, when `cuts` is empty
    std::vector<std::int64_t> cuts;   ///< else the ends of the pieces, ascending
    std::int64_t stall_at = -1;       ///< a byte offset it waits at until go_on()
};

/// A writer of pieces of `piece` bytes, as fast as the pipe takes them.
Writer plain_writer(std::int64_t piece);

/// A writer of seeded random pieces of 1 to `most` bytes of a stream of
/// `size` bytes, each into an empty pipe.
Writer odd_piece_writer(std::int64_t size, unsigned seed, std::int64_t most = 4096);

/// Writes a stream's bytes on a thread of its own into a FIFO, opened once
/// a reader has opened it (for at most ten seconds), or into a pipe's
/// writing end. Stops early when the reader has gone, and closes what it
/// wrote into.
class StreamFeeder {
public:
    /// `bytes` stays the caller's and must outlive the feeder. With `fifo`
    /// empty, writes into `fd`, which it then owns.
    StreamFeeder(const std::string& fifo, int fd, const Bytes& bytes, const Writer& writer);
    ~StreamFeeder();
    StreamFeeder(const StreamFeeder&) = delete;
    StreamFeeder& operator=(const StreamFeeder&) = delete;

    /// True once the feeder waits at Writer::stall_at (or has ended), false
    /// when it has not within `seconds`.
    bool wait_until_stalled(int seconds) const;
    /// Lets a stalled feeder go on.
    void go_on();
    /// Waits for the feeder to end (lets it go on first).
    void join();
    /// Bytes written so far.
    std::int64_t written() const { return written_; }

private:
    void run(std::string fifo, int fd);

    const Bytes* bytes_;
    Writer writer_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> go_on_{false};
    std::atomic<std::int64_t> written_{0};
    std::thread thread_;
};

/// Where a run's stream comes from.
enum class StreamKind {
    kFifo,  ///< the FIFO "in.avi" in the run's folder
    kPipe,  ///< a pipe on the program's standard input, named "/dev/stdin"
};

/// The input argument of a run on a stream of `kind`.
std::string stream_argument(StreamKind kind);

/// A run of the built program on a stream, started.
struct StreamChild {
    Child child;
    StreamFeeder* feeder = nullptr;  ///< owned; freed by finish_on_stream
};

/// Starts `launch` (whose words name the input as stream_argument(kind),
/// whose folder exists) with `bytes` written into the stream by `writer`.
/// `bytes` must outlive the run.
StreamChild start_on_stream(Launch launch, StreamKind kind, const Bytes& bytes,
                            const Writer& writer);

/// Waits for the run and its feeder (letting a stalled feeder go on after
/// the run has ended) and collects what the run left.
RunResult finish_on_stream(StreamChild* run);

/// start_on_stream and finish_on_stream in one.
RunResult run_on_stream(const Launch& launch, StreamKind kind, const Bytes& bytes,
                        const Writer& writer);

}  // namespace vidrask_test
