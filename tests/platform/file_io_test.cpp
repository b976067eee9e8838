// Tests of the platform's gathered reads (file_io.h), called directly: at
// an offset of a file (read_at_scattered, under the frame source's
// top-down reads) and from a stream (read_next_scattered, under every read
// of a pipe), and of what is_stream tells apart.
#include "platform/file_io.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

constexpr std::uint8_t kUntouched = 0xCC;
constexpr std::int64_t kContentSize = 10000;

/// 10000 bytes in which no short run repeats.
Bytes content() {
    Bytes bytes(static_cast<size_t>(kContentSize));
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    }
    return bytes;
}

/// Buffers of the given sizes, each one byte longer to show an overrun,
/// all kUntouched, and the spans over them.
struct Targets {
    std::vector<Bytes> buffers;
    std::vector<vidrask::ByteSpan> spans;
};

Targets targets_of(const std::vector<std::int64_t>& sizes) {
    Targets t;
    t.buffers.reserve(sizes.size());
    for (std::int64_t size : sizes) {
        t.buffers.emplace_back(static_cast<size_t>(size) + 1, kUntouched);
        t.spans.push_back({t.buffers.back().data(), size});
    }
    return t;
}

std::int32_t count_of(const Targets& t) {
    return static_cast<std::int32_t>(t.spans.size());
}

/// Checks that the spans hold `filled` bytes of `bytes` from `from` on, in
/// order, and that everything behind them is untouched.
void expect_filled(const Targets& t, const Bytes& bytes, std::int64_t from, std::int64_t filled) {
    std::int64_t at = from;
    std::int64_t left = filled;
    for (size_t s = 0; s < t.spans.size(); ++s) {
        for (std::int64_t b = 0; b < t.spans[s].size; ++b, ++at, --left) {
            std::uint8_t want = left > 0 ? bytes[static_cast<size_t>(at)] : kUntouched;
            ASSERT_EQ(t.buffers[s][static_cast<size_t>(b)], want) << "span " << s << " byte " << b;
        }
        EXPECT_EQ(t.buffers[s].back(), kUntouched) << "span " << s << " overrun";
    }
}

/// `count` spans of 1 to 3 bytes, and their sum.
std::vector<std::int64_t> small_spans(int count, std::int64_t* total) {
    std::vector<std::int64_t> sizes;
    *total = 0;
    for (int s = 0; s < count; ++s) {
        sizes.push_back(1 + s % 3);
        *total += 1 + s % 3;
    }
    return sizes;
}

/// `empty` empty spans, then one of 5 bytes.
std::vector<std::int64_t> empty_then_five(int empty) {
    std::vector<std::int64_t> sizes(static_cast<size_t>(empty), 0);
    sizes.push_back(5);
    return sizes;
}

// read_at_scattered batches the spans into preadv calls of at most IOV_MAX
// pieces (Windows: one positioned read per span).
class ScatteredReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        content_ = content();
        vidrask_test::write_file(dir_.file("in.avi"), content_);
        fd_ = vidrask::open_for_reading(dir_.file("in.avi").c_str());
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { vidrask::close_file(fd_); }

    /// Reads spans of the given sizes from `offset`; checks that they hold
    /// the file's `expected_bytes` in order and returns the result.
    std::int64_t read_spans(std::int64_t offset, const std::vector<std::int64_t>& sizes,
                            std::int64_t expected_bytes) {
        Targets t = targets_of(sizes);
        std::int64_t got = vidrask::read_at_scattered(fd_, offset, t.spans.data(), count_of(t));
        expect_filled(t, content_, offset, expected_bytes);
        return got;
    }

    ScopedTempDir dir_;
    Bytes content_;
    int fd_ = -1;
};

TEST_F(ScatteredReadTest, SpansTakeConsecutiveBytes) {
    EXPECT_EQ(read_spans(0, {1, 2, 3, 4, 5}, 15), 15);
    EXPECT_EQ(read_spans(100, {0, 7, 0, 0, 9, 0}, 16), 16);
    EXPECT_EQ(read_spans(5, {}, 0), 0);
    EXPECT_EQ(read_spans(9990, {0}, 0), 0);
}

TEST_F(ScatteredReadTest, ManySpansCrossBatches) {
    // 3000 spans of 1 to 3 bytes: more than one batch of IOV_MAX pieces.
    std::int64_t total = 0;
    std::vector<std::int64_t> sizes = small_spans(3000, &total);
    ASSERT_LE(total, 9000);
    EXPECT_EQ(read_spans(1000, sizes, total), total);
    // 1024 spans exactly, then 1025.
    EXPECT_EQ(read_spans(0, std::vector<std::int64_t>(1024, 4), 4096), 4096);
    EXPECT_EQ(read_spans(0, std::vector<std::int64_t>(1025, 4), 4100), 4100);
}

TEST_F(ScatteredReadTest, MoreEmptySpansThanABatchComeBeforeTheBytes) {
    // A batch of empty spans alone reads nothing, which is no end of the file.
    EXPECT_EQ(read_spans(300, empty_then_five(1024), 5), 5);
    EXPECT_EQ(read_spans(300, empty_then_five(2100), 5), 5);
}

