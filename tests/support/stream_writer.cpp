#include "support/stream_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vidrask_test {

namespace {

// How long a writer of a FIFO waits for a reader to open it.
constexpr int kOpenSeconds = 60;
// Checks of an emptied pipe that only yield, before the writer sleeps
// between them: a reader that keeps up answers within these.
constexpr int kYieldingChecks = 2000;
constexpr auto kShortWait = std::chrono::microseconds(50);

/// True while the pipe that `fd` writes into has a reader.
bool has_reader(int fd) {
    struct pollfd end = {fd, 0, 0};
    return ::poll(&end, 1, 0) == 0 || (end.revents & (POLLERR | POLLHUP)) == 0;
}

/// Writes all `count` bytes; false when the reader has gone.
bool write_whole(int fd, const std::uint8_t* bytes, std::int64_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, bytes, static_cast<size_t>(count));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes += put;
        count -= put;
    }
    return true;
}

/// Seeded random piece sizes of 1 to `most` bytes that add up to `size`
/// (one of 0 bytes for an empty stream), with a pause behind each from
/// `least_pause` to `most_pause` drawn after it when the two differ.
Writing seeded_pieces(std::int64_t size, unsigned seed, std::int64_t most,
                      std::chrono::microseconds least_pause,
                      std::chrono::microseconds most_pause) {
    std::mt19937 draw(seed);
    std::uniform_int_distribution<std::int64_t> piece(1, most);
    std::uniform_int_distribution<std::int64_t> pause(least_pause.count(), most_pause.count());
    Writing writing;
    writing.pieces.clear();
    for (std::int64_t sent = 0; sent < size;) {
        std::int64_t next = piece(draw);
        next = next < size - sent ? next : size - sent;
        writing.pieces.push_back(next);
        sent += next;
        if (most_pause > std::chrono::microseconds(0)) {
            writing.pauses.push_back(std::chrono::microseconds(pause(draw)));
        }
    }
    if (writing.pieces.empty()) {
        writing.pieces.push_back(1);
    }
    return writing;
}

}  // namespace

Writing plain_writer(std::int64_t piece, Ending ending) {
    Writing writing;
    writing.pieces = {piece};
    writing.ending = ending;
    return writing;
}

Writing byte_by_byte_writer(Ending ending) {
    Writing writing = plain_writer(1, ending);
    writing.each_taken = true;
    return writing;
}

Writing paused_piece_writer() {
    Writing writing;
    writing.pieces = {1, 7, 4096, 333, 2, 4095, 1000, 64};
    writing.pauses = {std::chrono::microseconds(50)};
    return writing;
}

Writing piece_end_writer(const std::vector<std::int64_t>& ends) {
    Writing writing;
    writing.pieces.clear();
    std::int64_t begin = 0;
    for (std::int64_t end : ends) {
        if (end > begin) {
            writing.pieces.push_back(end - begin);
            begin = end;
        }
    }
    if (writing.pieces.empty()) {
        writing.pieces.push_back(1);
    }
    writing.each_taken = true;
    return writing;
}

Writing odd_piece_writer(std::int64_t size, unsigned seed, std::int64_t most) {
    Writing writing =
        seeded_pieces(size, seed, most, std::chrono::microseconds(0), std::chrono::microseconds(0));
    writing.each_taken = true;
    return writing;
}

Writing slow_writer(std::int64_t size, unsigned seed, std::int64_t most,
                    std::chrono::microseconds least_pause, std::chrono::microseconds most_pause) {
    return seeded_pieces(size, seed, most, least_pause, most_pause);
}

Writing stalling_writer(std::int64_t size, unsigned seed, std::int64_t most,
                        std::chrono::milliseconds stall, int one_in) {
    Writing writing = seeded_pieces(size, seed, most, std::chrono::microseconds(0),
                                    std::chrono::microseconds(0));
    std::mt19937 draw(seed + 1);
    std::uniform_int_distribution<int> chance(1, one_in);
    for (std::size_t i = 0; i < writing.pieces.size(); ++i) {
        writing.pauses.push_back(chance(draw) == 1 ? stall : std::chrono::microseconds(0));
    }
    return writing;
}

StreamWriter::StreamWriter(Bytes bytes, Writing how, Channel channel)
    : bytes_(std::move(bytes)), how_(std::move(how)) {
    int ends[2];
    int made = channel == Channel::kSocket
                   ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                   : ::pipe2(ends, O_CLOEXEC);
    if (made != 0) {
        std::perror("pipe");
        std::abort();
    }
    read_end_ = ends[0];
    own_write_end_ = ends[1];
    start("", own_write_end_);
    if (how_.ending == Ending::kStaysOpenOnceWritten) {
        thread_.join();
    }
}

