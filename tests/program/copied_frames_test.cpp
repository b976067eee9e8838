// Frames of a file copied through the workers' own pipes: frames of 512
// KiB and more stored bottom row first, as their BMP files hold them, go
// from the input into their files through a pipe (copy_through_pipe), and
// what the pipe leaves goes the ordinary way. Each threaded run
// (VIDRASK_THREADS=4 and 12) must leave the one-thread loop's files,
// console text and exit status: with dropped frames, a chunk of the wrong
// size, a file cut inside a frame, names that exist, and a small disk that
// fills up inside a frame (a tmpfs; it needs root, else the case skips,
// and fails in CI).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/avi_layout.h"
#include "support/program_run.h"
#include "support/small_disk.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

constexpr int kDropped = -1;
constexpr int kWrongSize = -2;
constexpr int kWidth = 640;  // 921,654-byte files
constexpr int kHeight = 480;
constexpr int kTimeLimitSeconds = 120;
constexpr std::int64_t kChunkHeader = 8;
const char* const kThreadedRuns[] = {"4", "12"};

struct CopyCase {
    const char* name;
    std::vector<int> chunks;  ///< the movi list: frame i for i >= 0, kDropped or kWrongSize
    int cut_frame;            ///< the file ends inside this chunk's pixels; -1: whole
    std::vector<int> existing;  ///< frames whose names exist before the run
    const char* disk;         ///< tmpfs options of the output folder; "" for the temp folder
    int exit_status;          ///< the one-thread loop's
};

void PrintTo(const CopyCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes build_file(const CopyCase& c) {
    vidrask_test::HeaderSettings header =
        vidrask_test::video_header(kWidth, kHeight, static_cast<std::uint32_t>(c.chunks.size()));
    std::vector<vidrask_test::Chunk> movi;
    for (int kind : c.chunks) {
        if (kind == kDropped) {
            movi.push_back(vidrask_test::dropped_frame());
        } else if (kind == kWrongSize) {
            movi.push_back(vidrask_test::sized_frame(kWidth * kHeight * 3 - 4));
        } else {
            movi.push_back(vidrask_test::frame_chunk(kWidth, kHeight, kind));
        }
    }
    vidrask_test::Layout layout = vidrask_test::build_layout({vidrask_test::avi_part(
        header, {vidrask_test::movi_list(movi), vidrask_test::idx1_chunk()})});
    if (c.cut_frame >= 0) {
        layout.bytes.resize(static_cast<size_t>(layout.frame_headers[c.cut_frame] +
                                                kChunkHeader + 300000));
    }
    return layout.bytes;
}

/// The program on `input` in `folder`, names f000.bmp on; the names of
/// `existing` frames are made first.
RunResult run_in(const std::string& folder, const std::string& input, const CopyCase& c,
                 const char* threads) {
    for (int frame : c.existing) {
        vidrask_test::write_file(folder + "/" + vidrask_test::numbered(frame, "f%03d.bmp"),
                                 Bytes(100, 'x'));
    }
    vidrask_test::Launch launch;
    launch.words = {"-fic", input, "-foc", "f000.bmp"};
    launch.folder = folder;
    launch.environment = {{"VIDRASK_THREADS", threads}};
    launch.timeout_seconds = kTimeLimitSeconds;
    launch.collect_files = true;
    return vidrask_test::run_program(launch);
}

/// run_in, in a fresh folder: a temp folder or a new tmpfs. Sets `*why`
/// where the tmpfs cannot be had.
RunResult run_fresh(const std::string& input, const CopyCase& c, const char* threads,
                    std::string* why) {
    ScopedTempDir folder;
    if (c.disk[0] == '\0') {
        return run_in(folder.path(), input, c, threads);
    }
    vidrask_test::TmpfsDisk disk(folder.file("disk"), c.disk);
    *why = disk.why();
    return disk.is_mounted() ? run_in(disk.path(), input, c, threads) : RunResult{};
}

class CopiedFramesTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopiedFramesTest, TheThreadedRunEndsAsTheOneThreadLoop) {
    const CopyCase& c = GetParam();
    ScopedTempDir inputs;
    std::string input = inputs.file("in.avi");
    vidrask_test::write_file(input, build_file(c));
    std::string why;
    RunResult want = run_fresh(input, c, "1", &why);
    if (!why.empty()) {
        ASSERT_FALSE(vidrask_test::is_ci_run()) << why << " (required in CI)";
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(want.exit_status, c.exit_status) << want.output;
    for (const char* threads : kThreadedRuns) {
        RunResult got = run_fresh(input, c, threads, &why);
        EXPECT_FALSE(got.timed_out) << "VIDRASK_THREADS=" << threads;
        EXPECT_EQ(got.exit_status, want.exit_status) << "VIDRASK_THREADS=" << threads;
        EXPECT_EQ(got.output, want.output) << "VIDRASK_THREADS=" << threads;
        EXPECT_EQ(got.files.size(), want.files.size()) << "VIDRASK_THREADS=" << threads;
        EXPECT_TRUE(got.files == want.files) << "the files differ, VIDRASK_THREADS=" << threads;
    }
}

const int D = kDropped;
const int W = kWrongSize;

INSTANTIATE_TEST_SUITE_P(
    BottomUpFiles, CopiedFramesTest,
    ::testing::Values(
        CopyCase{"Whole", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, -1, {}, "", 0},
        CopyCase{"Drops", {0, D, 2, 3, D, D, 6, 7, 8, D}, -1, {}, "", 0},
        CopyCase{"AChunkOfTheWrongSize", {0, 1, 2, 3, 4, W, 6, 7, 8}, -1, {}, "", 1},
        CopyCase{"CutInsideAFrame", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 7, {}, "", 1},
        CopyCase{"NamesThatExist", {0, 1, 2, 3, 4, 5, 6, 7, 8}, -1, {2, 5, 6}, "", 0},
        // Four files fit, the fifth fills the disk inside its pixels.
        CopyCase{"ADiskThatFillsUp", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, -1, {}, "size=4m",
                 1}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

}  // namespace
