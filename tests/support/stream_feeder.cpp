#include "support/stream_feeder.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vidrask_test {

namespace {

constexpr const char* kFifoName = "in.avi";
constexpr int kOpenSeconds = 10;
// Checks of an emptied pipe that only yield, before the feeder sleeps
// between them: a reader that keeps up answers within these.
constexpr int kYieldingChecks = 2000;

/// Opens the FIFO for writing once a reader has opened it; -1 when none
/// has within kOpenSeconds.
int open_when_read(const std::string& fifo) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kOpenSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

/// True while the pipe that `fd` writes into has a reader.
bool has_reader(int fd) {
    struct pollfd end = {fd, 0, 0};
    return ::poll(&end, 1, 0) == 0 || (end.revents & (POLLERR | POLLHUP)) == 0;
}

/// Waits until the reader has taken every byte written into the pipe;
/// false when the reader has gone.
bool wait_until_taken(int fd) {
    for (int check = 0;; ++check) {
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

}  // namespace

Writer plain_writer(std::int64_t piece) {
    Writer writer;
    writer.piece = piece;
    return writer;
}

Writer odd_piece_writer(std::int64_t size, unsigned seed, std::int64_t most) {
    std::mt19937 draw(seed);
    std::uniform_int_distribution<std::int64_t> piece(1, most);
    Writer writer;
    for (std::int64_t end = piece(draw); end < size; end += piece(draw)) {
        writer.cuts.push_back(end);
    }
    writer.cuts.push_back(size);
    return writer;
}

StreamFeeder::StreamFeeder(const std::string& fifo, int fd, const Bytes& bytes,
                           const Writer& writer)
    : bytes_(&bytes), writer_(writer) {
    // A write after the reader has gone fails with EPIPE instead of ending
    // the test; a program started afterwards gets SIGPIPE at its default.
    std::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this, fifo, fd] { run(fifo, fd); });
}

StreamFeeder::~StreamFeeder() {
    join();
}

bool StreamFeeder::wait_until_stalled(int seconds) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!stalled_) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void StreamFeeder::go_on() {
    go_on_ = true;
}

void StreamFeeder::join() {
    go_on();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StreamFeeder::run(std::string fifo, int fd) {
    if (!fifo.empty()) {
        fd = open_when_read(fifo);
    }
    const std::int64_t total = static_cast<std::int64_t>(bytes_->size());
    std::size_t next_cut = 0;
    std::int64_t sent = 0;
    bool going = fd >= 0;
    while (going && sent < total) {
        if (sent == writer_.stall_at) {
            stalled_ = true;
            while (!go_on_) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        bool cut = next_cut < writer_.cuts.size();
        std::int64_t end = cut ? writer_.cuts[next_cut++] : sent + writer_.piece;
        end = end < total ? end : total;
        if (sent < writer_.stall_at && writer_.stall_at < end) {
            end = writer_.stall_at;
            --next_cut;  // the rest of the piece comes after the stall
        }
        going = end <= sent || write_whole(fd, bytes_->data() + sent, end - sent);
        sent = end > sent ? end : sent;
        written_ = sent;
        going = going && (!cut || wait_until_taken(fd));
    }
    stalled_ = true;
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string stream_argument(StreamKind kind) {
    return kind == StreamKind::kFifo ? kFifoName : "/dev/stdin";
}

StreamChild start_on_stream(Launch launch, StreamKind kind, const Bytes& bytes,
                            const Writer& writer) {
    StreamChild run;
    if (kind == StreamKind::kFifo) {
        std::string fifo = launch.folder + "/" + kFifoName;
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            return run;
        }
        run.child = start_program(launch);
        run.feeder = new StreamFeeder(fifo, -1, bytes, writer);
        return run;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return run;
    }
    launch.input = ends[0];
    run.child = start_program(launch);
    ::close(ends[0]);  // the program holds the only reading end
    run.feeder = new StreamFeeder("", ends[1], bytes, writer);
    return run;
}

RunResult finish_on_stream(StreamChild* run) {
    RunResult result;
    if (run->child.pid > 0) {
        result = finish_program(&run->child);
    }
    delete run->feeder;
    run->feeder = nullptr;
    return result;
}

RunResult run_on_stream(const Launch& launch, StreamKind kind, const Bytes& bytes,
                        const Writer& writer) {
    StreamChild run = start_on_stream(launch, kind, bytes, writer);
    return finish_on_stream(&run);
}

}  // namespace vidrask_test
