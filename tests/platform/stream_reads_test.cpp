// A run on a FIFO with its stream reads counted and failed by the test seam
// of the file interface (support/file_io_seam.h), in-process, serial and
// threaded, with and without a frame count in the header: a stream of
// small back-to-back frames costs one read a frame, the frame with the
// chunk header behind it; and a read that fails ends the run as the same
// stream cut short where that read begins.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/avi_fixture.h"
#include "support/file_io_seam.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

constexpr std::int32_t kFrames = 50;
constexpr std::int64_t kTotalFramesOffset = 48;
// The reads of the header and of what follows the last frame stay well
// under this.
constexpr std::int64_t kFewReads = 16;

struct Setting {
    bool counted;  ///< the header gives the frame count; else 0, as on a pipe
    const char* threads;
};

const Setting kSettings[] = {{true, "1"}, {true, "4"}, {false, "1"}, {false, "4"}};

std::string describe(const Setting& s) {
    return std::string(s.counted ? "counted" : "no count") + ", VIDRASK_THREADS=" + s.threads;
}

Bytes video(std::int32_t width, std::int32_t height, const Setting& s) {
    Bytes avi = vidrask_test::make_avi(width, height, kFrames, 25);
    if (!s.counted) {
        vidrask_test::put_u32(avi, kTotalFramesOffset, 0);
    }
    return avi;
}

struct StreamRun {
    int status;
    std::string output;
    std::int64_t reads;                  ///< read_next_scattered calls
    std::vector<std::string> names;      ///< the output folder's entries
    std::vector<Bytes> files;            ///< their contents, in that order
};

/// Runs the extraction of every frame on a FIFO in a fresh folder that a
/// thread writes `bytes` into, 4096 bytes a write, with the threads `s`
/// asks for.
StreamRun run_on_fifo(const Bytes& bytes, const Setting& s) {
    ScopedTempDir dir;
    std::string fifo = dir.file("in.fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string out = dir.file("out");
    EXPECT_EQ(::mkdir(out.c_str(), 0700), 0);
    // The run stops reading at a failure: the writer then meets a closed
    // FIFO and ends.
    vidrask_test::StreamWriter writer(bytes, vidrask_test::plain_writer(4096), fifo);
    static char foc[vidrask::name_capacity];
    std::strcpy(foc, (out + "/out000.bmp").c_str());
    ::setenv("VIDRASK_THREADS", s.threads, 1);
    StreamRun run{0, "", 0, {}, {}};
    run.output = vidrask_test::capture_stdout([&] {
        vidrask_test::seam::reset_calls();
        run.status = vidrask::extract_frames(fifo.c_str(), foc, -1);
        run.reads = vidrask_test::seam::calls("read_next_scattered");
    });
    ::unsetenv("VIDRASK_THREADS");
    writer.join();
    run.names = vidrask_test::list_dir(out);
    for (const std::string& name : run.names) {
        run.files.push_back(vidrask_test::read_file(out + "/" + name));
    }
    return run;
}

// The threaded run moves a stream's frames into pipes of its own, which
// are no reads; refused, it reads every frame as the serial loop does.
const char* const kNoOwnPipes = "open_own_pipe:EMFILE";

/// run_on_fifo where the threaded run reads every frame.
StreamRun run_reading_frames(const Bytes& bytes, const Setting& s) {
    EXPECT_TRUE(vidrask_test::seam::set_failures(kNoOwnPipes));
    StreamRun run = run_on_fifo(bytes, s);
    vidrask_test::seam::set_failures("");
    return run;
}

/// run_reading_frames with the stream read number `failing` (from 0)
/// failing with EIO.
StreamRun run_with_failing_read(const Bytes& bytes, const Setting& s, std::int64_t failing) {
    EXPECT_TRUE(vidrask_test::seam::set_failures(std::string(kNoOwnPipes) +
                                                 ";read_next_scattered:EIO_after_calls=" +
                                                 std::to_string(failing)));
    StreamRun run = run_on_fifo(bytes, s);
    vidrask_test::seam::set_failures("");
    return run;
}

TEST(StreamReadsTest, SmallBackToBackFramesCostOneReadEach) {
    for (std::int32_t side : {8, 64}) {
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(std::to_string(side) + " x " + std::to_string(side) + ", " +
                         describe(s));
            StreamRun run = run_on_fifo(video(side, side, s), s);
            EXPECT_EQ(run.status, 0);
            EXPECT_NE(run.output.find(vidrask_test::count_line(kFrames)), std::string::npos);
            EXPECT_EQ(run.names.size(), static_cast<std::size_t>(kFrames));
            EXPECT_GE(run.reads, kFrames);
            EXPECT_LE(run.reads, kFrames + kFewReads);
        }
    }
}

TEST(StreamReadsTest, AFailedReadEndsTheRunAsTheStreamCutWhereItBegins) {
    constexpr std::int32_t kSide = 8;
    const std::int64_t frame_size = 3 * kSide * kSide;
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(describe(s));
        Bytes avi = video(kSide, kSide, s);
        // A counted stream ends with the read of its last frame: the reads
        // before the first frame's are the header's.
        StreamRun whole = run_reading_frames(video(kSide, kSide, {true, s.threads}), s);
        std::int64_t header_reads = whole.reads - kFrames;
        ASSERT_GT(header_reads, 2);
        // The first read, or the read of frame k with the chunk header
        // behind it, against the stream cut inside what it reads.
        const struct {
            const char* what;
            std::int64_t failing;
            std::int64_t cut;
        } cases[] = {
            {"the first read", 0, 0},
            {"the first frame", header_reads, vidrask_test::fixture_frame_offset(kSide, kSide, 0) +
                                                  frame_size / 2},
            {"frame 23", header_reads + 23,
             vidrask_test::fixture_frame_offset(kSide, kSide, 23) + 1},
            {"the last frame", header_reads + kFrames - 1,
             vidrask_test::fixture_frame_offset(kSide, kSide, kFrames - 1) + frame_size - 1},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            StreamRun failed = run_with_failing_read(avi, s, c.failing);
            StreamRun cut = run_reading_frames(Bytes(avi.begin(), avi.begin() + c.cut), s);
            EXPECT_NE(failed.status, 0);
            EXPECT_EQ(failed.status, cut.status);
            EXPECT_EQ(failed.output, cut.output);
            EXPECT_EQ(failed.names, cut.names);
            EXPECT_TRUE(failed.files == cut.files);
        }
    }
}

}  // namespace
