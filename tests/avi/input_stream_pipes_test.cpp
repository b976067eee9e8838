// move_stream_into_pipes (input_stream.h), on Linux: on pipes that a
// thread of the test writes, with large writes, one byte at a time, cut
// short or stalled until Ctrl-C, on inputs that are no pipe and on streams
// that still keep their prefix. Every stream is a pattern in which a byte
// from another offset shows. A move that waits where it must not fails by
// a watchdog of the test (support/pipe_support.h) instead of hanging the
// suite.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "avi/input_stream.h"
#include "platform/file_io.h"
#include "platform/interrupt.h"
#include "support/pipe_support.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask::ByteSpan;
using vidrask::FramePipes;
using vidrask::InputStream;
using vidrask_test::bytes_in;
using vidrask_test::Bytes;
using vidrask_test::Channel;
using vidrask_test::Ending;
using vidrask_test::pattern;
using vidrask_test::ScopedTempDir;
using vidrask_test::StartedStream;
using vidrask_test::stream_read;
using vidrask_test::StreamRead;
using vidrask_test::StreamWriter;
using vidrask_test::Watchdog;
using vidrask_test::Writing;
using vidrask_test::kPage;

/// Own pipes of the given sizes as one frame's, closed at the end.
struct ScopedPipes {
    explicit ScopedPipes(const std::vector<std::int64_t>& sizes) {
        pipes.count = 0;
        pipes.start = 0;
        for (std::int64_t size : sizes) {
            pipes.held[pipes.count] = 0;
            if (!vidrask::open_own_pipe(size, &pipes.pipes[pipes.count])) {
                ADD_FAILURE() << "no own pipe of " << size << " bytes";
                return;
            }
            ++pipes.count;
        }
    }
    ~ScopedPipes() {
        for (std::int32_t i = 0; i < pipes.count; ++i) {
            ::close(pipes.pipes[i].read_end);
            ::close(pipes.pipes[i].write_end);
        }
    }
    ScopedPipes(const ScopedPipes&) = delete;
    ScopedPipes& operator=(const ScopedPipes&) = delete;

    std::int64_t held_total() const {
        std::int64_t total = 0;
        for (std::int32_t i = 0; i < pipes.count; ++i) {
            total += pipes.held[i];
        }
        return total;
    }

    /// What the pipes hold, pipe 0 first; each must hold what `held` says.
    Bytes contents() {
        Bytes all;
        for (std::int32_t i = 0; i < pipes.count; ++i) {
            EXPECT_EQ(bytes_in(pipes.pipes[i].read_end), pipes.held[i]) << "pipe " << i;
            Bytes bytes(static_cast<size_t>(pipes.held[i]));
            ByteSpan span{bytes.data(), pipes.held[i]};
            if (pipes.held[i] > 0) {
                EXPECT_EQ(vidrask::read_own_pipe(pipes.pipes[i].read_end, &span, 1),
                          pipes.held[i]);
            }
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        return all;
    }

    FramePipes pipes;
};

/// A stream started on `fd`, its prefix no longer kept (as once a walk has
/// started), released at the end of the test.
struct WalkedStream : vidrask_test::StartedStream {
    explicit WalkedStream(int fd) : StartedStream(fd) {
        vidrask::forget_stream_prefix(&stream, 0);
    }
};

/// What a move of these tests takes from: a producer of the first `size`
/// bytes of the pattern, written as `how` says, a walked stream on it and
/// own pipes of `pipe_sizes`, released at the end of the test.
struct MoveSetup {
    MoveSetup(std::int64_t size, const Writing& how, const std::vector<std::int64_t>& pipe_sizes)
        : producer(pattern(0, size), how),
          walked(producer.read_end()),
          p(pipe_sizes),
          stream(&walked.stream),
          pipes_asked(static_cast<std::int32_t>(pipe_sizes.size())) {}

    /// Checks that every pipe asked for is open, then reads the first
    /// `read_first` bytes, as a walk does before a move.
    void check_pipes_and_read(std::int64_t read_first) {
        ASSERT_EQ(p.pipes.count, pipes_asked);
        if (read_first > 0) {
            ASSERT_EQ(stream_read(stream, 0, read_first).result, read_first);
        }
    }