TEST_F(ScatteredReadTest, EndOfFileGivesShortCount) {
    EXPECT_EQ(read_spans(9990, {4, 4, 4, 4}, 10), 10);
    EXPECT_EQ(read_spans(10000, {4}, 0), 0);
    EXPECT_EQ(read_spans(20000, {4, 4}, 0), 0);
    std::vector<std::int64_t> sizes(2000, 6);  // 12000 bytes from 0: 10000 arrive
    EXPECT_EQ(read_spans(0, sizes, 10000), 10000);
}

TEST_F(ScatteredReadTest, RefusesNegativeOffsetAndBadDescriptor) {
    std::uint8_t byte = 0;
    vidrask::ByteSpan span{&byte, 1};
    EXPECT_EQ(vidrask::read_at_scattered(fd_, -1, &span, 1), -1);
    EXPECT_EQ(vidrask::read_at_scattered(-1, 0, &span, 1), -1);
}

/// A pipe whose write end a thread fills with `bytes`, `piece` bytes a
/// write, a little apart so that reads come back short, then closes. The
/// first `held` bytes are in the pipe from the start; the thread writes
/// the rest after a stall of `stall`.
class FilledPipe {
public:
    FilledPipe(const Bytes& bytes, std::int64_t piece, std::chrono::microseconds pause,
               std::int64_t held = 0, std::chrono::milliseconds stall = {})
        : bytes_(bytes) {
        int ends[2] = {-1, -1};
#ifdef _WIN32
        EXPECT_EQ(_pipe(ends, 1 << 16, _O_BINARY), 0);
#else
        EXPECT_EQ(::pipe(ends), 0);
#endif
        read_end_ = ends[0];
        int write_end = ends[1];
        vidrask::write_all(write_end, bytes_.data(), held);
        writer_ = std::thread([this, write_end, piece, pause, held, stall] {
            std::this_thread::sleep_for(stall);
            std::int64_t total = static_cast<std::int64_t>(bytes_.size());
            for (std::int64_t at = held; at < total; at += piece) {
                std::this_thread::sleep_for(pause);
                std::int64_t size = std::min<std::int64_t>(piece, total - at);
                vidrask::write_all(write_end, bytes_.data() + at, size);
            }
            vidrask::close_file(write_end);
        });
    }
    ~FilledPipe() {
        writer_.join();
        vidrask::close_file(read_end_);
    }
    int fd() const { return read_end_; }

private:
    Bytes bytes_;
    int read_end_ = -1;
    std::thread writer_;
};

/// Reads spans of the given sizes from a pipe that `bytes` come through in
/// pieces of 61 bytes; checks that they hold the first `expected_bytes` in
/// order and returns the result.
std::int64_t read_piped(const Bytes& bytes, const std::vector<std::int64_t>& sizes,
                        std::int64_t expected_bytes) {
    FilledPipe pipe(bytes, 61, std::chrono::microseconds(20));
    Targets t = targets_of(sizes);
    std::int64_t got = vidrask::read_next_scattered(pipe.fd(), t.spans.data(), count_of(t));
    expect_filled(t, bytes, 0, expected_bytes);
    return got;
}

