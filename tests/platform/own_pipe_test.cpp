// The program's own pipes (file_io.h), called directly on Linux: the sizes
// open_own_pipe gives and refuses, what move_into_pipe does with the
// producers a stream may have (large writes, one byte at a time, none
// yet, gone) and with inputs that are no pipe, read_own_pipe's spans, and
// copy_through_pipe from a file into a file, and read_ready, which takes
// what a stream holds without waiting.
// A move that waits where it must not fails by a watchdog of the test
// (support/pipe_support.h) instead of hanging the suite.
#include "platform/file_io.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/pipe_support.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask::ByteSpan;
using vidrask::kPipeFull;
using vidrask::OwnPipe;
using vidrask_test::bytes_in;
using vidrask_test::Bytes;
using vidrask_test::Ending;
using vidrask_test::open_descriptors;
using vidrask_test::pattern;
using vidrask_test::StreamWriter;
using vidrask_test::Watchdog;
using vidrask_test::Writing;
using vidrask_test::kPage;

constexpr std::int64_t kMostPipe = 1 << 20;

/// Waits until a pipe holds at least `count` bytes.
void wait_for_bytes(int pipe_end, std::int64_t count) {
    while (bytes_in(pipe_end) < count) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

/// An own pipe, closed at the end of the test.
struct ScopedOwnPipe {
    explicit ScopedOwnPipe(std::int64_t capacity) {
        opened = vidrask::open_own_pipe(capacity, &pipe);
    }
    ~ScopedOwnPipe() {
        if (opened) {
            ::close(pipe.read_end);
            ::close(pipe.write_end);
        }
    }
    ScopedOwnPipe(const ScopedOwnPipe&) = delete;
    ScopedOwnPipe& operator=(const ScopedOwnPipe&) = delete;
    bool opened = false;
    OwnPipe pipe{-1, -1};
};

/// The next `count` bytes of an own pipe that holds at least that many.
Bytes read_back(const OwnPipe& pipe, std::int64_t count) {
    Bytes bytes(static_cast<size_t>(count));
    ByteSpan span{bytes.data(), count};
    std::int64_t got = vidrask::read_own_pipe(pipe.read_end, &span, 1);
    bytes.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return bytes;
}

/// Moves from `input` into `into` until `count` bytes have come, the input
/// ends or the pipe is full; returns the bytes moved and the last result.
struct Moves {
    std::int64_t moved = 0;
    std::int64_t last = 0;
    std::int64_t calls = 0;
};

Moves move_until(int input, const OwnPipe& into, std::int64_t count) {
    Moves m;
    while (m.moved < count) {
        m.last = vidrask::move_into_pipe(input, into.write_end, count - m.moved);
        ++m.calls;
        if (m.last <= 0) {
            break;
        }
        EXPECT_LE(m.last, count - m.moved) << "more than asked";
        m.moved += m.last;
    }
    return m;
}

TEST(OpenOwnPipeTest, HoldsItsCapacityInWholePages) {
    const std::int64_t capacities[] = {1, kPage - 1, kPage, kPage + 1, 3 * kPage + 5, 65536,
                                       100000, kMostPipe - 1, kMostPipe};
    for (std::int64_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        ScopedOwnPipe own(capacity);
        ASSERT_TRUE(own.opened);
        int size = ::fcntl(own.pipe.write_end, F_GETPIPE_SZ);
        EXPECT_GE(size, capacity);
        EXPECT_EQ(size % kPage, 0);
        // `capacity` bytes go in without waiting, through the write end,
        // and come out of the read end.
        ASSERT_EQ(::fcntl(own.pipe.write_end, F_SETFL, O_NONBLOCK), 0);
        Bytes bytes = pattern(0, capacity);
        EXPECT_EQ(vidrask::write_all(own.pipe.write_end, bytes.data(), capacity), capacity);
        EXPECT_EQ(read_back(own.pipe, capacity), bytes);
    }
}

TEST(OpenOwnPipeTest, RefusesSizesItCannotGiveLeavingNothingOpen) {
    const std::int64_t capacities[] = {0, -1, kMostPipe + 1, INT64_C(1) << 32};
    int before = open_descriptors();
    for (std::int64_t capacity : capacities) {
        SCOPED_TRACE(capacity);
        OwnPipe pipe{-1, -1};
        EXPECT_FALSE(vidrask::open_own_pipe(capacity, &pipe));
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST(OpenOwnPipeTest, WithoutTwoFreeDescriptorsGivesNoneLeavingNothingOpen) {
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int before = open_descriptors();
    // A pipe takes the two lowest free descriptors: the limit lets the
    // first through, not the second.
    int free_found = 0;
    int second_free = 0;
    for (int fd = 0; free_found < 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ++free_found;
            second_free = fd;
        }
    }
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(second_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    OwnPipe pipe{-1, -1};
    bool opened = vidrask::open_own_pipe(kPage, &pipe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(open_descriptors(), before);
}

/// In a process of its own, as a user without privileges: own pipes of
/// 1 MiB until the user's pipe pages run out (sooner where another
/// process of that user holds some). Returns 0 when the one refused left
/// nothing open, else the number of the failed check.
int refused_size_status(long soft_pages) {
    // The user's pipe pages count for a process without privileges;
    // dumpable again, so that it can list its own descriptors.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0) {
        return 10;
    }
    const long most = soft_pages * kPage / kMostPipe + 8;
    std::vector<OwnPipe> pipes;
    for (long i = 0; i < most; ++i) {
        int before = open_descriptors();
        OwnPipe pipe{-1, -1};
        if (!vidrask::open_own_pipe(kMostPipe, &pipe)) {
            return open_descriptors() == before ? 0 : 2;
        }
        if (::fcntl(pipe.write_end, F_GETPIPE_SZ) < kMostPipe) {
            return 3;  // a smaller pipe given as one of 1 MiB
        }
        pipes.push_back(pipe);
    }
    return 4;  // never refused
}

TEST(OpenOwnPipeTest, ASizePastTheUsersPipePagesIsRefusedLeavingNothingOpen) {
    long soft_pages = 0;
    std::ifstream("/proc/sys/fs/pipe-user-pages-soft") >> soft_pages;
    if (::geteuid() != 0 || soft_pages <= 0) {
        GTEST_SKIP() << "needs root to become a user whose pipe pages are limited";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(refused_size_status(soft_pages)), ::testing::ExitedWithCode(0), "");
}

TEST(MoveIntoPipeTest, LargeWritesMoveInOrderUntilTheEnd) {
    Watchdog watchdog("moving large writes");
    const std::int64_t size = 300000;
    StreamWriter producer(pattern(0, size), vidrask_test::plain_writer());
    ScopedOwnPipe own(kMostPipe);
    ASSERT_TRUE(own.opened);

    // A few bytes, then the rest in as many moves as it takes.
    EXPECT_EQ(vidrask::move_into_pipe(producer.read_end(), own.pipe.write_end, 10), 10);
    Moves m = move_until(producer.read_end(), own.pipe, size - 10);
    EXPECT_EQ(m.moved, size - 10);
    EXPECT_EQ(bytes_in(own.pipe.read_end), size);
    EXPECT_EQ(read_back(own.pipe, size), pattern(0, size));
    EXPECT_EQ(vidrask::move_into_pipe(producer.read_end(), own.pipe.write_end, 100), 0);
}

TEST(MoveIntoPipeTest, OneByteWritesFillAPipeByTheirCountNotTheirSize) {
    Watchdog watchdog("moving one byte at a time into pipes that fill");
    const std::int64_t sizes[] = {kPage, 4 * kPage, 16 * kPage};
    std::int64_t came = 0;  // bytes of the producer moved so far
    StreamWriter producer(pattern(0, 1000),
                          vidrask_test::byte_by_byte_writer(Ending::kStaysOpen));
    for (std::int64_t size : sizes) {
        SCOPED_TRACE(size);
        ScopedOwnPipe own(size);
        ASSERT_TRUE(own.opened);
        // Each byte takes a page of its own: the pipe is full after as
        // many bytes as it has pages, and the move says so at once while
        // the producer waits for its next byte to be taken.
        Moves m = move_until(producer.read_end(), own.pipe, 1000);
        EXPECT_EQ(m.last, kPipeFull);
        EXPECT_EQ(m.moved, size / kPage);
        EXPECT_EQ(bytes_in(own.pipe.read_end), size / kPage);
        wait_for_bytes(producer.read_end(), 1);
        EXPECT_EQ(vidrask::move_into_pipe(producer.read_end(), own.pipe.write_end, 1000),
                  kPipeFull);
        EXPECT_EQ(bytes_in(producer.read_end()), 1) << "the next byte stays in the input";
        EXPECT_EQ(read_back(own.pipe, m.moved), pattern(came, m.moved));
        came += m.moved;
    }
    // Nothing was lost: the input goes on with the next byte.
    std::uint8_t next = 0;
    EXPECT_EQ(::read(producer.read_end(), &next, 1), 1);
    EXPECT_EQ(next, vidrask_test::pattern_byte(came));
}

TEST(MoveIntoPipeTest, AFullPipeIsToldAtOnceWhateverTheInputHas) {
    Watchdog watchdog("a move into a full pipe");
    struct Case {
        const char* what;
        std::int64_t input_bytes;  ///< in the input, its writer still there
    };
    const Case cases[] = {{"the input has bytes", 5000}, {"the input has none yet", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWriter producer(pattern(0, c.input_bytes),
                              vidrask_test::plain_writer(64 * 1024, Ending::kStaysOpen));
        ScopedOwnPipe own(kPage);
        ASSERT_TRUE(own.opened);
        Bytes fill = pattern(0, kPage);
        ASSERT_EQ(vidrask::write_all(own.pipe.write_end, fill.data(), kPage), kPage);
        wait_for_bytes(producer.read_end(), c.input_bytes);
        EXPECT_EQ(vidrask::move_into_pipe(producer.read_end(), own.pipe.write_end, 100),
                  kPipeFull);
        EXPECT_EQ(bytes_in(producer.read_end()), c.input_bytes);
        EXPECT_EQ(bytes_in(own.pipe.read_end), kPage);
    }
}

TEST(MoveIntoPipeTest, AnInputWithNothingYetIsWaitedFor) {
    Watchdog watchdog("a move that waits for its producer");
    Writing late = vidrask_test::plain_writer();
    late.delay = std::chrono::milliseconds(50);
    StreamWriter producer(pattern(0, 100), late);
    ScopedOwnPipe own(kPage);
    ASSERT_TRUE(own.opened);
    EXPECT_EQ(vidrask::move_into_pipe(producer.read_end(), own.pipe.write_end, 100), 100);
    EXPECT_EQ(read_back(own.pipe, 100), pattern(0, 100));
    EXPECT_EQ(vidrask::move_into_pipe(producer.read_end(), own.pipe.write_end, 100), 0);
}

TEST(MoveIntoPipeTest, AnInputTheSystemCannotMoveTakesNothing) {
    Watchdog watchdog("moves from inputs that are no pipes");
    // These inputs give their bytes to read() but not to splice() on
    // Linux: the move fails on its first byte and leaves them all to read.
    struct Case {
        const char* name;
        Bytes bytes;  ///< what a read gives
    };
    const Case cases[] = {{"/dev/null", {}},
                          {"/proc/self/cmdline", vidrask_test::read_file("/proc/self/cmdline")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int input = ::open(c.name, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(input, 0);
        ScopedOwnPipe own(kPage);
        ASSERT_TRUE(own.opened);
        EXPECT_EQ(vidrask::move_into_pipe(input, own.pipe.write_end, 100), -1);
        EXPECT_EQ(bytes_in(own.pipe.read_end), 0);
        Bytes read(c.bytes.size() + 1);
        ByteSpan span{read.data(), static_cast<std::int64_t>(read.size())};
        EXPECT_EQ(vidrask::read_next_scattered(input, &span, 1),
                  static_cast<std::int64_t>(c.bytes.size()));
        read.pop_back();
        EXPECT_EQ(read, c.bytes);
        ::close(input);
    }
    // A descriptor that cannot be read at all.
    StreamWriter producer({}, vidrask_test::plain_writer(64 * 1024, Ending::kStaysOpen));
    ScopedOwnPipe own(kPage);
    ASSERT_TRUE(own.opened);
    EXPECT_EQ(vidrask::move_into_pipe(producer.write_end(), own.pipe.write_end, 100), -1);
}

TEST(ReadOwnPipeTest, SpansTakeTheBytesInOrderAcrossBatches) {
    // Spans of 0 to 3 bytes, more than one readv takes.
    std::vector<std::int64_t> sizes;
    std::int64_t total = 0;
    for (int s = 0; s < 3000; ++s) {
        sizes.push_back(s % 4);
        total += s % 4;
    }
    ScopedOwnPipe own(total);
    ASSERT_TRUE(own.opened);
    Bytes bytes = pattern(7, total);
    ASSERT_EQ(vidrask::write_all(own.pipe.write_end, bytes.data(), total), total);
    Bytes placed(static_cast<size_t>(total));
    std::vector<ByteSpan> spans;
    std::int64_t at = 0;
    for (std::int64_t size : sizes) {
        spans.push_back(ByteSpan{placed.data() + at, size});
        at += size;
    }
    EXPECT_EQ(vidrask::read_own_pipe(own.pipe.read_end, spans.data(),
                                     static_cast<std::int32_t>(spans.size())),
              total);
    EXPECT_EQ(placed, bytes);
    EXPECT_EQ(bytes_in(own.pipe.read_end), 0);
}

/// A file of `size` bytes of the pattern, and one to copy into, in a
/// folder of the test; both open, closed at the end of the test.
struct CopyFiles {
    explicit CopyFiles(std::int64_t size) {
        std::string in = folder.file("in");
        vidrask_test::write_file(in, pattern(0, size));
        input = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        output_name = folder.file("out");
        output = ::open(output_name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    }
    ~CopyFiles() {
        ::close(input);
        ::close(output);
    }
    CopyFiles(const CopyFiles&) = delete;
    CopyFiles& operator=(const CopyFiles&) = delete;
    vidrask_test::ScopedTempDir folder;
    int input = -1;
    int output = -1;
    std::string output_name;
};

struct CopyCase {
    const char* name;
    std::int64_t file_size;
    std::int64_t offset;
    std::int64_t count;
    std::int64_t copied;  ///< what copy_through_pipe says, and the output holds
};

void PrintTo(const CopyCase& c, std::ostream* out) {
    *out << c.name;
}

class CopyThroughPipeTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyThroughPipeTest, CopiesTheBytesFromTheOffsetAndLeavesThePipeEmpty) {
    const CopyCase& c = GetParam();
    CopyFiles files(c.file_size);
    ScopedOwnPipe own(kMostPipe);
    ASSERT_TRUE(own.opened && files.input >= 0 && files.output >= 0);
    // Whatever was written before stays in front of the copy.
    ASSERT_EQ(vidrask::write_all(files.output, pattern(9, 54).data(), 54), 54);
    EXPECT_EQ(vidrask::copy_through_pipe(files.input, c.offset, files.output, c.count, own.pipe),
              c.copied);
    EXPECT_EQ(bytes_in(own.pipe.read_end), 0);
    Bytes want = pattern(9, 54);
    Bytes copied = pattern(c.offset, c.copied);
    want.insert(want.end(), copied.begin(), copied.end());
    EXPECT_TRUE(vidrask_test::read_file(files.output_name) == want);
}

INSTANTIATE_TEST_SUITE_P(
    Files, CopyThroughPipeTest,
    ::testing::Values(
        // More than a pipe holds, from an offset inside a page, so that the
        // pipe's pages hold pieces of the file's.
        CopyCase{"SeveralPipesFromAnOddOffset", 5 << 20, 4097, (3 << 20) + 13, (3 << 20) + 13},
        CopyCase{"ExactlyOnePipe", 3 << 20, 0, kMostPipe, kMostPipe},
        CopyCase{"PastTheEndOfTheInput", (2 << 20) + 100, 1000, 3 << 20, (2 << 20) - 900},
        CopyCase{"FromTheEndOfTheInput", 4096, 4096, 100, 0}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(CopyThroughPipeTest, AWriteThatFailsCopiesNothingAndLeavesThePipeEmptyForTheNext) {
    CopyFiles files(3 << 20);
    ScopedOwnPipe own(kMostPipe);
    ASSERT_TRUE(own.opened && files.input >= 0 && files.output >= 0);
    int read_only = ::open(files.output_name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    EXPECT_EQ(vidrask::copy_through_pipe(files.input, 0, read_only, 2 << 20, own.pipe), 0);
    ::close(read_only);
    EXPECT_EQ(bytes_in(own.pipe.read_end), 0);
    EXPECT_EQ(vidrask::copy_through_pipe(files.input, 10, files.output, 5000, own.pipe), 5000);
    EXPECT_TRUE(vidrask_test::read_file(files.output_name) == pattern(10, 5000));
}

TEST(ReadReadyTest, TakesWhatTheStreamHoldsAndNeverWaits) {
    Watchdog watchdog("reading what a pipe holds");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);  // as open_for_reading leaves a stream
    std::uint8_t got[12] = {};
    EXPECT_EQ(vidrask::read_ready(ends[0], got, sizeof got), 0) << "nothing sent yet";
    Bytes sent = pattern(3, 5);
    ASSERT_EQ(::write(ends[1], sent.data(), sent.size()), 5);
    EXPECT_EQ(vidrask::read_ready(ends[0], got, sizeof got), 5);
    EXPECT_TRUE(Bytes(got, got + 5) == sent);
    EXPECT_EQ(vidrask::read_ready(ends[0], got, sizeof got), 0) << "all taken";
    ::close(ends[1]);
    EXPECT_EQ(vidrask::read_ready(ends[0], got, sizeof got), 0) << "at its end";
    ::close(ends[0]);
}

}  // namespace
