// Write failures on files the threaded run made ahead, after which it has
// files of later frames to take back, made by the test seam of the file
// interface. The run is called in-process with VIDRASK_THREADS=1 and with 4.
//
// A disk that fills up in the middle of frame 5: the seam gives the run's
// writes room for five frames and a half (a file removed, or closed without
// a name, gives its bytes back). Both runs must leave the same output and
// the same files.
//
// One write that fails once, while frames behind it, past a chunk between
// frames that are otherwise back to back, were given out: the threaded run
// must store what a run without the failure stores.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/file_io_seam.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr int kFrames = 16;
constexpr int kRate = 25;
constexpr int kFileBytes = kWidth * kHeight * 3 + 54;

struct Outcome {
    int result;
    std::string output;
    std::map<std::string, Bytes> files;
};

const std::string kDiskOfFiveFramesAndAHalf =
    "write_all:ENOSPC_after_bytes=" + std::to_string(5 * kFileBytes + kFileBytes / 2);

/// A run of all frames of `video` with `threads` workers and the seam's
/// failure rules `failures`; out011.bmp exists before it.
Outcome run_with_threads(const char* threads, const std::string& failures,
                         const Bytes& video = vidrask_test::make_avi(kWidth, kHeight, kFrames,
                                                                     kRate)) {
    ScopedTempDir dir;
    vidrask_test::write_file(dir.file("in.avi"), video);
    vidrask_test::write_file(dir.file("out011.bmp"), Bytes{'k', 'e', 'e', 'p'});
    char foc[vidrask::name_capacity];
    std::strcpy(foc, dir.file("out000.bmp").c_str());
    ::setenv("VIDRASK_THREADS", threads, 1);
    EXPECT_TRUE(vidrask_test::seam::set_failures(failures));
    Outcome outcome{0, "", {}};
    outcome.output = vidrask_test::capture_stdout(
        [&] { outcome.result = vidrask::extract_frames(dir.file("in.avi").c_str(), foc, -1); });
    vidrask_test::seam::set_failures("");
    ::unsetenv("VIDRASK_THREADS");
    for (const std::string& name : vidrask_test::list_dir(dir.path())) {
        outcome.files[name] = vidrask_test::read_file(dir.file(name));
    }
    return outcome;
}

TEST(PipelineWriteFailureTest, FilesCreatedAheadAreRemovedAndTheRunEndsWhereTheSerialLoopEnds) {
    Outcome serial = run_with_threads("1", kDiskOfFiveFramesAndAHalf);
    Outcome threaded = run_with_threads("4", kDiskOfFiveFramesAndAHalf);
    EXPECT_EQ(serial.result, -1);
    EXPECT_NE(serial.output.find("Chyba: nelze zapsat data\n\nUlozeno snimku: 5\n"),
              std::string::npos)
        << serial.output;
    // in.avi, frames 0 to 4 and the file that was there; of frame 5 nothing
    // where new files are written unnamed until whole, else its first half.
    bool partial = serial.files.count("out005.bmp") == 1;
    ASSERT_EQ(serial.files.size(), partial ? 8u : 7u);
    if (partial) {
        EXPECT_EQ(serial.files["out005.bmp"].size(), static_cast<size_t>(kFileBytes / 2));
    }
    EXPECT_EQ(threaded.result, serial.result);
    EXPECT_EQ(threaded.output, serial.output);
    EXPECT_TRUE(threaded.files == serial.files) << "the folders differ";
}

TEST(PipelineWriteFailureTest, AChunkBetweenTheFramesRedoneAfterAFailedWrite) {
    // A "JUNK" chunk behind frame 8: frame 9 is not where frame 8 ends.
    Bytes video = vidrask_test::one_movi_video(
        kWidth, kHeight, kRate, kFrames,
        vidrask_test::frames_with_junk_behind(kWidth, kHeight, kFrames, 8));
    Outcome unfailed = run_with_threads("1", "", video);
    // The write into the seventh file made fails once: a file made ahead,
    // for frame 6 or a frame near it. The writes are slow, so that by then
    // the run's thread has given out the frames up to 11, frame 9 among them.
    ASSERT_TRUE(vidrask_test::seam::set_slow("write_all:2000"));
    Outcome threaded = run_with_threads("4", "write_all:EIO_created=6", video);
    vidrask_test::seam::set_slow("");
    EXPECT_EQ(unfailed.result, 0);
    EXPECT_EQ(unfailed.files.size(), static_cast<size_t>(kFrames + 1));
    EXPECT_EQ(threaded.result, unfailed.result);
    EXPECT_EQ(threaded.output, unfailed.output);
    EXPECT_TRUE(threaded.files == unfailed.files) << "the folders differ";
}

}  // namespace
