// A stream's frames through the program's own pipes (frame_pipes.cpp),
// called directly on Linux as the threaded run calls them: the walk finds
// each frame of a video that a thread of the test writes into a pipe,
// take_frame_into_pipes takes it, empty_pipes_into_image copies it out,
// and the image must be the one read_located_frame reads from the same
// bytes in a file. Writers (support/stream_writer.h) of large pieces, one
// byte at a time or odd pieces with pauses; bottom-up and top-down frames;
// one pipe and several; streams cut inside a frame; pipes refused and
// moves failed by the test seam of the file interface
// (support/file_io_seam.h). A step that waits where it must not fails by a
// watchdog of the test (support/pipe_support.h) instead of hanging the
// suite.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "avi/input_stream.h"
#include "bmp/bmp.h"
#include "platform/file_io.h"
#include "support/avi_layout.h"
#include "support/file_io_seam.h"
#include "support/pipe_support.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask::FrameLocation;
using vidrask::FramePipes;
using vidrask::FrameWalk;
using vidrask::InputStream;
using vidrask::kBmpHeaderSize;
using vidrask::kMaxFramePipes;
using vidrask::PixelRead;
using vidrask_test::bytes_in;
using vidrask_test::Bytes;
using vidrask_test::Chunk;
using vidrask_test::Layout;
using vidrask_test::open_descriptors;
using vidrask_test::ScopedTempDir;
using vidrask_test::StreamWriter;
using vidrask_test::Watchdog;
using vidrask_test::Writing;
using vidrask_test::kPage;
using vidrask_test::kChunkHeader;

constexpr std::int64_t kMostPipe = 1 << 20;
constexpr std::int32_t kFrames = 4;

// How the streams of these tests are written.
const Writing kLargeWrites = vidrask_test::plain_writer();
const Writing kOneByteTaken = vidrask_test::byte_by_byte_writer();
const Writing kOddPieces = vidrask_test::paused_piece_writer();

/// A video of kFrames frames of width x height, back to back in one
/// "movi" list, and the same bytes in a file for read_located_frame.
struct Video {
    std::int32_t width;
    std::int32_t height;
    bool top_down;
    Layout layout;
    std::int64_t frame_size;

    std::int32_t length() const { return static_cast<std::int32_t>(kBmpHeaderSize + frame_size); }
    /// Stream offset of the pixel data of frame `i`.
    std::int64_t data(std::int32_t i) const {
        return layout.frame_headers[static_cast<size_t>(i)] + kChunkHeader;
    }
};

Video make_video(std::int32_t width, std::int32_t height, bool top_down) {
    vidrask_test::HeaderSettings settings =
        vidrask_test::video_header(width, height, static_cast<std::uint32_t>(kFrames));
    settings.top_down = top_down;
    std::vector<Chunk> movi = vidrask_test::frame_chunks(width, height, 0, kFrames);
    Layout layout = vidrask_test::build_layout({vidrask_test::avi_part(
        settings, {vidrask_test::movi_list(std::move(movi)), vidrask_test::idx1_chunk()})});
    return Video{width, height, top_down, layout, vidrask::compute_frame_size(width, height)};
}

/// Own pipes for one frame: those open_frame_pipes makes for the video's
/// images when `sizes` is empty, else pipes of those sizes. Closed at the end.
struct SlotPipes {
    SlotPipes(const Video& video, const std::vector<std::int64_t>& sizes) {
        pipes.count = 0;
        if (sizes.empty()) {
            EXPECT_TRUE(vidrask::open_frame_pipes(video.length(), &pipes));
            return;
        }
        for (std::int64_t size : sizes) {
            pipes.held[pipes.count] = 0;
            if (!vidrask::open_own_pipe(size, &pipes.pipes[pipes.count])) {
                ADD_FAILURE() << "no own pipe of " << size << " bytes";
                return;
            }
            ++pipes.count;
        }
    }
    ~SlotPipes() { vidrask::close_frame_pipes(&pipes); }
    SlotPipes(const SlotPipes&) = delete;
    SlotPipes& operator=(const SlotPipes&) = delete;

    /// True when every pipe is empty, as `held` says and as the system does.
    bool empty() const {
        bool none = true;
        for (std::int32_t i = 0; i < pipes.count; ++i) {
            none = none && pipes.held[i] == 0 && bytes_in(pipes.pipes[i].read_end) == 0;
        }
        return none;
    }

    FramePipes pipes;
};

