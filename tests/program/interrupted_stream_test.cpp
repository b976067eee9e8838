// Ctrl-C on a stream that its writer sends slowly, in pieces with pauses,
// through a pipe or a FIFO: the writer stalls at a seeded random byte,
// inside the header or among the frames, the signal comes a seeded random
// moment later, and the writer then goes on; or on a FIFO whose writer has
// not come yet. The header gives the frame
// count, or gives 0 as a writer to a pipe leaves it; every frame or one
// (-sl K); the serial loop and the threaded run. The interruption is no
// failure of the input: the run prints no "Chyba" line, and its text is
// what a run on a file stopped at the same frame prints (the listing, when
// the header was read and gives the count; the saving and progress lines
// of the frames stored; the count line), the frames before it are whole,
// and the process ends by SIGINT.
//
// A stream whose header gives no count is listed only at its end, which an
// interrupted run never reaches: it shows no listing at all.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::numbered;
using vidrask_test::ScopedTempDir;
using vidrask_test::StreamWriter;
using vidrask_test::Writing;
using vidrask_test::kChunkHeader;

// 64 x 48: 9,216 pixel bytes a frame; VIDRASK_THREADS=4 runs the threaded
// run at any size.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 20;
constexpr int kRate = 25;
constexpr int kChosen = 6;  // the frame of the -sl rows
constexpr std::int64_t kFrameSize = 9216;
constexpr std::int64_t kTotalFramesOffset = 48;
constexpr int kRounds = 12;
constexpr int kTimeLimitSeconds = 10;
const char* const kFifo = "in.fifo";

enum class Moment {
    kBeforeWriter,  ///< a FIFO whose writer has not come
    kHeader,        ///< the writer stalls inside the header
    kFrames,        ///< the writer stalls among the frames the run reads
};

struct StreamRow {
    bool counted;    ///< the header gives the frame count; else 0
    bool one_frame;  ///< -sl kChosen instead of every frame
    Moment moment;
    const char* threads;
};

std::string describe_row(const StreamRow& row) {
    std::string name = row.moment == Moment::kBeforeWriter ? "before_writer"
                       : row.moment == Moment::kHeader     ? "in_header"
                                                           : "among_frames";
    name += row.counted ? "_counted" : "_nocount";
    name += row.one_frame ? "_oneframe" : "_allframes";
    name += std::string("_threads") + row.threads;
    return name;
}

std::string row_name(const testing::TestParamInfo<StreamRow>& info) {
    return describe_row(info.param);
}

void PrintTo(const StreamRow& row, std::ostream* out) {
    *out << describe_row(row);
}

std::vector<StreamRow> stream_rows() {
    std::vector<StreamRow> rows;
    for (const char* threads : {"1", "4"}) {
        rows.push_back({true, false, Moment::kBeforeWriter, threads});
        for (Moment moment : {Moment::kHeader, Moment::kFrames}) {
            for (bool counted : {true, false}) {
                for (bool one_frame : {false, true}) {
                    rows.push_back({counted, one_frame, moment, threads});
                }
            }
        }
    }
    return rows;
}

/// The program's whole text for a run interrupted with `stored` frames
/// stored; `listed`: the header was read and gives the count.
std::string expected_text(const StreamRow& row, const std::string& fic, bool listed,
                          int stored) {
    std::string text =
        vidrask_test::run_head(fic, "out000.bmp", row.one_frame ? std::to_string(kChosen) : "-1");
    if (listed) {
        text += vidrask_test::listing(kWidth, kHeight, kFrames, kRate);
        if (!row.one_frame) {
            text += vidrask_test::kSaving + vidrask_test::progress_through(stored - 1, kFrames);
        }
    }
    return text + vidrask_test::count_line(stored);
}

class InterruptedStreamTest : public testing::TestWithParam<StreamRow> {};

