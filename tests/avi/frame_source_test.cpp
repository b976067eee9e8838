// The frame source as a library caller sees it: the walk's locations, the
// count, reading a located frame (with the next header read ahead), and
// one frame found through the file's index agreeing with the walk. Files
// are built chunk by chunk (tests/support/avi_layout.h); every frame's
// pixels say which frame they are, so a location one chunk off shows.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "bmp/bmp.h"
#include "platform/file_io.h"
#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::Chunk;
using vidrask_test::HeaderSettings;
using vidrask_test::Layout;
using vidrask_test::ScopedTempDir;

using vidrask_test::dropped_frame;
using vidrask_test::frame_chunk;
using vidrask_test::frame_chunks;
using vidrask_test::junk_chunk;
using vidrask_test::rec_list;
using vidrask_test::sized_frame;
using vidrask_test::sound_chunk;

constexpr int kWidth = 5;  // rows of 15 bytes and 1 byte of padding
constexpr int kHeight = 3;
constexpr int kFrameSize = 48;
constexpr int kImageLength = vidrask::kBmpHeaderSize + kFrameSize;
constexpr int kZeros = -1;  // a frame whose pixels are all zero
constexpr std::int64_t kIdx1OffsetField = 8;

HeaderSettings header(std::uint32_t total_frames, bool sound = false) {
    HeaderSettings settings = vidrask_test::video_header(kWidth, kHeight, total_frames);
    return sound ? vidrask_test::with_sound(settings) : settings;
}

Layout one_part(const HeaderSettings& settings, std::vector<Chunk> movi) {
    return vidrask_test::build_layout(
        {vidrask_test::avi_part(settings, {junk_chunk(20), vidrask_test::movi_list(std::move(movi)),
                                       vidrask_test::idx1_chunk()})});
}

/// Two OpenDML parts with an indx and an ix00 in each "movi".
Layout two_parts(int first_part, int frames) {
    HeaderSettings settings = header(static_cast<std::uint32_t>(first_part));
    settings.dmlh_total = frames;
    return vidrask_test::two_part_video(settings, first_part, frames, true);
}

/// An open video file in a folder of its own, with its header read.
struct OpenVideo {
    ScopedTempDir dir;
    int fd = -1;
    vidrask::AviInfo info{};

    explicit OpenVideo(const Bytes& bytes) {
        vidrask_test::write_file(dir.file("in.avi"), bytes);
        fd = vidrask::open_for_reading(dir.file("in.avi").c_str());
        std::string printed = vidrask_test::capture_stdout(
            [&] { EXPECT_EQ(vidrask::read_avi_header(fd, &info), 0); });
        EXPECT_EQ(printed, "");
    }
    ~OpenVideo() { vidrask::close_file(fd); }
};

/// The pixel area a frame image holds after frame `frame` (kZeros: none).
Bytes pixels_of(int frame) {
    return frame == kZeros ? Bytes(kFrameSize, 0) : vidrask_test::frame_pixels(kWidth, kHeight, frame);
}

Bytes pixel_area(const std::vector<std::uint8_t>& image) {
    return Bytes(image.begin() + vidrask::kBmpHeaderSize, image.end());
}

struct WalkCase {
    std::string what;
    Layout file;
    std::vector<int> pixels;  ///< for each frame chunk in walk order, whose pixels it stores
};

std::vector<WalkCase> walk_cases() {
    return {
        {"frames back to back", one_part(header(4), frame_chunks(kWidth, kHeight, 0, 4)),
         {0, 1, 2, 3}},
        {"rec lists, JUNK, sound and an odd-size chunk between the frames",
         one_part(header(4, true),
                  {rec_list({frame_chunk(kWidth, kHeight, 0), sound_chunk(7)}), junk_chunk(3),
                   frame_chunk(kWidth, kHeight, 1), sound_chunk(5),
                   rec_list({rec_list({frame_chunk(kWidth, kHeight, 2)}), junk_chunk(1)}),
                   frame_chunk(kWidth, kHeight, 3, "00DC")}),
         {0, 1, 2, 3}},
        {"dropped frames repeat the frame before them, the first is all zero",
         one_part(header(5), {dropped_frame(), frame_chunk(kWidth, kHeight, 1), dropped_frame(),
                              dropped_frame(), frame_chunk(kWidth, kHeight, 4)}),
         {kZeros, 1, 1, 1, 4}},
        {"two OpenDML parts with their indexes", two_parts(3, 7), {0, 1, 2, 3, 4, 5, 6}},
    };
}

