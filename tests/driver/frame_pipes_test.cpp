// A stream's frames through the program's own pipes (frame_pipes.h),
// called directly on Linux as the threaded run calls them: the walk finds
// each frame of a video that a thread of the test writes into a pipe,
// take_frame_into_pipes takes it, empty_pipes_into_image copies it out,
// and the image must be the one read_located_frame reads from the same
// bytes in a file; pipes_into_image_upto takes a frame out piece by piece,
// also from inside the take each time it tells what is ready. Producers
// that write large pieces, one byte at a time or odd pieces with pauses;
// bottom-up and top-down frames; one pipe and several; streams cut inside
// a frame; pipes refused and moves failed by the test seam of the file
// interface (support/file_io_seam.h). A step that waits where it must not
// fails by a watchdog of the test (support/pipe_support.h) instead of
// hanging the suite.
#include "driver/frame_pipes.h"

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
#include "driver/run.h"
#include "platform/file_io.h"
#include "support/avi_layout.h"
#include "support/file_io_seam.h"
#include "support/pipe_support.h"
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
using vidrask_test::Pace;
using vidrask_test::Producer;
using vidrask_test::ScopedTempDir;
using vidrask_test::Watchdog;

constexpr std::int64_t kPage = 4096;
constexpr std::int64_t kMostPipe = 1 << 20;
constexpr std::int32_t kFrames = 4;
constexpr std::int64_t kChunkHeader = 8;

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
        ok_ = vidrask::read_avi_header(source_, &run_.info) == 0;
        EXPECT_TRUE(ok_);
        EXPECT_EQ(run_.info.top_down, video.top_down);
        run_.input = fd;
        run_.image = vidrask::FrameImage{nullptr, video.length()};
        run_.image_holds = -1;
        vidrask::start_frame_walk(source_, run_.info.movi_position, &walk_);
    }
    ~StreamTaker() { vidrask::release_input_stream(&stream_); }
    StreamTaker(const StreamTaker&) = delete;
    StreamTaker& operator=(const StreamTaker&) = delete;

    bool ok() const { return ok_; }
    const vidrask::Run& run() const { return run_; }
    InputStream* stream() { return &stream_; }
    FrameWalk* walk() { return &walk_; }