TEST(StreamReadTest, SpansTakeTheBytesInOrderAsTheyCome) {
    Bytes bytes = content();
    std::int64_t total = 0;
    std::vector<std::int64_t> many = small_spans(3000, &total);
    const struct {
        const char* what;
        std::vector<std::int64_t> sizes;
        std::int64_t bytes;
    } cases[] = {
        {"a few spans", {1, 2, 3, 4, 5}, 15},
        {"empty spans among them", {0, 7, 0, 0, 9, 0}, 16},
        {"no span", {}, 0},
        {"one span longer than the pieces", {kContentSize}, kContentSize},
        {"more spans than a batch", many, total},
        {"more empty spans than a batch first", empty_then_five(2100), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(read_piped(bytes, c.sizes, c.bytes), c.bytes);
    }
}

TEST(StreamReadTest, TheEndOfTheStreamGivesAShortCountThenNothing) {
    Bytes bytes = content();
    bytes.resize(10);
    FilledPipe pipe(bytes, 3, std::chrono::microseconds(100));
    Targets first = targets_of({4, 4, 4, 4});
    EXPECT_EQ(vidrask::read_next_scattered(pipe.fd(), first.spans.data(), count_of(first)), 10);
    expect_filled(first, bytes, 0, 10);
    Targets after = targets_of({4});
    EXPECT_EQ(vidrask::read_next_scattered(pipe.fd(), after.spans.data(), count_of(after)), 0);
    expect_filled(after, bytes, 0, 0);
}

TEST(StreamReadTest, AStreamLeftNonBlockingIsWaitedFor) {
#ifdef _WIN32
    GTEST_SKIP() << "a descriptor left non-blocking (O_NONBLOCK) is POSIX's";
#else
    // The writer starts late: the first read finds nothing yet (EAGAIN).
    Bytes bytes = content();
    FilledPipe pipe(bytes, 5000, std::chrono::milliseconds(20));
    ASSERT_EQ(::fcntl(pipe.fd(), F_SETFL, ::fcntl(pipe.fd(), F_GETFL) | O_NONBLOCK), 0);
    Targets t = targets_of({3000, kContentSize - 3000});
    EXPECT_EQ(vidrask::read_next_scattered(pipe.fd(), t.spans.data(), count_of(t)), kContentSize);
    expect_filled(t, bytes, 0, kContentSize);
#endif
}

/// The StallLook of the tests: counts its calls; the run goes on while
/// `goes_on` says so.
struct Looks {
    int calls = 0;
    bool goes_on = true;
};

bool count_look(void* context) {
    auto* looks = static_cast<Looks*>(context);
    ++looks->calls;
    return looks->goes_on;
}

// While the writer stalls, a read of the stream calls the thread's
// StallLook again and again (every 10 ms; on Windows, where the waiting
// read is cancelled for it, at the clock's ticks); the read then goes on,
// and takes every byte in order, or ends where the look says, with what it
// took. Without a look, the read only waits.
TEST(StreamReadTest, AReadThatWaitsLooksAtTheThreadsOtherWork) {
    constexpr std::int64_t kFirst = 100;
    const auto stall = std::chrono::milliseconds(300);
    Bytes bytes = content();
    for (bool goes_on : {true, false}) {
        SCOPED_TRACE(goes_on ? "the look lets it go on" : "the look ends it");
        FilledPipe pipe(bytes, kContentSize, std::chrono::microseconds(0), kFirst, stall);
#ifndef _WIN32
        // As the program's own descriptors of a stream (open_for_reading).
        ASSERT_EQ(::fcntl(pipe.fd(), F_SETFL, ::fcntl(pipe.fd(), F_GETFL) | O_NONBLOCK), 0);
#endif
        Looks looks;
        looks.goes_on = goes_on;
        vidrask::set_stall_look(count_look, &looks);
        Targets t = targets_of({kContentSize});
        std::int64_t got = vidrask::read_next_scattered(pipe.fd(), t.spans.data(), count_of(t));
        vidrask::set_stall_look(nullptr, nullptr);
        if (goes_on) {
            EXPECT_EQ(got, kContentSize);
            expect_filled(t, bytes, 0, kContentSize);
            EXPECT_GE(looks.calls, 3) << "300 ms of stall";
        } else {
            EXPECT_EQ(got, kFirst);
            expect_filled(t, bytes, 0, kFirst);
            EXPECT_EQ(looks.calls, 1);
        }
    }
    FilledPipe pipe(bytes, kContentSize, std::chrono::microseconds(0), kFirst,
                    std::chrono::milliseconds(50));
    Targets t = targets_of({kContentSize});
    EXPECT_EQ(vidrask::read_next_scattered(pipe.fd(), t.spans.data(), count_of(t)), kContentSize);
}

TEST(StreamReadTest, RefusesABadDescriptor) {
    std::uint8_t byte = 0;
    vidrask::ByteSpan span{&byte, 1};
    EXPECT_EQ(vidrask::read_next_scattered(-1, &span, 1), -1);
}

TEST(IsStreamTest, APipeIsAStreamAFileIsNot) {
    FilledPipe pipe(Bytes(1, 0), 1, std::chrono::microseconds(0));
    EXPECT_TRUE(vidrask::is_stream(pipe.fd()));
    ScopedTempDir dir;
    vidrask_test::write_file(dir.file("in.avi"), content());
    int file = vidrask::open_for_reading(dir.file("in.avi").c_str());
    ASSERT_GE(file, 0);
    EXPECT_FALSE(vidrask::is_stream(file));
    vidrask::close_file(file);
    EXPECT_FALSE(vidrask::is_stream(-1));
}

TEST(IsStreamTest, AFifoAndACharacterDeviceAreStreams) {
#ifdef _WIN32
    GTEST_SKIP() << "FIFOs and /dev/null are POSIX's";
#else
    ScopedTempDir dir;
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opened for reading and writing, the FIFO is there without a writer.
    int fd = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(vidrask::is_stream(fd));
    ::close(fd);
    int null = vidrask::open_for_reading("/dev/null");
    ASSERT_GE(null, 0);
    EXPECT_TRUE(vidrask::is_stream(null));
    vidrask::close_file(null);
#endif
}

TEST(IsStreamTest, APipesBufferGrowsToOneMebibyte) {
#if !defined(F_GETPIPE_SZ)
    GTEST_SKIP() << "the size of a pipe's buffer (F_GETPIPE_SZ) is Linux's";
#else
    // So that the writer of a video can run more than a frame ahead.
    FilledPipe pipe(Bytes(1, 0), 1, std::chrono::microseconds(0));
    ASSERT_EQ(::fcntl(pipe.fd(), F_GETPIPE_SZ), 1 << 16);
    EXPECT_TRUE(vidrask::is_stream(pipe.fd()));
    EXPECT_EQ(::fcntl(pipe.fd(), F_GETPIPE_SZ), 1 << 20);
#endif
}

}  // namespace