TEST(FrameSourceTest, TheWalkFindsEveryFrameInOrderAndReadsItsPixels) {
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.what);
        OpenVideo video(c.file.bytes);
        EXPECT_EQ(vidrask::count_frame_chunks(video.fd, video.info.movi_position),
                  static_cast<std::int64_t>(c.pixels.size()));
        EXPECT_EQ(video.info.frame_count, static_cast<std::int32_t>(c.pixels.size()));

        vidrask::FrameWalk walk;
        vidrask::start_frame_walk(vidrask::file_source(video.fd), video.info.movi_position,
                                  &walk);
        std::vector<std::uint8_t> image(kImageLength, 0xEE);
        for (size_t i = 0; i < c.pixels.size(); ++i) {
            SCOPED_TRACE(i);
            vidrask::FrameLocation location{};
            ASSERT_TRUE(vidrask::next_frame(&walk, &location));
            ASSERT_EQ(vidrask::read_located_frame(&walk, location, image.data(), kImageLength,
                                                  kHeight, false),
                      0);
            EXPECT_TRUE(pixel_area(image) == pixels_of(c.pixels[i]));
        }
        vidrask::FrameLocation beyond{};
        EXPECT_FALSE(vidrask::next_frame(&walk, &beyond));
    }
}

TEST(FrameSourceTest, OneFrameThroughTheIndexIsTheWalksFrame) {
    for (const WalkCase& c : walk_cases()) {
        SCOPED_TRACE(c.what);
        OpenVideo video(c.file.bytes);
        vidrask::FrameWalk walk;
        vidrask::start_frame_walk(vidrask::file_source(video.fd), video.info.movi_position,
                                  &walk);
        for (size_t k = 0; k < c.pixels.size(); ++k) {
            SCOPED_TRACE(k);
            vidrask::FrameLocation walked{};
            vidrask::FrameLocation found{};
            ASSERT_TRUE(vidrask::next_frame(&walk, &walked));
            ASSERT_TRUE(vidrask::find_frame(video.fd, video.info, static_cast<std::int32_t>(k),
                                            &found));
            EXPECT_EQ(found.offset, walked.offset);
            EXPECT_EQ(found.size, walked.size);
        }
    }
}

// An index entry is believed only when it points at a frame chunk of the
// frame size; else the walk finds the frame.
TEST(FrameSourceTest, AnIndexEntryThatDoesNotCheckOutLeavesTheFrameToTheWalk) {
    Layout file = one_part(header(4), frame_chunks(kWidth, kHeight, 0, 4));
    const std::int64_t entry_2 = file.idx1_header + 8 + 2 * 16 + kIdx1OffsetField;
    const std::int64_t frame_2_data = file.frame_headers[2] + 8;
    struct Case {
        const char* what;
        std::int64_t points_at;  ///< chunk header offset, from the "movi" type field
    };
    const Case cases[] = {
        {"into the pixels of frame 2", frame_2_data + 4 - file.movi_type},
        {"at the idx1 chunk", file.idx1_header - file.movi_type},
        {"beyond the end of the file",
         static_cast<std::int64_t>(file.bytes.size()) + 64 - file.movi_type},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = file.bytes;
        vidrask_test::put_u32(bytes, entry_2, static_cast<std::uint32_t>(c.points_at));
        OpenVideo video(bytes);
        vidrask::FrameLocation found{};
        ASSERT_TRUE(vidrask::find_frame(video.fd, video.info, 2, &found));
        EXPECT_EQ(found.offset, frame_2_data);
        EXPECT_EQ(found.size, kFrameSize);
    }
}

TEST(FrameSourceTest, ReadingALocatedFrame) {
    Layout file = one_part(header(3), {frame_chunk(kWidth, kHeight, 0), sized_frame(kFrameSize + 4),
                                       frame_chunk(kWidth, kHeight, 2)});
    Bytes cut(file.bytes.begin(), file.bytes.begin() + file.frame_headers[2] + 8 + kFrameSize - 1);
    OpenVideo video(cut);
    std::vector<std::uint8_t> image(kImageLength, 0xEE);
    const std::int64_t frame_0 = file.frame_headers[0] + 8;

    // Rows stored top row first are turned: file row r is image row 2 - r.
    const vidrask::ByteSource source = vidrask::file_source(video.fd);
    ASSERT_EQ(vidrask::read_located_frame(source, {frame_0, kFrameSize}, image.data(),
                                          kImageLength, kHeight, true),
              0);
    Bytes rows = pixels_of(0);
    const int row = kFrameSize / kHeight;
    for (int r = 0; r < kHeight; ++r) {
        EXPECT_TRUE(std::equal(rows.begin() + r * row, rows.begin() + (r + 1) * row,
                               image.begin() + vidrask::kBmpHeaderSize + (kHeight - 1 - r) * row))
            << "row " << r;
    }
    // A chunk of another size than the frame's, and a frame cut by the end
    // of the file, are not read; no location means a frame of zeros.
    EXPECT_EQ(vidrask::read_located_frame(source, {file.frame_headers[1] + 8, kFrameSize + 4},
                                          image.data(), kImageLength, kHeight, false),
              -1);
    EXPECT_EQ(vidrask::read_located_frame(source, {file.frame_headers[2] + 8, kFrameSize},
                                          image.data(), kImageLength, kHeight, false),
              -1);
    ASSERT_EQ(vidrask::read_located_frame(source, {-1, 0}, image.data(), kImageLength, kHeight,
                                          false),
              0);
    EXPECT_TRUE(pixel_area(image) == pixels_of(kZeros));
}