/// The run's side of a stream: its header read, its walk started.
class StreamTaker {
public:
    StreamTaker(const Video& video, int fd) {
        vidrask::start_input_stream(fd, &stream_);
        source_ = vidrask::stream_source(&stream_);
        ok_ = vidrask::read_avi_header(source_, &info_) == 0;
        EXPECT_TRUE(ok_);
        EXPECT_EQ(info_.top_down, video.top_down);
        length_ = video.length();
        vidrask::start_frame_walk(source_, info_.movi_position, &walk_);
    }
    ~StreamTaker() { vidrask::release_input_stream(&stream_); }
    StreamTaker(const StreamTaker&) = delete;
    StreamTaker& operator=(const StreamTaker&) = delete;

    bool ok() const { return ok_; }
    /// take_frame_into_pipes and empty_pipes_into_image for the video's frames.
    PixelRead take(const FrameLocation& location, FramePipes* pipes, Bytes* image) {
        return vidrask::take_frame_into_pipes(&walk_, location, pipes, image->data(), length_,
                                              info_.height, info_.top_down);
    }
    bool empty(FramePipes* pipes, Bytes* image) {
        return vidrask::empty_pipes_into_image(pipes, image->data(), length_, info_.height,
                                               info_.top_down);
    }
    InputStream* stream() { return &stream_; }
    FrameWalk* walk() { return &walk_; }

private:
    InputStream stream_;
    vidrask::ByteSource source_;
    vidrask::AviInfo info_{};
    std::int32_t length_ = 0;
    FrameWalk walk_;
    bool ok_ = false;
};

/// How the run's thread takes one frame.
enum class Take {
    kPipes,  ///< take_frame_into_pipes, then empty_pipes_into_image
    kRead,   ///< read_located_frame from the walk, as a slot without pipes does
};

/// An image of the video's size, its bytes all 0xCC.
Bytes blank_image(const Video& video) {
    return Bytes(static_cast<size_t>(video.length()), 0xCC);
}

/// The image read_located_frame reads from the video's file at `location`.
Bytes located(const Video& video, int file, const FrameLocation& location) {
    Bytes image = blank_image(video);
    EXPECT_EQ(vidrask::read_located_frame(vidrask::file_source(file), location, image.data(),
                                          video.length(), video.height, video.top_down),
              0);
    return image;
}

struct FramesCase {
    const char* what;
    std::int32_t width;
    std::int32_t height;
    bool top_down;
    Writing writing;
    std::vector<std::int64_t> pipe_sizes;  ///< empty: open_frame_pipes
    std::int64_t read_before;  ///< bytes of each piped frame read before it is taken
};

class FramePipesTest : public ::testing::Test {
protected:
    void TearDown() override { vidrask_test::seam::set_failures(""); }

    /// Opens a file of the video's bytes.
    int open_file(const Video& video) {
        vidrask_test::write_file(dir_.file("in.avi"), video.layout.bytes);
        int fd = vidrask::open_for_reading(dir_.file("in.avi").c_str());
        EXPECT_GE(fd, 0);
        return fd;
    }

    ScopedTempDir dir_;
};

/// Takes every frame of the video from `producer` as `takes` say (the
/// last one for the rest), checking each image and that the pipes are
/// empty behind each frame.
void take_every_frame(const FramesCase& c, const Video& video, int file, StreamWriter* producer,
                      const std::vector<Take>& takes) {
    StreamTaker taker(video, producer->read_end());
    ASSERT_TRUE(taker.ok());
    SlotPipes slot(video, c.pipe_sizes);
    ASSERT_GT(slot.pipes.count, 0);
    for (std::int32_t i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        FrameLocation location;
        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        ASSERT_EQ(location.offset, video.data(i));
        ASSERT_TRUE(vidrask::frame_chunk_readable(location, video.length(), video.height,
                                                  video.top_down));
        Bytes image = blank_image(video);
        Take take = takes[static_cast<size_t>(i) < takes.size() ? i : takes.size() - 1];
        if (take == Take::kPipes) {
            if (c.read_before > 0) {
                // As though the walk had read more of the frame than a header.
                Bytes first(static_cast<size_t>(c.read_before));
                vidrask::ByteSpan span{first.data(), c.read_before};
                ASSERT_EQ(vidrask::read_stream_scattered(taker.stream(), location.offset + 4,
                                                         &span, 1),
                          c.read_before);
            }
            ASSERT_EQ(taker.take(location, &slot.pipes, &image),
                      vidrask::kPixelsRead);
            ASSERT_TRUE(taker.empty(&slot.pipes, &image));
            EXPECT_TRUE(slot.empty());
        } else {
            ASSERT_EQ(vidrask::read_located_frame(taker.walk(), location, image.data(),
                                                  video.length(), video.height, video.top_down),
                      0);
        }
        ASSERT_EQ(image, located(video, file, location));
    }
    FrameLocation none;
    EXPECT_FALSE(vidrask::next_frame(taker.walk(), &none));
    EXPECT_FALSE(vidrask::walk_interrupted(*taker.walk()));
}

