// The input stream's bookkeeping (src/avi/input_stream.cpp): which bytes
// behind its position it gives again (the prefix while the header is read,
// then the last few), the bytes it reads past to get ahead, and how a read
// that the end of the stream cut short differs from one that an
// interruption cut short. Every stream is a pipe that a thread of the test
// fills with a pattern of bytes (support/pipe_support.h), so a byte from
// another offset shows.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "avi/input_stream.h"
#include "platform/file_io.h"
#include "platform/interrupt.h"
#include "support/pipe_support.h"
#include "support/stream_writer.h"

namespace {

using vidrask::InputStream;
using vidrask::kStreamPrefixCapacity;
using vidrask_test::Ending;
using vidrask_test::pattern;
using vidrask_test::StartedStream;
using vidrask_test::StreamWriter;
using vidrask_test::stream_read;
using vidrask_test::StreamRead;

/// True when the read gave all `count` bytes at `offset`, right.
::testing::AssertionResult gave(const StreamRead& r, std::int64_t offset, std::int64_t count) {
    if (r.result != count) {
        return ::testing::AssertionFailure() << "gave " << r.result << " of " << count;
    }
    if (r.bytes != pattern(offset, count)) {
        return ::testing::AssertionFailure() << "the bytes are not those at " << offset;
    }
    return ::testing::AssertionSuccess();
}

TEST(InputStreamTest, WhileTheHeaderIsReadEveryByteCanBeReadAgain) {
    StreamWriter pipe(pattern(0, 8192), {});
    StartedStream s(pipe.read_end());
    InputStream* stream = &s.stream;

    EXPECT_TRUE(gave(stream_read(stream, 0, 134), 0, 134));
    // Partly behind the position, partly new, across three spans: the
    // kept bytes fill the first span and part of the second.
    EXPECT_TRUE(gave(stream_read(stream, 100, 200, {3, 50, 147}), 100, 200));
    EXPECT_EQ(stream->consumed, 300);
    EXPECT_EQ(stream->prefix_size, 300);
    EXPECT_TRUE(gave(stream_read(stream, 16, 4), 16, 4));
    EXPECT_TRUE(gave(stream_read(stream, 0, 300), 0, 300));
    // Bytes read past to get ahead are kept as well, the prefix grown.
    EXPECT_TRUE(gave(stream_read(stream, 5000, 10), 5000, 10));
    EXPECT_EQ(stream->consumed, 5010);
    EXPECT_TRUE(gave(stream_read(stream, 1000, 10), 1000, 10));
    EXPECT_TRUE(gave(stream_read(stream, 0, 5010), 0, 5010));
}

TEST(InputStreamTest, ThePrefixEndsAtItsCapacity) {
    const std::int64_t cap = kStreamPrefixCapacity;
    StreamWriter pipe(pattern(0, cap + 4096), {});
    StartedStream s(pipe.read_end());
    InputStream* stream = &s.stream;

    // Read past up to 10 bytes before the capacity, then a read across it.
    EXPECT_TRUE(gave(stream_read(stream, cap - 10, 20), cap - 10, 20));
    EXPECT_EQ(stream->prefix_size, cap);
    EXPECT_EQ(stream->prefix_capacity, cap);
    EXPECT_TRUE(gave(stream_read(stream, 0, 16), 0, 16));
    // The first half from the prefix, the second from the last bytes.
    EXPECT_TRUE(gave(stream_read(stream, cap - 10, 20), cap - 10, 20));

    EXPECT_TRUE(gave(stream_read(stream, cap + 100, 4), cap + 100, 4));
    EXPECT_EQ(stream_read(stream, cap + 10, 4).result, -1);  // beyond the prefix, not recent
    EXPECT_TRUE(gave(stream_read(stream, cap + 88, 16), cap + 88, 16));
}

TEST(InputStreamTest, AfterThePrefixOnlyTheLastBytesCanBeReadAgain) {
    StreamWriter pipe(pattern(0, 4096), {});
    StartedStream s(pipe.read_end());
    InputStream* stream = &s.stream;

    EXPECT_TRUE(gave(stream_read(stream, 0, 3), 0, 3));
    EXPECT_TRUE(gave(stream_read(stream, 3, 3), 3, 3));
    vidrask::forget_stream_prefix(stream, 6);
    EXPECT_EQ(stream->prefix, nullptr);
    EXPECT_FALSE(stream->keep_prefix);
    // Fewer bytes than the look-behind have come: all of them are kept.
    EXPECT_TRUE(gave(stream_read(stream, 0, 6), 0, 6));

    // 994 bytes read past, then 100 read; the last 16 of them stay.
    EXPECT_TRUE(gave(stream_read(stream, 1000, 100), 1000, 100));
    EXPECT_EQ(stream->consumed, 1100);
    EXPECT_EQ(stream_read(stream, 0, 4).result, -1);
    EXPECT_TRUE(gave(stream_read(stream, 1100 - vidrask::kStreamLookBehind,
                             vidrask::kStreamLookBehind),
                     1100 - vidrask::kStreamLookBehind, vidrask::kStreamLookBehind));
    EXPECT_EQ(stream_read(stream, 1099 - vidrask::kStreamLookBehind, 4).result, -1);
    // Half kept, half new, across two spans.
    EXPECT_TRUE(gave(stream_read(stream, 1090, 20, {3, 17}), 1090, 20));

    // Reads shorter than the look-behind move it on a few bytes at a time.
    for (std::int64_t offset = 1110; offset < 1125; offset += 3) {
        EXPECT_TRUE(gave(stream_read(stream, offset, 3), offset, 3));
    }
    EXPECT_TRUE(gave(stream_read(stream, 1109, 16), 1109, 16));
    EXPECT_EQ(stream_read(stream, 1108, 16).result, -1);
}

TEST(InputStreamTest, ThePrefixStaysNoLongerGrowingForAWalkThatStartsInIt) {
    StreamWriter pipe(pattern(0, 4096), {});
    StartedStream s(pipe.read_end());
    InputStream* stream = &s.stream;

    EXPECT_TRUE(gave(stream_read(stream, 0, 300), 0, 300));
    vidrask::forget_stream_prefix(stream, 200);
    EXPECT_TRUE(gave(stream_read(stream, 200, 100), 200, 100));
    EXPECT_TRUE(gave(stream_read(stream, 300, 100), 300, 100));
    EXPECT_EQ(stream->prefix_size, 300);
    EXPECT_TRUE(gave(stream_read(stream, 250, 50), 250, 50));
    EXPECT_EQ(stream_read(stream, 300, 10).result, -1);  // taken after the prefix stopped
}

TEST(InputStreamTest, AReadThatTheEndCutsShortGivesWhatCame) {
    struct Case {
        const char* what;
        std::int64_t size;    ///< bytes the pipe gives
        std::int64_t offset;  ///< of the read
        std::int64_t count;
    };
    const Case cases[] = {
        {"the end inside the read", 1000, 990, 20},
        {"the end before the read: the bytes up to it read past", 100, 200, 4},
        {"an empty stream", 0, 0, 134},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWriter pipe(pattern(0, c.size), {});
        StartedStream s(pipe.read_end());
        InputStream* stream = &s.stream;
        std::int64_t came = c.offset < c.size ? c.size - c.offset : 0;

        EXPECT_TRUE(gave(stream_read(stream, c.offset, c.count), c.offset, came));
        EXPECT_TRUE(stream->ended);
        EXPECT_FALSE(stream->interrupted);
        EXPECT_EQ(stream->consumed, c.size);
        // Nothing more comes, and what came is still kept.
        EXPECT_EQ(stream_read(stream, c.size, 4).result, 0);
        EXPECT_TRUE(gave(stream_read(stream, c.offset, came), c.offset, came));
    }
}

TEST(InputStreamTest, AStreamWhoseFirstReadFailsGivesNothing) {
    StreamWriter pipe({}, vidrask_test::plain_writer(64 * 1024, Ending::kStaysOpenOnceWritten));
    StartedStream s(pipe.write_end());  // a pipe's write end cannot be read
    EXPECT_EQ(stream_read(&s.stream, 0, 134).result, -1);
    EXPECT_TRUE(s.stream.ended);
    EXPECT_FALSE(s.stream.interrupted);
}

/// An interruption of the run while a read waits for a writer that has
/// stalled: in a process of its own, as the interruption stays recorded.
/// Returns 0 when the stream's bookkeeping is right, else the number of
/// the first check that failed, after a line on standard error.
int interrupted_read_status() {
    std::signal(SIGINT, SIG_DFL);  // the test may have started with it ignored
    vidrask::install_interrupt_handling();
    alarm(20);  // a read that no interruption ends fails the test, not hangs it
    StreamWriter pipe(pattern(0, 100),
                      vidrask_test::plain_writer(64 * 1024, Ending::kStaysOpenOnceWritten));
    // The input as open_for_reading leaves it: non-blocking.
    ::fcntl(pipe.read_end(), F_SETFL, ::fcntl(pipe.read_end(), F_GETFL) | O_NONBLOCK);
    StartedStream s(pipe.read_end());
    InputStream* stream = &s.stream;

    StreamRead first = stream_read(stream, 0, 60);
    // One Ctrl-C as the read begins: before it waits or during the wait,
    // it ends the wait.
    pthread_t reader = pthread_self();
    std::thread ctrl_c([reader] { pthread_kill(reader, SIGINT); });
    StreamRead cut = stream_read(stream, 60, 100);
    ctrl_c.join();

    const struct {
        bool holds;
        const char* what;
    } checks[] = {
        {gave(first, 0, 60), "the first read"},
        {gave(cut, 60, 40), "the read cut short gives the bytes that came"},
        {stream->ended && stream->interrupted, "ended, and by the interruption"},
        {stream_read(stream, 100, 4).result == 0, "nothing more is read"},
        {gave(stream_read(stream, 0, 100), 0, 100), "what came is still kept"},
    };
    for (int i = 0; i < static_cast<int>(sizeof checks / sizeof checks[0]); ++i) {
        if (!checks[i].holds) {
            std::fprintf(stderr, "failed: %s\n", checks[i].what);
            return i + 1;
        }
    }
    return 0;
}

TEST(InputStreamTest, AReadThatAnInterruptionCutsShortIsToldApart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(interrupted_read_status()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