// Frames stored top row first, in files of the AVI writer (frames back to
// back from 2056, at frame_position from the "movi" list at 2040).
constexpr std::int32_t kWriterMovi = 2040;
constexpr std::uint8_t kUntouched = 0xCC;

std::int32_t frame_bytes(std::int32_t width, std::int32_t height) {
    return height * (3 * width + width % 4);
}

struct TopDownRead {
    int result;
    Bytes image;  ///< 54 header bytes and the pixel area, kUntouched before the read
};

/// Frame `index` of the writer's file `fd` of frames of `frame_size` bytes,
/// read as `height` rows stored top row first.
TopDownRead read_top_down(int fd, std::int32_t frame_size, std::int32_t index,
                          std::int32_t height) {
    TopDownRead r{};
    r.image.assign(vidrask::kBmpHeaderSize + static_cast<size_t>(frame_size), kUntouched);
    vidrask::FrameLocation location{vidrask::frame_position(kWriterMovi, index, frame_size),
                                    frame_size};
    r.result = vidrask::read_located_frame(vidrask::file_source(fd), location, r.image.data(),
                                           static_cast<std::int32_t>(r.image.size()), height,
                                           true);
    return r;
}

/// The rows of `pixels` in reverse order.
Bytes reversed_rows(const Bytes& pixels, std::int32_t height) {
    Bytes out(pixels.size());
    size_t row = pixels.size() / height;
    for (std::int32_t r = 0; r < height; ++r) {
        std::memcpy(out.data() + (height - 1 - r) * row, pixels.data() + r * row, row);
    }
    return out;
}

