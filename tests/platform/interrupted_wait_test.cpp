// An interruption that came before a wait on the input began ends that
// wait (POSIX): each case installs the interruption handling, raises
// SIGINT, whose handler has run when raise() returns, and only then waits,
// with nothing to come: a read of a non-blocking stream (as open_for_reading
// leaves the input), a move out of such a stream into an own pipe, and the
// wait for a FIFO's writer. No signal comes during the wait, so only what
// the handler left behind can end it. In a process of its own each, as the
// interruption stays recorded; a wait that does not end is ended by an alarm,
// a failure.
#include "platform/file_io.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/interrupt.h"
#include "support/test_support.h"

namespace {

constexpr int kAlarmSeconds = 5;
constexpr std::int64_t kBytesThere = 10;

/// A pipe, non-blocking at its reading end, that holds `bytes` bytes and
/// whose writing end stays open: a reader finds nothing more, and the end
/// of the stream does not come.
bool stalled_pipe(std::int64_t bytes, int* read_end) {
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return false;
    }
    std::string held(static_cast<size_t>(bytes), 'x');
    *read_end = ends[0];
    return vidrask::write_all(ends[1], reinterpret_cast<const std::uint8_t*>(held.data()),
                              bytes) == bytes;
}

/// Installs the handling, then the interruption: SIGINT, handled before
/// raise() returns.
void interrupt_first() {
    std::signal(SIGINT, SIG_DFL);  // the test may have started with it ignored
    vidrask::install_interrupt_handling();
    ::raise(SIGINT);
    ::alarm(kAlarmSeconds);
}

int read_status(std::int64_t there) {
    int input = -1;
    if (!stalled_pipe(there, &input)) {
        return 20;
    }
    interrupt_first();
    std::uint8_t buffer[2 * kBytesThere];
    vidrask::ByteSpan span{buffer, sizeof buffer};
    std::int64_t got = vidrask::read_next_scattered(input, &span, 1);
    // The bytes that were there are read; the wait for the rest ends.
    return got == (there > 0 ? there : -1) ? 0 : 1;
}

int move_status() {
    int input = -1;
    vidrask::OwnPipe into{};
    if (!stalled_pipe(0, &input) || !vidrask::open_own_pipe(1 << 16, &into)) {
        return 20;
    }
    interrupt_first();
    return vidrask::move_into_pipe(input, into.write_end, 1000) == -1 ? 0 : 1;
}

int fifo_status(const std::string& fifo) {
    interrupt_first();
    int fd = vidrask::open_for_reading(fifo.c_str());
    if (fd >= 0) {
        vidrask::close_file(fd);
    }
    return fd < 0 ? 0 : 1;
}

TEST(InterruptedWaitTest, AReadOfAStalledStreamEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(read_status(0)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(read_status(kBytesThere)), ::testing::ExitedWithCode(0), "");
}

TEST(InterruptedWaitTest, AMoveOutOfAStalledStreamEnds) {
#ifndef __linux__
    GTEST_SKIP() << "own pipes and moves into them are Linux's";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(move_status()), ::testing::ExitedWithCode(0), "");
}

TEST(InterruptedWaitTest, TheWaitForAFifosWriterEnds) {
    vidrask_test::ScopedTempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(fifo_status(fifo)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