private:
    InputStream stream_;
    vidrask::ByteSource source_;
    vidrask::Run run_{};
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
    Pace pace;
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
void take_every_frame(const FramesCase& c, const Video& video, int file, Producer* producer,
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
            ASSERT_EQ(vidrask::take_frame_into_pipes(taker.run(), location, &slot.pipes,
                                                     image.data(), taker.walk()),
                      vidrask::kPixelsRead);
            ASSERT_TRUE(vidrask::empty_pipes_into_image(taker.run(), &slot.pipes, image.data()));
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
        {"bottom row first, one pipe", 33, 7, false, Pace::kLargeWrites, {}, 0},
        {"top row first, one pipe", 33, 7, true, Pace::kLargeWrites, {}, 0},
        // 9000 bytes in pipes of a page each, moved a page of the input at a time
        {"top row first, several pipes", 60, 50, true, Pace::kLargeWrites,
         {kPage, kPage, kPage, kPage}, 0},
        {"bottom row first, several pipes", 60, 50, false, Pace::kLargeWrites,
         {kPage, kPage, kPage, kPage}, 0},
        // 1,050,000 bytes: two pipes of 1 MiB
        {"top row first, a frame larger than a pipe", 700, 500, true, Pace::kLargeWrites, {}, 0},
        // a byte in each page of the pipes, the rest read
        {"one byte at a time, top row first, one pipe", 9, 5, true, Pace::kOneByteTaken, {}, 0},
        {"one byte at a time, bottom row first, several pipes", 9, 5, false,
         Pace::kOneByteTaken, {4 * kPage, 2 * kPage}, 0},
        {"odd pieces with pauses, top row first", 60, 50, true, Pace::kOddPieces, {}, 0},
        {"odd pieces with pauses, bottom row first, several pipes", 60, 50, false,
         Pace::kOddPieces, {kPage, 2 * kPage, kPage}, 0},
        // 4 bytes: the walk's read of the chunk header holds all of them
        {"a frame the stream already holds", 1, 1, true, Pace::kLargeWrites, {}, 0},
        {"16 bytes of the frame behind the position", 60, 50, true, Pace::kLargeWrites, {}, 12},
        {"16 bytes behind, one byte at a time", 9, 5, true, Pace::kOneByteTaken, {}, 12},
    };
    // Frames in pipes, one read in between (it reads the next chunk's
    // header with it), then in pipes again.
    const std::vector<Take> takes = {Take::kPipes, Take::kPipes, Take::kRead, Take::kPipes};
    for (const FramesCase& c : cases) {
        SCOPED_TRACE(c.what);
        Video video = make_video(c.width, c.height, c.top_down);
        int file = open_file(video);
        Producer producer(video.layout.bytes, {c.pace});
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
        Pace pace;
        std::vector<std::int64_t> pipe_sizes;
        std::int64_t given;  ///< bytes of frame 1's data the producer gives before it closes
    };
    const Case cases[] = {
        {"in the bytes moved", 60, 50, Pace::kLargeWrites, {}, 100},
        {"one byte short", 60, 50, Pace::kLargeWrites, {}, 8999},
        {"right behind the header the walk read", 60, 50, Pace::kLargeWrites, {}, 4},
        {"in the pipes' last page", 60, 50, Pace::kLargeWrites, {kPage, kPage, kPage}, 8500},
        {"one byte at a time, in the bytes read behind the pipes", 9, 5, Pace::kOneByteTaken,
         {}, 100},
        {"odd pieces, one byte short", 60, 50, Pace::kOddPieces, {}, 8999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video video = make_video(c.width, c.height, true);
        int file = open_file(video);
        Producer producer(Bytes(video.layout.bytes.begin(),
                                video.layout.bytes.begin() + video.data(1) + c.given),
                          {c.pace});
        StreamTaker taker(video, producer.read_end());
        ASSERT_TRUE(taker.ok());
        SlotPipes slot(video, c.pipe_sizes);
        FrameLocation location;
        Bytes image = blank_image(video);
        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        ASSERT_EQ(vidrask::take_frame_into_pipes(taker.run(), location, &slot.pipes,
                                                 image.data(), taker.walk()),
                  vidrask::kPixelsRead);
        ASSERT_TRUE(vidrask::empty_pipes_into_image(taker.run(), &slot.pipes, image.data()));
        EXPECT_EQ(image, located(video, file, location));

        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        EXPECT_EQ(vidrask::take_frame_into_pipes(taker.run(), location, &slot.pipes,
                                                 image.data(), taker.walk()),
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
    const FramesCase c{"moves refused", 60, 50, true, Pace::kLargeWrites, {}, 0};
    Video video = make_video(c.width, c.height, c.top_down);
    int file = open_file(video);
    Producer producer(video.layout.bytes, {c.pace});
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
        Producer producer(video.layout.bytes, {Pace::kLargeWrites});
        StreamTaker taker(video, producer.read_end());
        ASSERT_TRUE(taker.ok());
        SlotPipes slot(video, {kPage, kPage, kPage, kPage});
        ASSERT_TRUE(vidrask_test::seam::set_failures(c.failures));
        FrameLocation location;
        Bytes image = blank_image(video);
        ASSERT_TRUE(vidrask::next_frame(taker.walk(), &location));
        EXPECT_EQ(vidrask::take_frame_into_pipes(taker.run(), location, &slot.pipes,
                                                 image.data(), taker.walk()),
                  c.taken);
        if (c.taken == vidrask::kPixelsRead) {
            EXPECT_EQ(vidrask::empty_pipes_into_image(taker.run(), &slot.pipes, image.data()),
                      c.emptied);
        }
        EXPECT_FALSE(vidrask::walk_interrupted(*taker.walk()));
        vidrask_test::seam::set_failures("");
    }
    vidrask::close_file(file);
}

// ---------------------------------------------------------------------------
// Frames taken out of the pipes piece by piece, front to back, as a worker
// writes them while the rest still comes

/// The image bytes that the stored bytes of the video's frames go to, in
/// stored order: rows turned when stored top row first.
std::vector<std::int64_t> stored_places(const Video& video) {
    std::vector<std::int64_t> places(static_cast<size_t>(video.frame_size));
    std::int64_t row = video.frame_size / video.height;
    for (std::int64_t b = 0; b < video.frame_size; ++b) {
        std::int64_t turned = (video.height - 1 - b / row) * row + b % row;
        places[static_cast<size_t>(b)] = kBmpHeaderSize + (video.top_down ? turned : b);
    }
    return places;
}

/// The first byte at which two images differ, -1 for none.
std::int64_t first_difference(const Bytes& a, const Bytes& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) {
            return static_cast<std::int64_t>(i);
        }
    }
    return a.size() == b.size() ? -1 : static_cast<std::int64_t>(std::min(a.size(), b.size()));
}