TEST(FrameSourceTopDownTest, ReversesWholeRows) {
    struct Case {
        std::int32_t width, height;
    };
    // Heights around the 1024 rows of one read, and widths 1 to 5 for every
    // row padding.
    static const Case kCases[] = {
        {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {1, 1024}, {2, 1025}, {3, 1100},
        {4, 2049}, {5, 1300},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
        OpenVideo video(vidrask_test::make_avi(k.width, k.height, 2, 25));
        std::int32_t size = frame_bytes(k.width, k.height);
        for (std::int32_t i = 0; i < 2; ++i) {
            TopDownRead r = read_top_down(video.fd, size, i, k.height);
            ASSERT_EQ(r.result, 0);
            EXPECT_EQ(Bytes(r.image.begin(), r.image.begin() + vidrask::kBmpHeaderSize),
                      Bytes(vidrask::kBmpHeaderSize, kUntouched));
            Bytes expected = reversed_rows(vidrask_test::frame_pixels(k.width, k.height, i),
                                           k.height);
            EXPECT_EQ(pixel_area(r.image), expected) << "frame " << i;
        }
    }
}

TEST(FrameSourceTopDownTest, RowsByHand) {
    // Width 1, residue 1: rows of 4 bytes. File rows 0, 1, 2 go to 2, 1, 0.
    Bytes file = vidrask_test::make_avi(1, 3, 1, 25);
    for (int i = 0; i < 12; ++i) {
        file[2056 + i] = static_cast<std::uint8_t>(i);
    }
    OpenVideo video(file);
    TopDownRead r = read_top_down(video.fd, 12, 0, 3);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(pixel_area(r.image), (Bytes{8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}));
}

TEST(FrameSourceTopDownTest, MissingShortAndEmptyFrames) {
    // 4 x 2, frame size 24: frame 1's data from 2088 to 2112.
    Bytes full = vidrask_test::make_avi(4, 2, 2, 25);
    OpenVideo two_frames(Bytes(full.begin(), full.begin() + 2112));
    EXPECT_EQ(read_top_down(two_frames.fd, 24, 1, 2).result, 0);
    EXPECT_EQ(read_top_down(two_frames.fd, 24, 2, 2).result, -1);
    OpenVideo cut(Bytes(full.begin(), full.begin() + 2111));
    EXPECT_EQ(read_top_down(cut.fd, 24, 1, 2).result, -1);
    // An empty frame has no rows to turn.
    OpenVideo empty(vidrask_test::make_avi(4, 2, 1, 25));
    for (std::int32_t index : {0, 1, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(read_top_down(empty.fd, 0, index, 2).result, 0);
    }
}

TEST(FrameSourceTopDownTest, RefusesRowsThatDoNotDivideTheFrame) {
    OpenVideo video(vidrask_test::make_avi(4, 2, 1, 25));
    for (std::int32_t height : {5, -2, 0}) {
        SCOPED_TRACE(height);
        TopDownRead r = read_top_down(video.fd, 24, 0, height);
        EXPECT_EQ(r.result, -1);
    }
}

/// Frame `index` of the writer's file read with read_frame_piece in pieces
/// of at most `capacity` bytes, put together; empty when a piece fails.
Bytes read_in_pieces(int fd, std::int32_t frame_size, const vidrask::FrameLocation& location,
                     std::int32_t height, bool top_down, std::int64_t capacity) {
    Bytes pixels(static_cast<size_t>(frame_size));
    Bytes piece(static_cast<size_t>(capacity));
    std::int64_t done = 0;
    while (done < frame_size) {
        std::int64_t got = vidrask::read_frame_piece(vidrask::file_source(fd), location,
                                                     vidrask::kBmpHeaderSize + frame_size, height,
                                                     top_down, done, piece.data(), capacity);
        if (got <= 0 || got > capacity) {
            return Bytes();
        }
        std::memcpy(pixels.data() + done, piece.data(), static_cast<size_t>(got));
        done += got;
    }
    return pixels;
}

TEST(FramePieceTest, AFrameReadInPiecesOfAnySizeIsTheFrameReadWhole) {
    struct Case {
        std::int32_t width, height;
    };
    // Rows of 4 to 16 bytes; heights around the 1024 rows of one read.
    static const Case kCases[] = {{1, 1}, {5, 3}, {3, 1100}, {4, 2049}};
    for (const Case& k : kCases) {
        OpenVideo video(vidrask_test::make_avi(k.width, k.height, 2, 25));
        std::int32_t size = frame_bytes(k.width, k.height);
        std::int32_t row = size / k.height;
        vidrask::FrameLocation location{vidrask::frame_position(kWriterMovi, 1, size), size};
        for (bool top_down : {false, true}) {
            Bytes whole(vidrask::kBmpHeaderSize + static_cast<size_t>(size));
            ASSERT_EQ(vidrask::read_located_frame(vidrask::file_source(video.fd), location,
                                                  whole.data(),
                                                  static_cast<std::int32_t>(whole.size()),
                                                  k.height, top_down),
                      0);
            for (std::int64_t capacity : {std::int64_t{1}, std::int64_t{row - 1}, std::int64_t{row},
                                          std::int64_t{row + 1}, std::int64_t{3 * row + 5},
                                          std::int64_t{size}, std::int64_t{size + 100}}) {
                if (capacity < 1) {
                    continue;
                }
                SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height) +
                             (top_down ? " top-down" : " bottom-up") + ", pieces of " +
                             std::to_string(capacity));
                EXPECT_EQ(read_in_pieces(video.fd, size, location, k.height, top_down, capacity),
                          pixel_area(whole));
            }
        }
    }
}

TEST(FramePieceTest, WhatCannotBeReadWholeFailsAsTheWholeReadFails) {
    // 4 x 2, frame size 24: frame 1's data from 2088 to 2112, the file cut
    // one byte before its end.
    Bytes full = vidrask_test::make_avi(4, 2, 2, 25);
    OpenVideo cut(Bytes(full.begin(), full.begin() + 2111));
    vidrask::FrameLocation frame_1{2088, 24};
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        EXPECT_TRUE(read_in_pieces(cut.fd, 24, frame_1, 2, top_down, 8).empty());
        EXPECT_TRUE(read_in_pieces(cut.fd, 24, vidrask::FrameLocation{2088, 28}, 2, top_down, 8)
                        .empty());
        EXPECT_EQ(read_in_pieces(cut.fd, 24, vidrask::FrameLocation{-1, 0}, 2, top_down, 7),
                  Bytes(24, 0));
    }
    EXPECT_TRUE(read_in_pieces(cut.fd, 24, vidrask::FrameLocation{2056, 24}, 5, true, 8).empty());
}

}  // namespace
