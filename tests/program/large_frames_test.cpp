// Large frames through a pipe (`cat in.avi | vidrask -fic /dev/stdin`):
// the threaded run (VIDRASK_THREADS=4) holds as many frame images as fit
// in its bytes in flight, which for such frames is fewer than it has
// workers, against the one-thread loop on the same bytes: the console
// text, the exit status and every file must be the one-thread loop's.
//
// 3000 x 2000 (18 MB a frame: three images, one worker), 4000 x 3000 (36
// MB: two images, one worker) and 5000 x 4000 (60 MB: no room for a second
// image, the one-thread loop), with and without a frame count in the
// header, with dropped frames (which repeat the pixels of a frame that
// may still be in the other image) and cut inside a frame.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

constexpr int kDropped = -1;
constexpr int kTimeLimitSeconds = 120;
constexpr std::int64_t kChunkHeader = 8;

struct LargeCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    bool counted;             ///< the header gives the frame count; else 0
    std::vector<int> chunks;  ///< the movi list: frame i for i >= 0, or kDropped
    int cut_frame;            ///< the stream ends inside this chunk's pixels; -1: whole
    int exit_status;          ///< the one-thread loop's
};

void PrintTo(const LargeCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes build_stream(const LargeCase& c) {
    vidrask_test::HeaderSettings header = vidrask_test::video_header(
        c.width, c.height, c.counted ? static_cast<std::uint32_t>(c.chunks.size()) : 0);
    std::vector<vidrask_test::Chunk> movi;
    for (int kind : c.chunks) {
        movi.push_back(kind == kDropped ? vidrask_test::dropped_frame()
                                        : vidrask_test::frame_chunk(c.width, c.height, kind));
    }
    vidrask_test::Layout layout = vidrask_test::build_layout({vidrask_test::avi_part(
        header, {vidrask_test::movi_list(movi), vidrask_test::idx1_chunk()})});
    if (c.cut_frame >= 0) {
        layout.bytes.resize(
            static_cast<size_t>(layout.frame_headers[c.cut_frame] + kChunkHeader + 1000));
    }
    return layout.bytes;
}

/// `cat input | vidrask -fic /dev/stdin` in a fresh folder.
RunResult run_through_pipe(const std::string& input, const char* threads) {
    ScopedTempDir folder;
    vidrask_test::Launch launch;
    launch.program = "/bin/sh";
    launch.words = {"-c", "cat \"$1\" | exec \"$2\" -fic /dev/stdin", "sh", input,
                    vidrask_test::vidrask_binary()};
    launch.folder = folder.path();
    launch.environment = {{"VIDRASK_THREADS", threads}};
    launch.timeout_seconds = kTimeLimitSeconds;
    launch.collect_files = true;
    return vidrask_test::run_program(launch);
}

class LargeFramesTest : public ::testing::TestWithParam<LargeCase> {};

TEST_P(LargeFramesTest, TheThreadedRunEndsAsTheOneThreadLoop) {
    const LargeCase& c = GetParam();
    ScopedTempDir inputs;
    std::string input = inputs.file("in.avi");
    vidrask_test::write_file(input, build_stream(c));
    RunResult want = run_through_pipe(input, "1");
    RunResult got = run_through_pipe(input, "4");
    ASSERT_EQ(want.exit_status, c.exit_status) << want.output;
    EXPECT_FALSE(got.timed_out);
    EXPECT_EQ(got.exit_status, want.exit_status);
    EXPECT_EQ(got.output, want.output);
    EXPECT_EQ(got.files.size(), want.files.size());
    EXPECT_TRUE(got.files == want.files) << "the files differ";
}

const int D = kDropped;

INSTANTIATE_TEST_SUITE_P(
    Streams, LargeFramesTest,
    ::testing::Values(
        LargeCase{"ThreeImagesCountedWithDrops", 3000, 2000, true, {0, 1, D, 3, D, D, 6}, -1, 0},
        LargeCase{"ThreeImagesNoCountCutInsideAFrame", 3000, 2000, false, {0, 1, 2, 3}, 3, 1},
        LargeCase{"TwoImagesNoCountWithDrops", 4000, 3000, false, {0, D, 2, 3, D}, -1, 0},
        LargeCase{"TwoImagesCountedCutInsideAFrame", 4000, 3000, true, {0, 1, 2}, 2, 1},
        LargeCase{"OneImageCountedWithADrop", 5000, 4000, true, {0, D, 2}, -1, 0}),
    [](const ::testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

}  // namespace