/// Frame 0 of a video as take_frame_into_pipes left it, and what checks of
/// taking it out need.
struct PipedFrame {
    Bytes want;                         ///< the image read_located_frame reads
    std::vector<std::int64_t> places;   ///< stored_places
    std::int64_t start;                 ///< stored bytes before it were read into the image
    std::vector<std::int64_t> held;     ///< bytes each pipe took
    Bytes taken_image;                  ///< the image as the take left it
    std::vector<Bytes> in_pipe;         ///< the bytes each pipe took

    /// The stored byte after the last one in the pipes: those from here on
    /// did not fit and were read into the image.
    std::int64_t pipes_end() const {
        std::int64_t end = start;
        for (std::int64_t h : held) {
            end += h;
        }
        return end;
    }
    /// Pipes that hold bytes of the frame.
    std::int32_t pipes_used() const {
        std::int32_t used = 0;
        for (std::int64_t h : held) {
            used += h > 0 ? 1 : 0;
        }
        return used;
    }
};

/// What a take of frame 0 starts from: the video written into a pipe at
/// `pace`, its header read and its walk started, the slot's pipes (as
/// SlotPipes makes them of `pipe_sizes`) and a blank image.
struct TakeSetup {
    TakeSetup(const Video& video, Pace pace, const std::vector<std::int64_t>& pipe_sizes)
        : producer(video.layout.bytes, {pace}),
          taker(video, producer.read_end()),
          slot(video, pipe_sizes),
          image(blank_image(video)) {}

    /// Checks that the header was read and that the slot has pipes.
    void check() const {
        ASSERT_TRUE(taker.ok());
        ASSERT_GT(slot.pipes.count, 0);
    }

    Producer producer;
    StreamTaker taker;
    SlotPipes slot;
    Bytes image;
};

/// Takes frame 0 of the stream into the slot's pipes, `read_before` bytes
/// of it read first as though the walk had, telling `ready` as it goes.
void take_frame_zero(const Video& video, std::int64_t read_before, StreamTaker* taker,
                     SlotPipes* slot, Bytes* image, FrameLocation* location,
                     vidrask::FrameBytesReady ready = nullptr, void* context = nullptr) {
    ASSERT_TRUE(vidrask::next_frame(taker->walk(), location));
    ASSERT_EQ(location->offset, video.data(0));
    ASSERT_TRUE(vidrask::frame_chunk_readable(*location, video.length(), video.height,
                                              video.top_down));
    if (read_before > 0) {
        Bytes first(static_cast<size_t>(read_before));
        vidrask::ByteSpan span{first.data(), read_before};
        ASSERT_EQ(vidrask::read_stream_scattered(taker->stream(), location->offset + 4, &span, 1),
                  read_before);
    }
    ASSERT_EQ(vidrask::take_frame_into_pipes(taker->run(), *location, &slot->pipes,
                                             image->data(), taker->walk(), ready, context),
              vidrask::kPixelsRead);
}

