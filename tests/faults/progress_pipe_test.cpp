// Progress reaches a pipe while the run goes on: `vidrask ... | tee log`
// shows each line as it is printed, not all of them at the end. The run is
// held at its second frame by an output name that is a FIFO (opening it
// waits for a reader), so the test knows the run is still going when it
// reads the first progress line.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::ScopedTempDir;

constexpr int kWidth = 4;
constexpr int kHeight = 3;
constexpr int kFrames = 2;
constexpr int kRate = 25;
constexpr int kWaitMilliseconds = 20000;

/// Reads from `fd` until `text` has arrived, the pipe ends or the time is
/// up. Returns all that was read.
std::string read_until(int fd, const std::string& text) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char chunk[4096];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<size_t>(n));
    }
    return got;
}

TEST(ProgressPipeTest, TheFirstProgressLineArrivesWhileTheRunGoesOn) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, kRate);
    ASSERT_EQ(::mkfifo(dir.file("out001.bmp").c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    int reader = ends[0];
    vidrask_test::Launch launch;
    launch.words = {"-fic", "in.avi"};
    launch.folder = dir.path();
    launch.output = ends[1];
    launch.timeout_seconds = kWaitMilliseconds / 1000;
    vidrask_test::Child child = vidrask_test::start_program(launch);
    ::close(ends[1]);

    std::string head = vidrask_test::run_head("in.avi", "out000.bmp", "-1") +
                       vidrask_test::listing(kWidth, kHeight, kFrames, kRate) +
                       vidrask_test::kSaving;
    std::string early = read_until(reader, head);
    bool still_running = !vidrask_test::has_ended(&child);

    // Let the run go on: read the frame that it writes into the FIFO.
    int fifo = ::open(dir.file("out001.bmp").c_str(), O_RDONLY);
    std::string frame;
    char chunk[4096];
    for (ssize_t n; fifo >= 0 && (n = ::read(fifo, chunk, sizeof chunk)) > 0;) {
        frame.append(chunk, static_cast<size_t>(n));
    }
    if (fifo >= 0) ::close(fifo);
    std::string rest = read_until(reader, vidrask_test::count_line(kFrames));
    ::close(reader);
    vidrask_test::RunResult run = vidrask_test::finish_program(&child);

    EXPECT_EQ(early, head) << "the progress so far did not reach the pipe while the run went on";
    EXPECT_TRUE(still_running);
    EXPECT_EQ(early + rest, head + vidrask_test::progress_through(kFrames - 1, kFrames) +
                                vidrask_test::count_line(kFrames));
    EXPECT_EQ(vidrask_test::how_it_ended(run), "exited with 0");
    EXPECT_TRUE(vidrask_test::Bytes(frame.begin(), frame.end()) ==
                vidrask_test::frame_bmp(kWidth, kHeight, 1));
}

}  // namespace
