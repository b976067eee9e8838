// Tests of the library's arithmetic frame reader, on files made by the AVI
// writer with known pixel patterns. Top-down frames are the frame source's
// (frame_source_test.cpp); the platform's gathered read under them is
// tested in tests/platform/file_io_test.cpp.
#include "avi/avi.h"

#include <climits>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::capture_stdout;
using vidrask_test::ScopedTempDir;

constexpr std::int32_t kMovi = 2040;  // movi_position of every file of the writer
constexpr std::uint8_t kUntouched = 0xCC;

std::int32_t frame_bytes(std::int32_t width, std::int32_t height) {
    return height * (3 * width + width % 4);
}

/// A file and its open descriptor, both gone at the end of the scope.
class OpenFile {
public:
    explicit OpenFile(const Bytes& bytes) {
        path_ = dir_.file("in.avi");
        vidrask_test::write_file(path_, bytes);
        fd_ = vidrask::open_for_reading(path_.c_str());
        EXPECT_GE(fd_, 0);
    }
    ~OpenFile() { vidrask::close_file(fd_); }
    int fd() const { return fd_; }

private:
    ScopedTempDir dir_;
    std::string path_;
    int fd_ = -1;
};

struct FrameRead {
    std::int32_t result;
    std::string output;
    Bytes image;  ///< 54 header bytes and the pixel area
};

/// read_frame into an image whose bytes all start as kUntouched.
FrameRead read(int fd, std::int32_t frame_size, std::int32_t index) {
    FrameRead r{};
    r.image.assign(54 + static_cast<size_t>(frame_size), kUntouched);
    std::int32_t length = static_cast<std::int32_t>(r.image.size());
    r.output = capture_stdout(
        [&] { r.result = vidrask::read_frame(fd, kMovi, r.image.data(), length, index); });
    return r;
}

bool header_untouched(const FrameRead& r) {
    for (size_t i = 0; i < 54; ++i) {
        if (r.image[i] != kUntouched) {
            return false;
        }
    }
    return true;
}

Bytes pixel_area(const FrameRead& r) {
    return Bytes(r.image.begin() + 54, r.image.end());
}

TEST(FrameReaderTest, Positions) {
    struct Case {
        std::int32_t movi, index, frame_size;
        std::int64_t position;
    };
    static const Case kCases[] = {
        {2040, 0, 230400, 2056},
        {2040, 1, 230400, 232464},
        {2040, 3, 0, 2080},  // empty frames lie 8 bytes apart
        {216, 2, 24, 296},
        {2040, 65535, 921600, 60397582336},
        {2147483647, 2147483647, 2147483647, 4611686033459773448},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.index);
        EXPECT_EQ(vidrask::frame_position(k.movi, k.index, k.frame_size), k.position);
    }
}

TEST(FrameReaderTest, ReadsEachFrameBehindTheHeader) {
    for (std::int32_t width = 1; width <= 5; ++width) {
        SCOPED_TRACE(width);
        OpenFile file(vidrask_test::make_avi(width, 3, 3, 25));
        std::int32_t size = frame_bytes(width, 3);
        for (std::int32_t i = 0; i < 3; ++i) {
            FrameRead r = read(file.fd(), size, i);
            EXPECT_EQ(r.result, size);
            EXPECT_EQ(r.output, "");
            EXPECT_TRUE(header_untouched(r));
            EXPECT_EQ(pixel_area(r), vidrask_test::frame_pixels(width, 3, i)) << "frame " << i;
        }
    }
}

TEST(FrameReaderTest, MissingAndShortFrames) {
    // 4 x 2, frame size 24: frame 1's data from 2088 to 2112.
    Bytes full = vidrask_test::make_avi(4, 2, 2, 25);
    Bytes two_frames(full.begin(), full.begin() + 2112);
    OpenFile file(two_frames);
    FrameRead r = read(file.fd(), 24, 1);
    EXPECT_EQ(r.result, 24);
    r = read(file.fd(), 24, 2);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, "Chyba: nelze nacist snimek #2\n");
    OpenFile cut(Bytes(full.begin(), full.begin() + 2111));
    r = read(cut.fd(), 24, 1);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, "Chyba: nelze nacist snimek #1\n");
    // What arrived stays in the pixel area.
    Bytes expected = vidrask_test::frame_pixels(4, 2, 1);
    expected.back() = kUntouched;
    EXPECT_EQ(pixel_area(r), expected);
}

TEST(FrameReaderTest, EmptyFramesReadNothing) {
    OpenFile file(vidrask_test::make_avi(4, 2, 1, 25));
    for (std::int32_t index : {0, 1, 1000}) {
        SCOPED_TRACE(index);
        FrameRead r = read(file.fd(), 0, index);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_TRUE(header_untouched(r));
    }
}

TEST(FrameReaderTest, ImageShorterThanItsHeaderIsRefused) {
    OpenFile file(vidrask_test::make_avi(4, 2, 1, 25));
    Bytes image(54, kUntouched);
    std::int32_t result = 0;
    std::string out = capture_stdout(
        [&] { result = vidrask::read_frame(file.fd(), kMovi, image.data(), 53, 0); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "Chyba: nelze nacist snimek #0\n");
}

TEST(FrameReaderTest, PositionsBeyond31BitsAreNotRead) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a sparse file of 3 GiB, made with ftruncate, which Windows lacks";
#endif
    // A sparse file of 3 GiB: a read at any offset in it would succeed, so
    // only the position check can refuse.
    ScopedTempDir dir;
    std::string path = dir.file("big.avi");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    // Frame size 48, chunks 56 apart: frame 38347885 lies at
    // 2056 + 38347885 x 56 = 2147483616, frame 38347886 at 2147483672.
    // Frame -38347886 would lie before the start of the file.
    struct Case {
        std::int32_t index;
        std::int32_t result;
        const char* output;
    };
    static const Case kCases[] = {
        {38347885, 48, ""},
        {38347886, -1, "Chyba: nelze nacist snimek #38347886\n"},
        {INT32_MAX, -1, "Chyba: nelze nacist snimek #2147483647\n"},
        {-1, 48, ""},  // the index is not checked: read where it points, at 2000
        {-38347886, -1, "Chyba: nelze nacist snimek #-38347886\n"},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.index);
        FrameRead r = read(fd, 48, k.index);
        EXPECT_EQ(r.result, k.result);
        EXPECT_EQ(r.output, k.output);
    }
    // A large frame whose 32-bit position would wrap to a small one.
    // 2056 + 4661 x 921608 = 4295616944, which is 649648 modulo 2^32.
    FrameRead r = read(fd, 921600, 4661);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, "Chyba: nelze nacist snimek #4661\n");
    ::close(fd);
}

}  // namespace