/// Fills the pipes again with what the take put into them, and the image
/// with what it read, the pipes' reading marks where the take leaves them:
/// the frame once more as it was just taken.
void retake(const PipedFrame& f, SlotPipes* slot, Bytes* image) {
    ASSERT_TRUE(slot->empty());
    for (std::int32_t i = 0; i < slot->pipes.count; ++i) {
        const Bytes& bytes = f.in_pipe[static_cast<size_t>(i)];
        auto count = static_cast<std::int64_t>(bytes.size());
        ASSERT_EQ(vidrask::write_all(slot->pipes.pipes[i].write_end, bytes.data(), count), count);
        slot->pipes.held[i] = count;
    }
    slot->pipes.next_pipe = 0;
    slot->pipes.next_byte = f.start;
    *image = f.taken_image;
}

/// Takes the frame out of the pipes up to each value of `series` in turn
/// (the last the frame size), checking after each call that the image
/// holds exactly the stored bytes before it, and the pipes exactly the
/// rest of theirs.
void take_out_in_pieces(const vidrask::Run& run, const PipedFrame& f,
                        const std::vector<std::int64_t>& series, SlotPipes* slot, Bytes* image) {
    Bytes expected = f.taken_image;
    const std::int64_t* places = f.places.data();
    const std::int64_t pipes_end = f.pipes_end();
    std::int64_t placed = f.start;
    for (std::int64_t upto : series) {
        ASSERT_TRUE(vidrask::pipes_into_image_upto(run, &slot->pipes, image->data(), upto))
            << "up to " << upto;
        for (; placed < std::min(upto, pipes_end); ++placed) {
            expected.data()[places[placed]] = f.want.data()[places[placed]];
        }
        ASSERT_TRUE(*image == expected)
            << "up to " << upto << ": image byte " << first_difference(*image, expected);
        std::int64_t at = f.start;
        for (std::int32_t i = 0; i < slot->pipes.count; ++i) {
            std::int64_t end = at + f.held[static_cast<size_t>(i)];
            std::int64_t left = end - std::max(at, std::min(end, upto));
            ASSERT_EQ(slot->pipes.held[i], left) << "pipe " << i << ", up to " << upto;
            ASSERT_EQ(bytes_in(slot->pipes.pipes[i].read_end), left)
                << "pipe " << i << ", up to " << upto;
            at = end;
        }
    }
    ASSERT_TRUE(*image == f.want) << "image byte " << first_difference(*image, f.want);
    ASSERT_TRUE(slot->empty());
}

/// Uneven series of calls for the frame: around where the pipes begin and
/// end, with calls that take nothing; and steps that double.
std::vector<std::vector<std::int64_t>> uneven_series(const PipedFrame& f) {
    std::int64_t size = static_cast<std::int64_t>(f.places.size());
    std::vector<std::int64_t> marks = {0, 1, f.start - 1, f.start, f.start, f.start + 1,
                                       f.start + 2, size / 3, size / 2 + 7, size - 1, size, size};
    std::int64_t at = f.start;
    for (std::int64_t h : f.held) {
        at += h;
        marks.insert(marks.end(), {at - 1, at, at, at + 1});
    }
    for (std::int64_t& mark : marks) {
        mark = std::max<std::int64_t>(0, std::min(mark, size));
    }
    std::sort(marks.begin(), marks.end());
    std::vector<std::int64_t> doubling;
    for (std::int64_t upto = 1; upto < size; upto *= 2) {
        doubling.push_back(upto);
    }
    doubling.push_back(size);
    return {marks, doubling, {size}, {f.start + 1, size}};
}

