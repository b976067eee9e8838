// The threaded run of all frames against the serial loop: each case runs the
// built program twice, in two folders prepared alike, once with
// VIDRASK_THREADS=1 and once with VIDRASK_THREADS=4, and the console text,
// the exit status and every file left in the folder must be the same. The
// cases (pipeline_cases.cpp) are those only a run with frames in flight can get wrong: a failure
// while later frames are read and written, files that exist already among
// the names, one name for every frame, a name that runs out. None of them
// depends on timing: whatever the threads do first, the result is fixed.
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "pipeline_cases.h"
#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/test_support.h"

namespace {

using vidrask_pipeline::Case;
using vidrask_pipeline::kKeep;
using vidrask_test::numbered;
using vidrask_test::RunResult;
using vidrask_pipeline::ScopedTempDir;

TEST(PipelineTest, EndsWithTheSerialLoopsFilesOutputAndStatus) {
    const std::string program = vidrask_test::vidrask_binary();
    for (const Case& c : vidrask_pipeline::cases()) {
        SCOPED_TRACE(c.what);
        if (!vidrask_pipeline::can_run(c)) {
            std::printf("[  SKIPPED ] %s: no writable /dev/full\n", c.what);
            continue;
        }
        RunResult serial = vidrask_pipeline::run_case(program, "1", c);
        RunResult threaded = vidrask_pipeline::run_case(program, "4", c);
        EXPECT_EQ(serial.exit_status, c.exit_status) << serial.output;
        EXPECT_EQ(threaded.exit_status, serial.exit_status);
        EXPECT_EQ(threaded.output, serial.output);
        EXPECT_TRUE(threaded.files == serial.files) << "the folders differ";
        if (!c.message.empty()) {
            EXPECT_NE(serial.output.find(c.message), std::string::npos) << serial.output;
        }
        for (const std::string& name : c.kept) {
            EXPECT_TRUE(threaded.files[name] == kKeep) << name << " was touched";
        }
    }
}

// The pixels behind the serial run's files: the folders are the same, but
// are they right? One case of each kind is checked against the fixture.
TEST(PipelineTest, TheThreadedFilesHoldTheirFrames) {
    const int kWidth = 40;
    const int kHeight = 30;
    const int kFrames = 16;
    Case plain{"a plain run",
               [&](const ScopedTempDir& dir) {
                   vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, 25);
               },
               {"-fic", "in.avi"}, 0, "", {}};
    RunResult threaded = vidrask_pipeline::run_case(vidrask_test::vidrask_binary(), "4", plain);
    EXPECT_EQ(threaded.exit_status, 0);
    ASSERT_EQ(threaded.files.size(), static_cast<size_t>(kFrames) + 1);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(threaded.files[numbered(i)] == vidrask_test::frame_bmp(kWidth, kHeight, i))
            << numbered(i);
    }
}

// Frames larger than a worker's piece (256 KiB), stored bottom row first
// and top row first, with a dropped frame and a frame of a wrong size among
// them: the threaded run copies them piece by piece, and its files must be
// the serial loop's, which reads each frame whole.
TEST(PipelineTest, FramesLargerThanAPieceAreCopiedAsTheSerialLoopWritesThem) {
    const int kWidth = 401;   // rows of 1204 bytes, one of padding
    const int kHeight = 301;  // 362,404 bytes a frame: a piece and a part
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
        Case large{"large frames",
                   [&](const ScopedTempDir& dir) {
                       vidrask_test::HeaderSettings settings =
                           vidrask_test::video_header(kWidth, kHeight, 7);
                       settings.top_down = top_down;
                       std::vector<vidrask_test::Chunk> movi =
                           vidrask_test::frame_chunks(kWidth, kHeight, 0, 4);
                       movi.push_back(vidrask_test::dropped_frame());
                       movi.push_back(vidrask_test::frame_chunk(kWidth, kHeight, 5));
                       movi.push_back(vidrask_test::sized_frame(1000));
                       vidrask_test::write_file(
                           dir.file("in.avi"),
                           vidrask_test::build_layout(
                               {vidrask_test::avi_part(settings,
                                                       {vidrask_test::movi_list(std::move(movi)),
                                                        vidrask_test::idx1_chunk()})})
                               .bytes);
                   },
                   {"-fic", "in.avi"}, 1, "Chyba: nelze nacist snimek #6", {}};
        const std::string program = vidrask_test::vidrask_binary();
        RunResult serial = vidrask_pipeline::run_case(program, "1", large);
        RunResult threaded = vidrask_pipeline::run_case(program, "4", large);
        EXPECT_EQ(serial.exit_status, 1);
        EXPECT_NE(serial.output.find(large.message), std::string::npos) << serial.output;
        EXPECT_EQ(serial.files.size(), 7u);  // in.avi and frames 0 to 5
        EXPECT_EQ(threaded.exit_status, serial.exit_status);
        EXPECT_EQ(threaded.output, serial.output);
        EXPECT_TRUE(threaded.files == serial.files) << "the folders differ";
        if (!top_down) {
            EXPECT_TRUE(threaded.files[numbered(5)] == vidrask_test::frame_bmp(kWidth, kHeight, 5));
        }
    }
}

// A library caller may ask for more threads than the run has room for: the
// run takes the most it has.
TEST(PipelineTest, MoreThreadsThanTheMostAreTheMost) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 320, 240, 30, 25);
    char foc[vidrask::name_capacity];
    std::snprintf(foc, sizeof foc, "%s", dir.file("out000.bmp").c_str());
    int result = -1;
    std::string output = vidrask_test::capture_stdout([&] {
        result = vidrask::extract_frames_with_threads(dir.file("in.avi").c_str(), foc, -1, 1000);
    });
    EXPECT_EQ(result, 0) << output;
    EXPECT_EQ(vidrask_test::list_dir(dir.path()).size(), 31u);
    EXPECT_TRUE(vidrask_test::read_file(dir.file("out029.bmp")) ==
                vidrask_test::frame_bmp(320, 240, 29));
}

}  // namespace
