// Where a frame's stored bytes go in its image (frame_byte_spans,
// frame_chunk_readable, frame_source.h), held against read_located_frame,
// on Linux. The stored bytes are a pattern in which a byte from another
// offset shows.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "avi/frame_source.h"
#include "bmp/bmp.h"
#include "platform/file_io.h"
#include "support/pipe_support.h"
#include "support/test_support.h"

namespace {

using vidrask::ByteSpan;
using vidrask::FrameLocation;
using vidrask::kBmpHeaderSize;
using vidrask_test::Bytes;
using vidrask_test::pattern;
using vidrask_test::ScopedTempDir;

constexpr std::uint8_t kUntouched = 0xCC;

/// A frame of `height` rows of `row` bytes each, stored as the bytes at
/// `kAt` of a file that the pattern fills.
struct StoredFrame {
    std::int64_t row;
    std::int32_t height;
    bool top_down;
};

constexpr std::int64_t kAt = 37;

class FrameSpansTest : public ::testing::Test {
protected:
    void SetUp() override {
        vidrask_test::write_file(dir_.file("frame"), pattern(0, 4096));
        fd_ = vidrask::open_for_reading(dir_.file("frame").c_str());
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override { vidrask::close_file(fd_); }

    /// The image read_located_frame makes of the frame: its header bytes
    /// left untouched.
    Bytes located(const StoredFrame& f) {
        std::int32_t length = image_length(f);
        Bytes image(static_cast<size_t>(length), kUntouched);
        FrameLocation location{kAt, length - kBmpHeaderSize};
        EXPECT_EQ(vidrask::read_located_frame(vidrask::file_source(fd_), location, image.data(),
                                              length, f.height, f.top_down),
                  0);
        return image;
    }

    static std::int32_t image_length(const StoredFrame& f) {
        return static_cast<std::int32_t>(kBmpHeaderSize + f.row * f.height);
    }

    ScopedTempDir dir_;
    int fd_ = -1;
};

/// Places the stored bytes `from` to `to` - 1 of the frame into `image`
/// through the spans that frame_byte_spans gives, `room` at a time,
/// checking each answer on the way.
void place(const StoredFrame& f, std::int64_t from, std::int64_t to, std::int32_t room,
           Bytes* image) {
    std::int32_t length = static_cast<std::int32_t>(image->size());
    std::uint8_t* pixels = image->data() + kBmpHeaderSize;
    std::uint8_t* end = image->data() + image->size();
    std::vector<ByteSpan> spans(static_cast<size_t>(room) + 1);
    while (from < to) {
        std::int64_t covered = -1;
        std::int32_t used = vidrask::frame_byte_spans(image->data(), length, f.height, f.top_down,
                                                      from, to - from, spans.data(), room,
                                                      &covered);
        ASSERT_GE(used, 1);
        ASSERT_LE(used, room);
        ASSERT_GT(covered, 0);
        ASSERT_TRUE(covered == to - from || used == room) << "stopped with room left";
        std::int64_t sum = 0;
        Bytes stored = pattern(kAt + from, covered);
        for (std::int32_t s = 0; s < used; ++s) {
            ASSERT_GT(spans[static_cast<size_t>(s)].size, 0);
            ASSERT_GE(spans[static_cast<size_t>(s)].data, pixels);
            ASSERT_LE(spans[static_cast<size_t>(s)].data + spans[static_cast<size_t>(s)].size,
                      end);
            for (std::int64_t b = 0; b < spans[static_cast<size_t>(s)].size; ++b) {
                spans[static_cast<size_t>(s)].data[b] = stored[static_cast<size_t>(sum + b)];
            }
            sum += spans[static_cast<size_t>(s)].size;
        }
        ASSERT_EQ(sum, covered);
        from += covered;
    }
}

TEST_F(FrameSpansTest, EverySplitOfTheStoredBytesMakesTheLocatedImage) {
    // Rows of odd lengths as well as whole words, one row and many, the
    // spans given one, two, three at a time or all at once.
    const StoredFrame frames[] = {{7, 3, true},  {7, 3, false}, {13, 5, true}, {13, 5, false},
                                  {1, 6, true},  {12, 4, true}, {12, 4, false}, {48, 1, true},
                                  {4, 1, true},  {3, 9, true}};
    const std::int32_t rooms[] = {1, 2, 3, 1024};
    for (const StoredFrame& f : frames) {
        SCOPED_TRACE(testing::Message() << f.height << " rows of " << f.row << " bytes, "
                                        << (f.top_down ? "top row first" : "bottom row first"));
        Bytes want = located(f);
        std::int64_t size = f.row * f.height;
        for (std::int32_t room : rooms) {
            for (std::int64_t from = 0; from <= size; ++from) {
                for (std::int64_t to = from; to <= size; ++to) {
                    SCOPED_TRACE(testing::Message() << "room " << room << ", bytes " << from
                                                    << " to " << to);
                    // Three pieces, each placed on its own: the middle one
                    // may begin and end inside a row.
                    Bytes image(want.size(), kUntouched);
                    ASSERT_NO_FATAL_FAILURE(place(f, from, to, room, &image));
                    ASSERT_NO_FATAL_FAILURE(place(f, 0, from, room, &image));
                    ASSERT_NO_FATAL_FAILURE(place(f, to, size, room, &image));
                    ASSERT_EQ(image, want);
                }
            }
        }
    }
}

TEST_F(FrameSpansTest, NothingToPlaceOrNoRoomGivesNoSpans) {
    const StoredFrame f{7, 3, true};
    Bytes image(static_cast<size_t>(image_length(f)), kUntouched);
    ByteSpan span{nullptr, -1};
    const struct {
        std::int64_t count;
        std::int32_t room;
    } cases[] = {{0, 4}, {5, 0}};
    for (const auto& c : cases) {
        std::int64_t covered = -1;
        EXPECT_EQ(vidrask::frame_byte_spans(image.data(), image_length(f), f.height, true, 2,
                                            c.count, &span, c.room, &covered),
                  0);
        EXPECT_EQ(covered, 0);
    }
}

TEST(FrameChunkReadableTest, OnlyAChunkThatReadLocatedFrameReads) {
    const std::int32_t length = kBmpHeaderSize + 21;  // 3 rows of 7 bytes
    struct Case {
        const char* what;
        FrameLocation location;
        std::int32_t length;
        std::int32_t height;
        bool top_down;
        bool readable;
    };
    const Case cases[] = {
        {"the frame size, bottom row first", {100, 21}, length, 3, false, true},
        {"the frame size, top row first, whole rows", {100, 21}, length, 3, true, true},
        {"at offset 0", {0, 21}, length, 3, true, true},
        {"no data before a dropped frame", {-1, 21}, length, 3, false, false},
        {"a byte short", {100, 20}, length, 3, false, false},
        {"a byte over", {100, 22}, length, 3, false, false},
        {"top row first, rows not whole", {100, 21}, length, 4, true, false},
        {"bottom row first, rows not whole", {100, 21}, length, 4, false, true},
        {"top row first, no rows", {100, 21}, length, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vidrask::frame_chunk_readable(c.location, c.length, c.height, c.top_down),
                  c.readable);
    }
}

}  // namespace
