// Helpers of the unit tests of the program's own pipes (see pipe_support.h).
#include "support/pipe_support.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vidrask_test {

// The multiplication wraps modulo 2^64 and the top byte of the product is kept: offsets 0, 1 and 2
// give 0x00, 0x9E and 0x3C. The low byte would repeat every 256 offsets and so hide a shift by
// that much.
std::uint8_t pattern_byte(std::int64_t offset) {
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(offset) * 0x9E3779B97F4A7C15u) >>
                                     56);
}

Bytes pattern(std::int64_t offset, std::int64_t count) {
    Bytes bytes(static_cast<size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        bytes[static_cast<size_t>(i)] = pattern_byte(offset + i);
    }
    return bytes;
}

// The thread may start before the constructor returns. It can use the other members because
// thread_ is declared last and so built last. The predicate also covers a scope that ends before
// the wait begins.
Watchdog::Watchdog(const char* what, int seconds)
    : thread_([this, what, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_cv_.wait_for(lock, std::chrono::seconds(seconds),
                                  [this] { return ended_; })) {
              std::fprintf(stderr, "hung for %d s: %s\n", seconds, what);
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        // Set under the mutex, so that the change cannot fall between the thread's check of ended_
        // and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    ended_cv_.notify_one();
    thread_.join();
}

// The count takes in ".", ".." and the descriptor of the listing itself, so it serves to compare
// two moments. It is 0 when the folder cannot be opened.
int open_descriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    int count = 0;
    while (dir != nullptr && ::readdir(dir) != nullptr) {
        ++count;
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    return count;
}

int bytes_in(int pipe_end) {
    int count = -1;
    return ::ioctl(pipe_end, FIONREAD, &count) == 0 ? count : -1;
}

// With SIGPIPE ignored, for the whole process, a write after the reader has gone fails with an
// error that write_bytes() sees, instead of killing the test.
Producer::Producer(Bytes bytes, const Producing& how) : bytes_(std::move(bytes)), how_(how) {
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    int made = how_.channel == Channel::kSocket
                   ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends)
                   : ::pipe2(ends, O_CLOEXEC);
    if (made != 0) {
        std::perror("pipe");
        std::abort();
    }
    read_end_ = ends[0];
    write_end_ = ends[1];
    // Started once both ends are set, since the thread uses write_end_ without a lock.
    writer_ = std::thread([this] {
        std::this_thread::sleep_for(how_.delay);
        write_bytes();
        written_ = true;
        if (how_.ending == Ending::kCloses) {
            ::close(write_end_);
        }
    });
    if (how_.ending == Ending::kStaysOpenOnceWritten) {
        writer_.join();
    }
}

Producer::~Producer() {
    stop_ = true;
    if (how_.ending != Ending::kCloses) {
        while (!written_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(write_end_);
    }
    std::uint8_t rest[4096];
    // Reads until the end of the stream, which comes once the writing end is closed: above for the
    // endings that keep it open, in the writer otherwise. Emptying the pipe also frees a writer
    // blocked on a full one, so that the join can return.
    while (::read(read_end_, rest, sizeof rest) > 0) {
    }
    if (writer_.joinable()) {
        writer_.join();
    }
    ::close(read_end_);
}

void Producer::write_bytes() {
    const std::int64_t odd[] = {1, 7, 4096, 333, 2, 4095, 1000, 64};
    const Pace pace = how_.pace;
    const auto size = static_cast<std::int64_t>(bytes_.size());
    std::int64_t done = 0;
    for (std::int64_t n = 0; done < size && !stop_; ++n) {
        std::int64_t piece = pace == Pace::kLargeWrites  ? 64 * 1024
                             : pace == Pace::kOddPieces ? odd[n % 8]
                                                        : 1;
        // The last piece is cut to what is left: 150000 bytes in large writes go as 65536, 65536
        // and 18928.
        piece = piece < size - done ? piece : size - done;
        if (vidrask::write_all(write_end_, bytes_.data() + done, piece) != piece) {
            return;
        }
        done += piece;
        if (pace == Pace::kOddPieces) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // The next byte waits until the pipe is empty, so that two bytes do not share a page. A
        // count of -1 ends the wait too, as does stop_.
        while (pace == Pace::kOneByteTaken && bytes_in(write_end_) > 0 && !stop_) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
}

}  // namespace vidrask_test
