// Helpers of the unit tests of the program's own pipes (see pipe_support.h).
#include "support/pipe_support.h"

#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <sys/ioctl.h>

namespace vidrask_test {

// The product wraps modulo 2^64 and its top eight bits become the byte, so the sequence does not
// simply repeat every 256 offsets: offsets 0, 1 and 2 give 0x00, 0x9E and 0x3C.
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

Watchdog::Watchdog(const char* what, int seconds)
    : thread_([this, what, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The predicate covers spurious wakeups and a destructor that has set ended_ before this
          // thread first waits.
          if (!ended_cv_.wait_for(lock, std::chrono::seconds(seconds),
                                  [this] { return ended_; })) {
              std::fprintf(stderr, "hung for %d s: %s\n", seconds, what);
              std::abort();
          }
      }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    ended_cv_.notify_one();
    // The thread uses the mutex and the condition variable, so it must be over before they are
    // destroyed.
    thread_.join();
}

// Includes ".", ".." and the listing's own descriptor, so compare two counts; 0 when the folder
// cannot be opened.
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

}  // namespace vidrask_test