    StreamWriter producer;
    WalkedStream walked;
    ScopedPipes p;
    InputStream* stream;
    std::int32_t pipes_asked;
};

TEST(MoveStreamIntoPipesTest, MovesTheBytesInOrderRollingOverFullPipes) {
    Watchdog watchdog("moving a stream of large writes");
    struct Case {
        const char* what;
        std::int64_t size;        ///< bytes the producer gives
        std::int64_t read_first;  ///< bytes read at 0 before the move
        std::int64_t offset;
        std::int64_t count;
        std::vector<std::int64_t> pipe_sizes;
        std::int64_t moved;       ///< -1: fewer than `count` and more than 0
        bool ended;
    };
    const Case cases[] = {
        {"into one pipe, behind a walk's read", 100000, 12, 12, 50000, {65536}, 50000, false},
        {"into three pipes", 300000, 0, 0, 150000, {65536, 65536, 65536}, 150000, false},
        {"bytes before the offset read past", 100000, 0, 70001, 1000, {kPage}, 1000, false},
        {"past a partly read page, a page a pipe", 100000, 4, 10, 22000,
         {kPage, kPage, kPage, kPage, kPage, kPage}, 22000, false},
        {"the pipes too small: fewer, the stream goes on", 200000, 0, 5, 100000,
         {16384, 16384}, -1, false},
        {"the producer closes inside the bytes", 5000, 0, 1000, 10000, {65536}, 4000, true},
        {"the producer closes at the offset", 1000, 0, 1000, 10, {kPage}, 0, true},
        {"the producer closes before the offset", 500, 0, 1000, 10, {kPage}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MoveSetup m(c.size, vidrask_test::plain_writer(), c.pipe_sizes);
        ASSERT_NO_FATAL_FAILURE(m.check_pipes_and_read(c.read_first));
        InputStream* stream = m.stream;
        ScopedPipes& p = m.p;

        std::int64_t moved = vidrask::move_stream_into_pipes(stream, c.offset, c.count, &p.pipes);
        if (c.moved >= 0) {
            EXPECT_EQ(moved, c.moved);
        } else {
            EXPECT_GT(moved, 0);
            EXPECT_LT(moved, c.count);
        }
        EXPECT_EQ(stream->ended, c.ended);
        EXPECT_FALSE(stream->interrupted);
        EXPECT_EQ(p.held_total(), moved < 0 ? 0 : moved);
        EXPECT_EQ(stream->consumed, c.ended ? c.size : c.offset + moved);
        if (c.pipe_sizes.size() > 1 && moved == c.count) {
            EXPECT_GT(p.pipes.held[p.pipes.count - 1], 0) << "the last pipe used";
        }
        EXPECT_EQ(p.contents(), pattern(c.offset, moved < 0 ? 0 : moved));
        if (!c.ended) {
            // The bytes moved are not kept; the stream reads on behind them.
            EXPECT_EQ(stream_read(stream, c.offset + moved - 1, 1).result, -1);
            StreamRead next = stream_read(stream, c.offset + moved, 1000);
            EXPECT_EQ(next.result, 1000);
            EXPECT_EQ(next.bytes, pattern(c.offset + moved, 1000));
        } else {
            EXPECT_EQ(stream_read(stream, c.size, 10).result, 0);
        }
    }
}

TEST(MoveStreamIntoPipesTest, OneByteWritesFillEachPipeWithAByteAPage) {
    Watchdog watchdog("moving a stream written a byte at a time");
    const std::int64_t size = 400;
    const std::int64_t offset = 20;
    const std::int64_t count = 300;
    MoveSetup m(size, vidrask_test::byte_by_byte_writer(), {4 * kPage, 2 * kPage, kPage});
    ASSERT_NO_FATAL_FAILURE(m.check_pipes_and_read(0));
    InputStream* stream = m.stream;
    ScopedPipes& p = m.p;

    // Each pipe holds as many bytes as it has pages; once all are full the
    // move ends with the rest still to come, and the stream goes on.
    EXPECT_EQ(vidrask::move_stream_into_pipes(stream, offset, count, &p.pipes), 7);
    EXPECT_FALSE(stream->ended);
    EXPECT_EQ(p.pipes.held[0], 4);
    EXPECT_EQ(p.pipes.held[1], 2);
    EXPECT_EQ(p.pipes.held[2], 1);
    EXPECT_EQ(stream->consumed, offset + 7);
    EXPECT_EQ(p.contents(), pattern(offset, 7));
    StreamRead rest = stream_read(stream, offset + 7, size - offset - 7);
    EXPECT_EQ(rest.result, size - offset - 7);
    EXPECT_EQ(rest.bytes, pattern(offset + 7, size - offset - 7));
    EXPECT_EQ(stream_read(stream, size, 10).result, 0);
}

TEST(MoveStreamIntoPipesTest, OneByteWritesCutShortEndTheStream) {
    Watchdog watchdog("moving a stream written a byte at a time, cut short");
    MoveSetup m(50, vidrask_test::byte_by_byte_writer(), {64 * kPage});
    ASSERT_NO_FATAL_FAILURE(m.check_pipes_and_read(0));
    InputStream* stream = m.stream;
    ScopedPipes& p = m.p;
    EXPECT_EQ(vidrask::move_stream_into_pipes(stream, 10, 100, &p.pipes), 40);
    EXPECT_TRUE(stream->ended);
    EXPECT_FALSE(stream->interrupted);
    EXPECT_EQ(p.contents(), pattern(10, 40));
}

TEST(MoveStreamIntoPipesTest, AnOffsetBehindThePositionTakesNothing) {
    Watchdog watchdog("a move behind the position");
    StreamWriter producer(pattern(0, 10000), vidrask_test::plain_writer());
    WalkedStream s(producer.read_end());
    InputStream* stream = &s.stream;
    ScopedPipes p({kPage});
    ASSERT_EQ(stream_read(stream, 0, 100).result, 100);
    const std::int64_t offsets[] = {99, 88, 0};
    for (std::int64_t offset : offsets) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(vidrask::move_stream_into_pipes(stream, offset, 50, &p.pipes), -1);
        EXPECT_EQ(stream->consumed, 100);
        EXPECT_EQ(p.held_total(), 0);
        EXPECT_EQ(bytes_in(p.pipes.pipes[0].read_end), 0);
    }
    // The bytes behind are read instead, then the bytes ahead.
    StreamRead again = stream_read(stream, 88, 1000);
    EXPECT_EQ(again.result, 1000);
    EXPECT_EQ(again.bytes, pattern(88, 1000));
}

TEST(MoveStreamIntoPipesTest, AStreamThatKeepsItsPrefixTakesNothing) {
    Watchdog watchdog("a move while the prefix is kept");
    struct Case {
        const char* what;
        std::int64_t read_first;  ///< bytes read at 0 before the move
        std::int64_t offset;
    };
    const Case cases[] = {
        {"nothing read, at the position", 0, 0},
        {"nothing read, ahead of the position", 0, 100},
        {"a header read, at the position", 20, 20},
        {"a header read, ahead of the position", 20, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWriter producer(pattern(0, 20000), vidrask_test::plain_writer());
        StartedStream s(producer.read_end());
        InputStream& stream = s.stream;
        ScopedPipes p({65536});
        if (c.read_first > 0) {
            ASSERT_EQ(stream_read(&stream, 0, c.read_first).result, c.read_first);
        }
        EXPECT_EQ(vidrask::move_stream_into_pipes(&stream, c.offset, 1000, &p.pipes), -1);
        EXPECT_EQ(stream.consumed, c.read_first) << "nothing read past";
        EXPECT_FALSE(stream.ended);
        EXPECT_TRUE(stream.keep_prefix);
        EXPECT_EQ(p.held_total(), 0);
        EXPECT_EQ(bytes_in(p.pipes.pipes[0].read_end), 0);
        // The bytes are all there for the reads, the prefix with them.
        StreamRead again = stream_read(&stream, 0, c.offset + 1000);
        EXPECT_EQ(again.result, c.offset + 1000);
        EXPECT_EQ(again.bytes, pattern(0, c.offset + 1000));
        // Once the prefix is no longer kept, the stream moves.
        vidrask::forget_stream_prefix(&stream, stream.consumed);
        EXPECT_EQ(vidrask::move_stream_into_pipes(&stream, c.offset + 1000, 1000, &p.pipes), 1000);
        EXPECT_EQ(p.contents(), pattern(c.offset + 1000, 1000));
    }
}

TEST(MoveStreamIntoPipesTest, AnInputNotMovedIsLeftToTheReads) {
    Watchdog watchdog("moves from inputs that are no pipes");
    ScopedTempDir dir;
    vidrask_test::write_file(dir.file("in"), pattern(0, 20000));
    // Linux moves a file's, a device's and a socket's bytes into a pipe as
    // well; those it cannot move are all still there for the reads.
    struct Case {
        const char* what;
        std::string name;  ///< the file opened, "" for a socket pair of the test
        Bytes bytes;       ///< what reads of it give from its start
        bool moved;        ///< the system moves them
    };
    const Case cases[] = {
        {"a regular file", dir.file("in"), pattern(0, 20000), true},
        {"/dev/zero", "/dev/zero", Bytes(20000, 0), true},
        {"a socket", "", pattern(0, 20000), true},
        {"/dev/null", "/dev/null", {}, false},
        {"/proc/self/cmdline", "/proc/self/cmdline",
         vidrask_test::read_file("/proc/self/cmdline"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t size = static_cast<std::int64_t>(c.bytes.size());
        std::int64_t offset = size < 4 ? 0 : 3;  // read past first, as a walk does
        std::int64_t count = size - offset < 5000 ? size - offset + 1 : 5000;
        StreamWriter producer(pattern(0, c.name.empty() ? 20000 : 0), vidrask_test::plain_writer(),
                              Channel::kSocket);
        int fd = c.name.empty() ? producer.read_end() : ::open(c.name.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        {
            WalkedStream s(fd);
            InputStream* stream = &s.stream;
            ScopedPipes p({65536});
            std::int64_t moved = vidrask::move_stream_into_pipes(stream, offset, count, &p.pipes);
            std::int64_t in_pipes = moved < 0 ? 0 : moved;
            if (c.moved) {
                EXPECT_EQ(moved, count);
            } else {
                EXPECT_EQ(moved, -1);
                EXPECT_FALSE(stream->ended);
                EXPECT_EQ(stream->consumed, offset);
            }
            Bytes want(c.bytes.begin() + offset, c.bytes.begin() + offset + in_pipes);
            EXPECT_EQ(p.contents(), want);
            // The rest, from the stream's reads, in order.
            std::int64_t left = size - offset - in_pipes < 1000 ? size - offset - in_pipes : 1000;
            StreamRead rest = stream_read(stream, offset + in_pipes, left);
            EXPECT_EQ(rest.result, left);
            EXPECT_EQ(rest.bytes, Bytes(c.bytes.begin() + offset + in_pipes,
                                        c.bytes.begin() + offset + in_pipes + left));
        }
        if (!c.name.empty()) {
            ::close(fd);
        }
    }
}

/// A move into pipes while the producer has stalled, `came` bytes short of
/// what the move asks for, and Ctrl-C: in a process of its own, as the
/// interruption stays recorded. Returns 0 when the stream's bookkeeping is
/// right, else the number of the first check that failed, after a line on
/// standard error.
int interrupted_move_status(std::int64_t came) {
    std::signal(SIGINT, SIG_DFL);  // the test may have started with it ignored
    vidrask::install_interrupt_handling();
    alarm(20);  // a move that no interruption ends fails the test, not hangs it
    StreamWriter producer(pattern(0, 10 + came),
                          vidrask_test::plain_writer(64 * 1024, Ending::kStaysOpenOnceWritten));
    WalkedStream s(producer.read_end());
    InputStream* stream = &s.stream;
    ScopedPipes p({65536});
    // One Ctrl-C as the move begins: before it waits or during the wait,
    // it ends the wait.
    pthread_t mover = pthread_self();
    std::thread ctrl_c([mover] { pthread_kill(mover, SIGINT); });
    std::int64_t moved = vidrask::move_stream_into_pipes(stream, 10, came + 100, &p.pipes);
    ctrl_c.join();

    const struct {
        bool holds;
        const char* what;
    } checks[] = {
        {moved == came, "the bytes that came are moved, and no more"},
        {p.held_total() == came && bytes_in(p.pipes.pipes[0].read_end) == came,
         "the pipe holds them"},
        {stream->ended && stream->interrupted, "ended, and by the interruption"},
        {stream->consumed == 10 + came, "counted"},
    };
    for (int i = 0; i < static_cast<int>(sizeof checks / sizeof checks[0]); ++i) {
        if (!checks[i].holds) {
            std::fprintf(stderr, "failed: %s (moved %lld)\n", checks[i].what,
                         static_cast<long long>(moved));
            return i + 1;
        }
    }
    return 0;
}

TEST(MoveStreamIntoPipesTest, AMoveThatAnInterruptionCutsShortIsToldApart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Some bytes moved before the wait, and none: neither is a stream to
    // be read instead.
    EXPECT_EXIT(std::_Exit(interrupted_move_status(60)), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::_Exit(interrupted_move_status(0)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
