// The one writer of the tests that feed a stream: a thread that writes
// bytes into a pipe (or socket pair) of its own, into a FIFO once a reader
// has opened it, or into a pipe's writing end it is given. It writes in
// pieces of sizes over and over or seeded at random, with pauses behind
// them, each piece at once or only once the reader has taken every byte
// before it (a piece written into an emptied pipe starts a page of its own,
// so a reader that moves pages out of the pipe gets pages that are partly
// filled); it may start late, stall at a byte until told to go on, go on
// for ever as a live capture, and close its end when done or keep it open
// as a writer that stalls. It
// stops early when the reader has gone (SIGPIPE is ignored from its first
// use on; a program started afterwards gets it at its default, see
// program_run.h). POSIX only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vidrask_test {

using Bytes = std::vector<std::uint8_t>;

/// What a writer does with its writing end once its bytes are written.
enum class Ending {
    kCloses,     ///< closes it: the stream ends
    kStaysOpen,  ///< keeps it open until the writer goes, as a writer that stalls
    kStaysOpenOnceWritten,  ///< kStaysOpen, and the writer is made only once all is
                            ///< written (into a pipe of its own, which must hold it)
};

/// What a writer of its own pipe writes into.
enum class Channel {
    kPipe,    ///< a pipe
    kSocket,  ///< one end of a Unix stream socket pair
};

/// How a writer writes.
struct Writing {
    std::vector<std::int64_t> pieces{64 * 1024};   ///< the writes' sizes, over and over
    std::vector<std::chrono::microseconds> pauses;  ///< behind piece i, pauses[i % size]
    bool each_taken = false;  ///< each write only once the reader has taken all before it
    std::int64_t stall_at = -1;  ///< a byte (repeats counted) it waits at until go_on()
    std::chrono::milliseconds delay{0};  ///< before it opens its FIFO or writes: a late start
    /// Once all is written, the bytes from this offset on again and again
    /// until the reader goes, as a live capture that has no end; -1: none.
    std::int64_t repeat_from = -1;
    Ending ending = Ending::kCloses;
};

/// Pieces of `piece` bytes, as fast as the pipe takes them (cat, a tool
/// writing 64 KiB blocks).
Writing plain_writer(std::int64_t piece = 64 * 1024, Ending ending = Ending::kCloses);

/// A byte at a time, each once the one before has been taken: each on a
/// page of its own.
Writing byte_by_byte_writer(Ending ending = Ending::kCloses);

/// Pieces of 1 byte to 4 KiB in a fixed round, a short pause behind each.
Writing paused_piece_writer();

/// Pieces that end at `ends` (ascending, the last the stream's size), each
/// into an emptied pipe.
Writing piece_end_writer(const std::vector<std::int64_t>& ends);

/// Seeded random pieces of 1 to `most` bytes of a stream of `size` bytes,
/// each into an emptied pipe.
Writing odd_piece_writer(std::int64_t size, unsigned seed, std::int64_t most = 4096);

/// Seeded random pieces of 1 to `most` bytes of a stream of `size` bytes,
/// each followed by a seeded pause of `least_pause` to `most_pause`: a
/// slow writer.
Writing slow_writer(std::int64_t size, unsigned seed, std::int64_t most,
                    std::chrono::microseconds least_pause, std::chrono::microseconds most_pause);

/// Seeded random pieces of 1 to `most` bytes of a stream of `size` bytes,
/// as fast as the pipe takes them, but for a stall of `stall` behind one
/// piece in `one_in` (seeded): a writer that stalls between frames and
/// inside them, in their chunks' headers too.
Writing stalling_writer(std::int64_t size, unsigned seed, std::int64_t most,
                        std::chrono::milliseconds stall, int one_in);

class StreamWriter {
public:
    /// Writes `bytes` into a pipe (or socket pair) of its own, whose
    /// reading end the test reads. When it goes, it stops writing and takes
    /// what the test left, so that the writer comes to its end.
    StreamWriter(Bytes bytes, Writing how, Channel channel = Channel::kPipe);
    /// Writes into the FIFO `fifo`, opened once a reader has opened it.
    StreamWriter(Bytes bytes, Writing how, const std::string& fifo);
    /// Writes into `write_end`, which it then owns.
    StreamWriter(Bytes bytes, Writing how, int write_end);
    /// Stops writing (a stalled writer too), then closes its ends.
    ~StreamWriter();
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    /// The ends of a pipe of its own (-1 for the others).
    int read_end() const { return read_end_; }
    int write_end() const { return own_write_end_; }

    /// True once the writer waits at Writing::stall_at (or has ended),
    /// false when it has not within `seconds`.
    bool wait_until_stalled(int seconds) const;
    /// Lets a stalled writer go on.
    void go_on();
    /// Lets it go on and waits for it to end.
    void join();
    /// Bytes written so far, repeats counted.
    std::int64_t written() const { return written_; }
    /// False while (and once) a writer of a FIFO found no reader to open it.
    bool opened() const { return opened_; }

private:
    void start(std::string fifo, int fd);
    void run(std::string fifo, int fd);
    bool write_pieces(int fd);
    bool stall();
    bool wait_until_taken(int fd) const;

    const Bytes bytes_;
    const Writing how_;
    int read_end_ = -1;
    int own_write_end_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> go_on_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> opened_{false};
    std::atomic<std::int64_t> written_{0};
    int open_end_ = -1;  ///< an end still open once the thread has ended; the thread's until then
    std::thread thread_;
};

}  // namespace vidrask_test