TEST_P(InterruptedStreamTest, PrintsNoFailureAndEndsByTheSignal) {
    const StreamRow& row = GetParam();
    Bytes avi = vidrask_test::make_avi(kWidth, kHeight, kFrames, kRate);
    if (!row.counted) {
        vidrask_test::put_u32(avi, kTotalFramesOffset, 0);
    }
    // The header reader has all it needs once the "movi" list's type has come.
    std::int64_t header_end = vidrask_test::fixture_frame_offset(kWidth, kHeight, 0) - kChunkHeader;
    // A stream with a count is read up to its last frame needed; one
    // without, to its end, where the count is.
    std::int64_t read_end =
        row.counted ? vidrask_test::fixture_frame_offset(kWidth, kHeight,
                                                         row.one_frame ? kChosen : kFrames - 1) +
                          kFrameSize
                    : static_cast<std::int64_t>(avi.size());
    for (int round = 0; round < kRounds; ++round) {
        unsigned seed = static_cast<unsigned>(round * 7919 + static_cast<int>(row.moment) * 409 +
                                              (row.counted ? 61 : 0) + (row.one_frame ? 17 : 0) +
                                              (row.threads[0] - '0'));
        bool fifo = row.moment == Moment::kBeforeWriter || round % 2 == 1;
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed) +
                     (fifo ? ", a FIFO" : ", a pipe"));
        std::mt19937 draw(seed);
        ScopedTempDir dir;
        std::string fic = fifo ? kFifo : "/dev/stdin";
        int pipe_ends[2] = {-1, -1};
        if (fifo) {
            ASSERT_EQ(::mkfifo(dir.file(kFifo).c_str(), 0600), 0);
        } else {
            ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);  // the program holds only the reading end
        }
        vidrask_test::Launch launch;
        launch.words = {"-fic", fic};
        if (row.one_frame) {
            launch.words.insert(launch.words.end(), {"-sl", std::to_string(kChosen)});
        }
        launch.folder = dir.path();
        launch.environment = {{"VIDRASK_THREADS", row.threads}};
        launch.input = pipe_ends[0];
        launch.timeout_seconds = kTimeLimitSeconds;
        launch.collect_files = true;
        vidrask_test::Child child = vidrask_test::start_program(launch);
        if (!fifo) {
            ::close(pipe_ends[0]);
        }
        // The handlers are in place once the parameter table is printed.
        ASSERT_TRUE(vidrask_test::wait_for_output(child, "Parametry:", 2));

        // The slow writer: seeded random pieces of up to 6 KiB with pauses
        // between them, stopped at a seeded byte until the signal has come.
        Writing writing = vidrask_test::slow_writer(static_cast<std::int64_t>(avi.size()), seed,
                                                    6144, std::chrono::microseconds(100),
                                                    std::chrono::microseconds(799));
        std::int64_t low = row.moment == Moment::kFrames ? header_end : 0;
        std::int64_t high = row.moment == Moment::kFrames ? read_end : header_end;
        std::uint64_t span = static_cast<std::uint64_t>(high - low);
        writing.stall_at = low + static_cast<std::int64_t>(draw() % span);
        std::unique_ptr<StreamWriter> writer;
        if (row.moment != Moment::kBeforeWriter) {
            writer = fifo ? std::make_unique<StreamWriter>(avi, writing, dir.file(kFifo))
                          : std::make_unique<StreamWriter>(avi, writing, pipe_ends[1]);
            ASSERT_TRUE(writer->wait_until_stalled(kTimeLimitSeconds))
                << (writer->opened() ? "the writer did not come to its stall"
                                     : "the program did not open the FIFO");
            ASSERT_TRUE(writer->opened()) << "the program did not open the FIFO";
        }
        std::this_thread::sleep_for(std::chrono::microseconds(draw() % 2000));
        ::kill(child.pid, SIGINT);
        if (writer) {
            writer->go_on();
        }
        vidrask_test::RunResult r = vidrask_test::finish_program(&child);
        writer.reset();
        ASSERT_FALSE(r.timed_out) << "the run went on after the signal";
        EXPECT_EQ(r.signal, SIGINT) << vidrask_test::how_it_ended(r) << "\n" << r.output;
        EXPECT_EQ(r.output.find("Chyba"), std::string::npos) << r.output;

        // The frames stored, whole, and nothing else.
        vidrask_test::Snapshot files = r.files;
        files.erase(kFifo);
        int stored = 0;
        while (files.count(numbered(stored)) != 0) {
            EXPECT_TRUE(files[numbered(stored)] ==
                        vidrask_test::frame_bmp(kWidth, kHeight, row.one_frame ? kChosen : stored))
                << numbered(stored) << " is not the frame whole";
            files.erase(numbered(stored));
            ++stored;
        }
        EXPECT_TRUE(files.empty()) << files.begin()->first << " should not be there";
        EXPECT_LE(stored, row.one_frame ? 1 : kFrames);
        // A read that finds bytes there takes them, interrupted or not, and
        // the writer goes on right after the signal: the header may then be
        // read whole and listed.
        bool may_be_listed = row.counted && row.moment == Moment::kHeader &&
                             r.output == expected_text(row, fic, true, stored);
        bool listed = row.counted && (row.moment == Moment::kFrames || may_be_listed);
        EXPECT_EQ(r.output, expected_text(row, fic, listed, stored));
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, InterruptedStreamTest, testing::ValuesIn(stream_rows()),
                         row_name);

}  // namespace
