// Ctrl-C while the program waits for a stream whose writer has stalled: the
// wait ends (it watches for an interruption beside the input) and the run
// stops as at any other moment, with the frames before it whole,
// its count line and the end by the signal. In the one-thread run and the
// threaded run. And `-sl K` on a stream stops reading once frame K is
// stored: it ends while the writer still holds the rest.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::numbered;
using vidrask_test::ScopedTempDir;

// 160 x 120: 57,600 pixel bytes a frame, above the threaded run's 8 KiB.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 10;
constexpr int kRate = 25;
constexpr int kFramesSent = 3;  // the writer stalls inside frame 3
constexpr int kWaitSeconds = 5;

/// A writer that stalls at `stall_at` with its end open: it goes on only
/// once the run has ended, when nobody reads any more.
vidrask_test::Writing stalling_at(std::int64_t stall_at) {
    vidrask_test::Writing writing = vidrask_test::plain_writer();
    writing.stall_at = stall_at;
    return writing;
}

TEST(StalledStreamTest, CtrlCEndsTheWaitForAStalledWriter) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("VIDRASK_THREADS=") + threads);
        ScopedTempDir dir;
        Bytes avi = vidrask_test::make_avi(kWidth, kHeight, kFrames, kRate);
        std::int64_t stall_at =
            vidrask_test::fixture_frame_offset(kWidth, kHeight, kFramesSent) + 100;
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);  // the program holds only the reading end
        vidrask_test::Launch launch;
        launch.words = {"-fic", "/dev/stdin"};
        launch.folder = dir.path();
        launch.environment = {{"VIDRASK_THREADS", threads}};
        launch.input = ends[0];
        launch.timeout_seconds = kWaitSeconds;  // a run that goes on waiting for the writer fails
        vidrask_test::Child child = vidrask_test::start_program(launch);
        ::close(ends[0]);
        vidrask_test::StreamWriter writer(avi, stalling_at(stall_at), ends[1]);
        ASSERT_TRUE(writer.wait_until_stalled(kWaitSeconds));
        ASSERT_EQ(writer.written(), stall_at);
        // The frames before the stall are stored; the run then waits.
        std::string last = dir.file(numbered(kFramesSent - 1));
        for (int i = 0; i < 2000 && !vidrask_test::file_exists(last); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(child.pid, SIGINT);
        vidrask_test::RunResult r = vidrask_test::finish_program(&child);
        ASSERT_FALSE(r.timed_out) << "the run went on waiting for the writer";
        EXPECT_EQ(r.signal, SIGINT) << vidrask_test::how_it_ended(r);
        const std::string& output = r.output;
        EXPECT_NE(output.find("\nUlozeno snimku: " + std::to_string(kFramesSent) + "\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("Chyba"), std::string::npos) << output;
        for (int i = 0; i < kFramesSent; ++i) {
            std::string name = numbered(i);
            EXPECT_TRUE(vidrask_test::read_file(dir.file(name)) ==
                        vidrask_test::frame_bmp(kWidth, kHeight, i))
                << name;
        }
        EXPECT_FALSE(vidrask_test::file_exists(dir.file(numbered(kFramesSent))));
    }
}

TEST(StalledStreamTest, OneFrameEndsTheRunWithoutWaitingForTheRest) {
    constexpr int kChosen = 1;
    ScopedTempDir dir;
    Bytes avi = vidrask_test::make_avi(kWidth, kHeight, kFrames, kRate);
    std::int64_t stall_at = vidrask_test::fixture_frame_offset(kWidth, kHeight, kFramesSent) + 100;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    vidrask_test::Launch launch;
    launch.words = {"-fic", "/dev/stdin", "-sl", std::to_string(kChosen), "-foc", "pick.bmp"};
    launch.folder = dir.path();
    launch.input = ends[0];
    launch.timeout_seconds = kWaitSeconds;  // a run that waits for the rest fails
    vidrask_test::Child child = vidrask_test::start_program(launch);
    ::close(ends[0]);
    vidrask_test::StreamWriter writer(avi, stalling_at(stall_at), ends[1]);
    ASSERT_TRUE(writer.wait_until_stalled(kWaitSeconds));
    ASSERT_EQ(writer.written(), stall_at);
    vidrask_test::RunResult r = vidrask_test::finish_program(&child);  // the pipe stays open
    ASSERT_FALSE(r.timed_out) << "the run waited for the rest of the stream";
    EXPECT_EQ(r.exit_status, 0) << vidrask_test::how_it_ended(r) << r.output;
    EXPECT_NE(r.output.find("\nUlozeno snimku: 1\n"), std::string::npos) << r.output;
    EXPECT_TRUE(vidrask_test::read_file(dir.file("pick.bmp")) ==
                vidrask_test::frame_bmp(kWidth, kHeight, kChosen));
}

}  // namespace