StreamWriter::StreamWriter(Bytes bytes, Writing how, const std::string& fifo)
    : bytes_(std::move(bytes)), how_(std::move(how)) {
    start(fifo, -1);
}

StreamWriter::StreamWriter(Bytes bytes, Writing how, int write_end)
    : bytes_(std::move(bytes)), how_(std::move(how)) {
    start("", write_end);
}

StreamWriter::~StreamWriter() {
    stop_ = true;
    go_on_ = true;
    if (read_end_ >= 0) {
        // What the test left, so that a write waiting for room ends.
        ::fcntl(read_end_, F_SETFL, ::fcntl(read_end_, F_GETFL) | O_NONBLOCK);
        std::uint8_t rest[4096];
        while (!ended_) {
            while (::read(read_end_, rest, sizeof rest) > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    if (open_end_ >= 0) {
        ::close(open_end_);
    }
    if (read_end_ >= 0) {
        ::close(read_end_);
    }
}

bool StreamWriter::wait_until_stalled(int seconds) const {
    // Yields first, so that a test that acts right behind the stall learns
    // of it within microseconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int check = 0; !stalled_; ++check) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        if (check < kYieldingChecks) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(kShortWait);
        }
    }
    return true;
}

void StreamWriter::go_on() {
    go_on_ = true;
}

void StreamWriter::join() {
    go_on();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StreamWriter::start(std::string fifo, int fd) {
    // A write after the reader has gone fails with EPIPE instead of ending
    // the test.
    std::signal(SIGPIPE, SIG_IGN);
    opened_ = fifo.empty();
    thread_ = std::thread([this, fifo, fd] { run(fifo, fd); });
}

void StreamWriter::run(std::string fifo, int fd) {
    std::this_thread::sleep_for(how_.delay);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kOpenSeconds);
    while (!fifo.empty() && !stop_ && std::chrono::steady_clock::now() < deadline) {
        fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            opened_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (fd >= 0) {
        write_pieces(fd);
    }
    if (fd >= 0 && how_.ending == Ending::kCloses) {
        ::close(fd);
        fd = -1;
    }
    open_end_ = fd;
    stalled_ = true;
    ended_ = true;
}

bool StreamWriter::write_pieces(int fd) {
    const std::int64_t total = static_cast<std::int64_t>(bytes_.size());
    const bool repeats = how_.repeat_from >= 0 && how_.repeat_from < total;
    std::int64_t at = 0;          // the next byte of bytes_
    std::int64_t sent = 0;        // bytes written, repeats counted
    std::int64_t piece_left = 0;  // of the piece begun
    std::size_t pieces = 0;       // begun so far
    while (!stop_) {
        if (at == total) {
            if (!repeats) {
                return true;
            }
            at = how_.repeat_from;
        }
        if (sent == how_.stall_at && !stall()) {
            return false;
        }
        if (piece_left <= 0) {
            piece_left = how_.pieces[pieces++ % how_.pieces.size()];
        }
        // A piece that reaches over the stall is written up to it, the rest
        // once the writer may go on.
        std::int64_t count = piece_left < total - at ? piece_left : total - at;
        if (sent < how_.stall_at && how_.stall_at < sent + count) {
            count = how_.stall_at - sent;
        }
        if (!write_whole(fd, bytes_.data() + at, count)) {
            return false;
        }
        at += count;
        sent += count;
        written_ = sent;
        piece_left = at == total && !repeats ? 0 : piece_left - count;
        if (how_.each_taken && !wait_until_taken(fd)) {
            return false;
        }
        if (!how_.pauses.empty()) {
            std::this_thread::sleep_for(how_.pauses[(pieces - 1) % how_.pauses.size()]);
        }
    }
    return true;
}

/// Waits at Writing::stall_at until it may go on; false when it is to stop.
bool StreamWriter::stall() {
    stalled_ = true;
    while (!go_on_) {
        std::this_thread::sleep_for(kShortWait);
    }
    return !stop_;
}

/// Waits until the reader has taken every byte written into the pipe;
/// false when the reader has gone or the writer is to stop.
bool StreamWriter::wait_until_taken(int fd) const {
    for (int check = 0; !stop_; ++check) {
        int held = 0;
        if (::ioctl(fd, FIONREAD, &held) != 0 || !has_reader(fd)) {
            return false;
        }
        if (held == 0) {
            return true;
        }
        if (check < kYieldingChecks) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    return false;
}

}  // namespace vidrask_test
