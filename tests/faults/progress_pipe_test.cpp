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

#include "fault_support.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::ScopedTempDir;

constexpr int kWidth = 4;
constexpr int kHeight = 3;
constexpr int kFrames = 2;
constexpr int kRate = 25;
constexpr int kWaitMilliseconds = 20000;

/// Starts the program in `cwd` with its standard output on a pipe; gives
/// the pipe's reading end.
pid_t start_on_pipe(const std::vector<std::string>& argv, const std::string& cwd, int* reader) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return -1;
    }
    std::vector<char*> words;
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], 1);
        ::close(ends[0]);
        ::close(ends[1]);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execv(words[0], words.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    *reader = ends[0];
    return pid;
}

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

/// Waits for the program to end; kills it when it has not ended in time.
void wait_or_kill(pid_t pid, int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMilliseconds);
    while (::waitpid(pid, status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ProgressPipeTest, TheFirstProgressLineArrivesWhileTheRunGoesOn) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, kRate);
    ASSERT_EQ(::mkfifo(dir.file("out001.bmp").c_str(), 0600), 0);
    int reader = -1;
    pid_t pid = start_on_pipe(vidrask_fault::program_words({"-fic", "in.avi"}), dir.path(), &reader);
    ASSERT_GT(pid, 0);

    std::string head = vidrask_fault::run_head("in.avi", "out000.bmp", "-1") +
                       vidrask_fault::listing(kWidth, kHeight, kFrames, kRate) +
                       vidrask_fault::kSaving;
    std::string early = read_until(reader, head);
    int status = 0;
    bool still_running = ::waitpid(pid, &status, WNOHANG) == 0;

    // Let the run go on: read the frame that it writes into the FIFO.
    int fifo = ::open(dir.file("out001.bmp").c_str(), O_RDONLY);
    std::string frame;
    char chunk[4096];
    for (ssize_t n; fifo >= 0 && (n = ::read(fifo, chunk, sizeof chunk)) > 0;) {
        frame.append(chunk, static_cast<size_t>(n));
    }
    if (fifo >= 0) ::close(fifo);
    std::string rest = read_until(reader, vidrask_fault::count_line(kFrames));
    ::close(reader);
    wait_or_kill(pid, &status);

    EXPECT_EQ(early, head) << "the progress so far did not reach the pipe while the run went on";
    EXPECT_TRUE(still_running);
    EXPECT_EQ(early + rest, head + vidrask_fault::progress_through(kFrames - 1, kFrames) +
                                vidrask_fault::count_line(kFrames));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    vidrask_test::Bytes expected =
        vidrask_test::expected_bmp(kWidth, kHeight, vidrask_test::frame_pixels(kWidth, kHeight, 1));
    EXPECT_TRUE(vidrask_test::Bytes(frame.begin(), frame.end()) == expected);
}

}  // namespace