TEST_F(FramePipesTest, EveryFrameTakenIsTheFrameReadFromTheFile) {
    Watchdog watchdog("frames taken into pipes", 60);
    const FramesCase cases[] = {
        // rows of 100 bytes, 7 of them
        {"bottom row first, one pipe", 33, 7, false, kLargeWrites, {}, 0},
        {"top row first, one pipe", 33, 7, true, kLargeWrites, {}, 0},
        // 9000 bytes in pipes of a page each, moved a page of the input at a time
        {"top row first, several pipes", 60, 50, true, kLargeWrites,
         {kPage, kPage, kPage, kPage}, 0},
        {"bottom row first, several pipes", 60, 50, false, kLargeWrites,
         {kPage, kPage, kPage, kPage}, 0},
        // 1,050,000 bytes: two pipes of 1 MiB
        {"top row first, a frame larger than a pipe", 700, 500, true, kLargeWrites, {}, 0},
        // a byte in each page of the pipes, the rest read
        {"one byte at a time, top row first, one pipe", 9, 5, true, kOneByteTaken, {}, 0},
        {"one byte at a time, bottom row first, several pipes", 9, 5, false,
         kOneByteTaken, {4 * kPage, 2 * kPage}, 0},
        {"odd pieces with pauses, top row first", 60, 50, true, kOddPieces, {}, 0},
        {"odd pieces with pauses, bottom row first, several pipes", 60, 50, false,
         kOddPieces, {kPage, 2 * kPage, kPage}, 0},
        // 4 bytes: the walk's read of the chunk header holds all of them
        {"a frame the stream already holds", 1, 1, true, kLargeWrites, {}, 0},
        {"16 bytes of the frame behind the position", 60, 50, true, kLargeWrites, {}, 12},
        {"16 bytes behind, one byte at a time", 9, 5, true, kOneByteTaken, {}, 12},
    };
    // Frames in pipes, one read in between (it reads the next chunk's
    // header with it), then in pipes again.
    const std::vector<Take> takes = {Take::kPipes, Take::kPipes, Take::kRead, Take::kPipes};
    for (const FramesCase& c : cases) {
        SCOPED_TRACE(c.what);
        Video video = make_video(c.width, c.height, c.top_down);
        int file = open_file(video);
        StreamWriter producer(video.layout.bytes, c.writing);
        take_every_frame(c, video, file, &producer, takes);
        vidrask::close_file(file);
    }
}