TEST_F(FramePipesTest, PiecesTakenOutFrontToBackLeaveTheRestInThePipes) {
    Watchdog watchdog("frames taken out of pipes piece by piece", 120);
    struct Case {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        bool top_down;
        Pace pace;
        std::vector<std::int64_t> pipe_sizes;  ///< empty: open_frame_pipes
        std::int64_t read_before;
        std::int64_t start;  ///< stored bytes the take reads into the image first
        bool several;        ///< more than one pipe holds bytes
        bool tail;           ///< the last bytes did not fit the pipes
    };
    // The walk's read of a chunk header holds the first 4 bytes of the frame.
    const Case cases[] = {
        // rows of 100 bytes, 7 of them
        {"bottom row first, one pipe", 33, 7, false, Pace::kLargeWrites, {}, 0, 4, false, false},
        {"top row first, one pipe", 33, 7, true, Pace::kLargeWrites, {}, 0, 4, false, false},
        // 5040 bytes in pipes of a page each
        {"top row first, several pipes", 40, 42, true, Pace::kLargeWrites,
         {kPage, kPage, kPage}, 0, 4, true, false},
        {"bottom row first, several pipes, 16 bytes read first", 40, 42, false,
         Pace::kLargeWrites, {kPage, kPage, kPage}, 12, 16, true, false},
        // 9000 bytes, more than two pages of pipes hold
        {"top row first, the last bytes read", 60, 50, true, Pace::kLargeWrites, {kPage, kPage},
         0, 4, true, true},
        {"bottom row first, the last bytes read", 60, 50, false, Pace::kLargeWrites,
         {kPage, kPage}, 12, 16, true, true},
        // 1100 rows of 4 bytes: more rows than one read of a pipe has spans for
        {"top row first, many rows", 1, 1100, true, Pace::kLargeWrites, {}, 0, 4, false, false},
        // 140 bytes: a byte in each page of the pipes, the rest read
        {"one byte at a time, top row first", 9, 5, true, Pace::kOneByteTaken,
         {4 * kPage, 2 * kPage, kPage}, 0, 4, true, true},
        {"one byte at a time, bottom row first, 16 bytes read first", 9, 5, false,
         Pace::kOneByteTaken, {2 * kPage, kPage}, 12, 16, true, true},
        {"odd pieces, bottom row first", 40, 42, false, Pace::kOddPieces,
         {kPage, 2 * kPage, 16 * kPage}, 0, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video video = make_video(c.width, c.height, c.top_down);
        int file = open_file(video);
        TakeSetup t(video, c.pace, c.pipe_sizes);
        ASSERT_NO_FATAL_FAILURE(t.check());
        StreamTaker& taker = t.taker;
        SlotPipes& slot = t.slot;
        Bytes& image = t.image;
        FrameLocation location;
        ASSERT_NO_FATAL_FAILURE(take_frame_zero(video, c.read_before, &taker, &slot, &image,
                                                &location));

        PipedFrame f{located(video, file, location), stored_places(video), slot.pipes.start,
                     {}, image, {}};
        for (std::int32_t i = 0; i < slot.pipes.count; ++i) {
            std::int64_t from = f.pipes_end();
            f.held.push_back(slot.pipes.held[i]);
            f.in_pipe.emplace_back(video.layout.bytes.begin() + location.offset + from,
                                   video.layout.bytes.begin() + location.offset + f.pipes_end());
        }
        ASSERT_EQ(f.start, c.start);
        EXPECT_EQ(f.pipes_used() > 1, c.several);
        EXPECT_EQ(f.pipes_end() < video.frame_size, c.tail);
        // The places are those read_located_frame reads the stored bytes to,
        // and the take read the bytes outside the pipes into theirs.
        Bytes outside = blank_image(video);
        Bytes placed = blank_image(video);
        for (std::int64_t b = 0; b < video.frame_size; ++b) {
            auto place = static_cast<size_t>(f.places[static_cast<size_t>(b)]);
            placed[place] = video.layout.bytes[static_cast<size_t>(location.offset + b)];
            if (b < f.start || b >= f.pipes_end()) {
                outside[place] = f.want[place];
            }
        }
        ASSERT_TRUE(placed == f.want) << "image byte " << first_difference(placed, f.want);
        ASSERT_TRUE(image == outside) << "image byte " << first_difference(image, outside);

        // First as taken, then filled again for each series.
        std::vector<std::vector<std::int64_t>> series = uneven_series(f);
        const size_t uneven = series.size();
        for (std::int64_t piece = 1; piece <= video.frame_size; ++piece) {
            std::vector<std::int64_t> even;
            for (std::int64_t upto = piece; upto < video.frame_size + piece; upto += piece) {
                even.push_back(std::min(upto, video.frame_size));
            }
            series.push_back(std::move(even));
        }
        for (size_t s = 0; s < series.size(); ++s) {
            SCOPED_TRACE(testing::Message()
                         << (s < uneven ? "uneven series " : "pieces of ")
                         << (s < uneven ? static_cast<std::int64_t>(s) : series[s][0]));
            if (s > 0) {
                ASSERT_NO_FATAL_FAILURE(retake(f, &slot, &image));
            }
            ASSERT_NO_FATAL_FAILURE(take_out_in_pieces(taker.run(), f, series[s], &slot, &image));
        }
        vidrask::close_file(file);
    }
}

/// What a FrameBytesReady of the test sees of a take: at each call it
/// takes the bytes told out of the pipes at once, as a worker does (the
/// read ends never wait: a byte not there fails the call), and checks them.
struct ReadyWatch {
    const vidrask::Run* run;
    FramePipes* pipes;
    Bytes* image;
    const Bytes* want;
    const std::vector<std::int64_t>* places;
    std::vector<std::int64_t> told;
    /// For each call, the bytes each pipe had taken by then.
    std::vector<std::vector<std::int64_t>> taken_by_then;
    std::int64_t out_of[kMaxFramePipes] = {};  ///< bytes taken out of each pipe
};

void take_out_what_is_ready(void* context, std::int64_t bytes) {
    auto* w = static_cast<ReadyWatch*>(context);
    auto frame_size = static_cast<std::int64_t>(w->places->size());
    EXPECT_LE(bytes, frame_size);
    if (!w->told.empty()) {
        EXPECT_GT(bytes, w->told.back()) << "call " << w->told.size();
    }
    w->told.push_back(bytes);
    std::int64_t before[kMaxFramePipes];
    for (std::int32_t i = 0; i < w->pipes->count; ++i) {
        before[i] = w->pipes->held[i];
    }
    EXPECT_TRUE(vidrask::pipes_into_image_upto(*w->run, w->pipes, w->image->data(), bytes))
        << "told " << bytes;
    std::vector<std::int64_t> taken;
    for (std::int32_t i = 0; i < w->pipes->count; ++i) {
        w->out_of[i] += before[i] - w->pipes->held[i];
        taken.push_back(w->pipes->held[i] + w->out_of[i]);
    }
    w->taken_by_then.push_back(taken);
    for (std::int64_t b = 0; b < std::min(bytes, frame_size); ++b) {
        auto place = static_cast<size_t>((*w->places)[static_cast<size_t>(b)]);
        if ((*w->image)[place] != (*w->want)[place]) {
            ADD_FAILURE() << "told " << bytes << ": stored byte " << b << " not in its place";
            return;
        }
    }
}

TEST_F(FramePipesTest, EachReadyToldCanBeTakenOutAtOnce) {
    Watchdog watchdog("frames taken out of pipes as they are told ready", 60);
    struct Case {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        bool top_down;
        Pace pace;
        std::vector<std::int64_t> pipe_sizes;  ///< empty: open_frame_pipes
        std::int64_t read_before;
        std::vector<std::int64_t> told;  ///< what is told, where it is known; else empty
    };
    const Case cases[] = {
        {"large writes, top row first, a page a pipe", 60, 50, true, Pace::kLargeWrites,
         {kPage, kPage, kPage, kPage}, 0, {}},
        {"large writes, bottom row first, the last bytes read", 60, 50, false,
         Pace::kLargeWrites, {kPage, kPage}, 12, {}},
        // 1,050,000 bytes: two pipes of 1 MiB
        {"large writes, a frame larger than a pipe", 700, 500, false, Pace::kLargeWrites, {}, 0,
         {}},
        {"odd pieces with pauses, top row first", 60, 50, true, Pace::kOddPieces,
         {kPage, kPage, 2 * kPage, 16 * kPage}, 0, {}},
        // a byte in each page; the first 4 bytes come with the walk's read
        {"one byte at a time, top row first", 9, 5, true, Pace::kOneByteTaken,
         {4 * kPage, 2 * kPage, kPage}, 0, {4 + 4, 4 + 6, 4 + 7}},
        {"one byte at a time, bottom row first, 16 bytes read first", 9, 5, false,
         Pace::kOneByteTaken, {kPage, kPage, kPage, kPage}, 12, {17, 18, 19, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Video video = make_video(c.width, c.height, c.top_down);
        int file = open_file(video);
        TakeSetup t(video, c.pace, c.pipe_sizes);
        ASSERT_NO_FATAL_FAILURE(t.check());
        StreamTaker& taker = t.taker;
        SlotPipes& slot = t.slot;
        Bytes& image = t.image;
        Bytes want = located(video, file, FrameLocation{video.data(0), video.frame_size});
        std::vector<std::int64_t> places = stored_places(video);
        ReadyWatch watch{&taker.run(), &slot.pipes, &image, &want, &places, {}, {}};
        FrameLocation location;
        ASSERT_NO_FATAL_FAILURE(take_frame_zero(video, c.read_before, &taker, &slot, &image,
                                                &location, take_out_what_is_ready, &watch));

        // What each pipe took in all; pipe i holds the stored bytes from
        // begins[i] on.
        std::vector<std::int64_t> took;
        std::vector<std::int64_t> begins;
        std::int64_t end = slot.pipes.start;
        std::int32_t last_used = -1;
        for (std::int32_t i = 0; i < slot.pipes.count; ++i) {
            took.push_back(slot.pipes.held[i] + watch.out_of[i]);
            begins.push_back(end);
            end += took.back();
            last_used = took.back() > 0 ? i : last_used;
        }
        ASSERT_GE(last_used, 0);
        if (!c.told.empty()) {
            EXPECT_EQ(watch.told, c.told);
        }
        // A pipe told whole took nothing more; every pipe before the last
        // one used was told, and all of them where the rest was read.
        for (size_t k = 0; k < watch.told.size(); ++k) {
            for (size_t i = 0; i < took.size(); ++i) {
                if (begins[i] < watch.told[k] && took[i] > 0) {
                    EXPECT_EQ(watch.taken_by_then[k][i], took[i])
                        << "pipe " << i << " told whole by call " << k << " took more";
                }
            }
        }
        if (last_used > 0) {
            ASSERT_FALSE(watch.told.empty());
            EXPECT_GE(watch.told.back(), begins[static_cast<size_t>(last_used)]);
        }
        if (end < video.frame_size) {
            ASSERT_FALSE(watch.told.empty());
            EXPECT_EQ(watch.told.back(), end);
        }
        ASSERT_TRUE(vidrask::empty_pipes_into_image(taker.run(), &slot.pipes, image.data()));
        EXPECT_TRUE(image == want) << "image byte " << first_difference(image, want);
        EXPECT_TRUE(slot.empty());
        vidrask::close_file(file);
    }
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