TEST_F(FramePipesTest, AStreamCutInsideAFrameLeavesItUnreadable) {
    Watchdog watchdog("frames of a stream cut short", 60);
    struct Case {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        Writing writing;
        std::vector<std::int64_t> pipe_sizes;
        std::int64_t given;  ///< bytes of frame 1's data the producer gives before it closes
    };
    const Case cases[] = {
        {"in the bytes moved", 60, 50, kLargeWrites, {}, 100},
        {"one byte short", 60, 50, kLargeWrites, {}, 8999},
        {"right behind the header the walk read", 60, 50, kLargeWrites, {}, 4},
        {"in the pipes' last page", 60, 50, kLargeWrites, {kPage, kPage, kPage}, 8500},
        {"one byte at a time, in the bytes read behind the pipes", 9, 5, kOneByteTaken,
         {}, 100},
        {"odd pieces, one byte short", 60, 50, kOddPieces, {}, 8999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video video = make_video(c.width, c.height, true);
        int file = open_file(video);
        StreamWriter producer(Bytes(video.layout.bytes.begin(),
                                    video.layout.bytes.begin() + video.data(1) + c.given),
                              c.writing);
        StreamTaker taker(video, producer.read_end());
        ASSERT_TRUE(taker.ok());
        SlotPipes slot(video, c.pipe_sizes);
        FrameLocation location;
        Bytes image = blank_image(video);
        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        ASSERT_EQ(taker.take(location, &slot.pipes, &image),
                  vidrask::kPixelsRead);
        ASSERT_TRUE(taker.empty(&slot.pipes, &image));
        EXPECT_EQ(image, located(video, file, location));

        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        EXPECT_EQ(taker.take(location, &slot.pipes, &image),
                  vidrask::kPixelsUnreadable);
        EXPECT_FALSE(vidrask::walk_interrupted(*taker.walk()));
        vidrask::close_file(file);
    }
}

TEST_F(FramePipesTest, MovesTheSystemRefusesAreReadInstead) {
    Watchdog watchdog("frames whose moves are refused", 60);
    // As from an input that is no pipe: every move fails on its first byte
    // (the system says EINVAL; the seam's EIO takes the same way).
    ASSERT_TRUE(vidrask_test::seam::set_failures("move_into_pipe:EIO"));
    vidrask_test::seam::reset_calls();
    const FramesCase c{"moves refused", 60, 50, true, kLargeWrites, {}, 0};
    Video video = make_video(c.width, c.height, c.top_down);
    int file = open_file(video);
    StreamWriter producer(video.layout.bytes, c.writing);
    take_every_frame(c, video, file, &producer, {Take::kPipes});
    EXPECT_EQ(vidrask_test::seam::calls("move_into_pipe"), kFrames);
    vidrask::close_file(file);
}

TEST_F(FramePipesTest, AMoveOrACopyOutThatFailsIsAFailedFrame) {
    Watchdog watchdog("frames whose moves or copies fail", 60);
    Video video = make_video(60, 50, true);
    int file = open_file(video);
    struct Case {
        const char* what;
        const char* failures;
        PixelRead taken;
        bool emptied;
    };
    const Case cases[] = {
        // a page moved, then the input fails: as a read that stops short
        {"a move fails behind the first", "move_into_pipe:EIO_after_calls=1",
         vidrask::kPixelsUnreadable, true},
        {"the pipes cannot be read", "read_own_pipe:EIO", vidrask::kPixelsRead, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StreamWriter producer(video.layout.bytes, kLargeWrites);
        StreamTaker taker(video, producer.read_end());
        ASSERT_TRUE(taker.ok());
        SlotPipes slot(video, {kPage, kPage, kPage, kPage});
        ASSERT_TRUE(vidrask_test::seam::set_failures(c.failures));
        FrameLocation location;
        Bytes image = blank_image(video);
        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        EXPECT_EQ(taker.take(location, &slot.pipes, &image),
                  c.taken);
        if (c.taken == vidrask::kPixelsRead) {
            EXPECT_EQ(taker.empty(&slot.pipes, &image),
                      c.emptied);
        }
        EXPECT_FALSE(vidrask::walk_interrupted(*taker.walk()));
        vidrask_test::seam::set_failures("");
    }
    vidrask::close_file(file);
}

TEST(OpenFramePipesTest, PipesEnoughForTheFrameOrNone) {
    struct Case {
        std::int64_t frame_size;
        std::int32_t count;     ///< 0: none, and false
        std::int64_t each;      ///< bytes each pipe holds
    };
    const Case cases[] = {
        {1, 1, kPage},
        {kPage, 1, kPage},
        {kPage + 1, 1, 2 * kPage},
        {100000, 1, 32 * kPage},
        {kMostPipe, 1, kMostPipe},
        {kMostPipe + 1, 2, kMostPipe},
        {1920 * 1080 * 3, 6, kMostPipe},
        {kMaxFramePipes * kMostPipe, kMaxFramePipes, kMostPipe},
        {kMaxFramePipes * kMostPipe + 1, 0, 0},
        {0, 0, 0},
    };
    int before = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame_size);
        FramePipes pipes;
        auto length = static_cast<std::int32_t>(kBmpHeaderSize + c.frame_size);
        EXPECT_EQ(vidrask::open_frame_pipes(length, &pipes), c.count > 0);
        ASSERT_EQ(pipes.count, c.count);
        EXPECT_EQ(open_descriptors(), before + 2 * c.count);
        for (std::int32_t i = 0; i < pipes.count; ++i) {
            EXPECT_EQ(::fcntl(pipes.pipes[i].write_end, F_GETPIPE_SZ), c.each) << "pipe " << i;
            EXPECT_EQ(pipes.held[i], 0);
        }
        vidrask::close_frame_pipes(&pipes);
        EXPECT_EQ(pipes.count, 0);
        EXPECT_EQ(open_descriptors(), before);
    }
}

TEST(OpenFramePipesTest, ASlotWithoutAllItsPipesGetsNoneLeavingNothingOpen) {
    // A frame of three pipes; the system gives the first `given` only.
    const auto length = static_cast<std::int32_t>(kBmpHeaderSize + 2 * kMostPipe + 1);
    int before = open_descriptors();
    for (int given = 0; given <= 3; ++given) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(vidrask_test::seam::set_failures("open_own_pipe:EMFILE_after_calls=" +
                                                     std::to_string(given)));
        FramePipes pipes;
        bool opened = vidrask::open_frame_pipes(length, &pipes);
        vidrask_test::seam::set_failures("");
        EXPECT_EQ(opened, given == 3);
        EXPECT_EQ(pipes.count, given == 3 ? 3 : 0);
        EXPECT_EQ(open_descriptors(), before + 2 * pipes.count);
        vidrask::close_frame_pipes(&pipes);
        EXPECT_EQ(open_descriptors(), before);
    }
}

}  // namespace
