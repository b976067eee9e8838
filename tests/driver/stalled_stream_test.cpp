// Ctrl-C while the program waits for a stream whose writer has stalled: the
// blocked read returns (the handler is installed without SA_RESTART) and
// the run stops as at any other moment, with the frames before it whole,
// its count line and the end by the signal. In the one-thread run and the
// threaded run.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

// 160 x 120: 57,600 pixel bytes a frame, above the threaded run's 8 KiB.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 10;
constexpr int kRate = 25;
constexpr int kFramesSent = 3;  // the writer stalls inside frame 3
constexpr int kWaitSeconds = 5;

std::string numbered(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.bmp", i);
    return name;
}

/// Waits for `pid` at most `seconds`; kills it when it still runs then.
bool ended_within(pid_t pid, int seconds, int* status) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, status, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

void write_all_bytes(int fd, const std::uint8_t* data, std::int64_t count) {
    while (count > 0) {
        ssize_t put = ::write(fd, data, static_cast<size_t>(count));
        ASSERT_GT(put, 0);
        data += put;
        count -= put;
    }
}

TEST(StalledStreamTest, CtrlCEndsTheWaitForAStalledWriter) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("VIDRASK_THREADS=") + threads);
        ScopedTempDir dir;
        Bytes avi = vidrask_test::make_avi(kWidth, kHeight, kFrames, kRate);
        std::int64_t stall_at =
            vidrask_test::fixture_frame_offset(kWidth, kHeight, kFramesSent) + 100;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::string binary = vidrask_test::vidrask_binary();
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int signal = 1; signal < NSIG; ++signal) {
                std::signal(signal, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::setenv("VIDRASK_THREADS", threads, 1);
            ::dup2(ends[0], 0);
            ::close(ends[0]);
            ::close(ends[1]);
            int out = ::open((dir.path() + "/output.txt").c_str(), O_WRONLY | O_CREAT, 0600);
            ::dup2(out, 1);
            if (::chdir(dir.path().c_str()) != 0) {
                ::_exit(126);
            }
            ::execl(binary.c_str(), binary.c_str(), "-fic", "/dev/stdin", nullptr);
            ::_exit(127);
        }
        ::close(ends[0]);
        write_all_bytes(ends[1], avi.data(), stall_at);
        // The frames before the stall are stored; the run then waits.
        std::string last = dir.file(numbered(kFramesSent - 1));
        for (int i = 0; i < 2000 && !vidrask_test::file_exists(last); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(pid, SIGINT);
        int status = 0;
        bool ended = ended_within(pid, kWaitSeconds, &status);
        ::close(ends[1]);
        ASSERT_TRUE(ended) << "the run went on waiting for the writer";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
        Bytes text = vidrask_test::read_file(dir.file("output.txt"));
        std::string output(text.begin(), text.end());
        EXPECT_NE(output.find("\nUlozeno snimku: " + std::to_string(kFramesSent) + "\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("Chyba"), std::string::npos) << output;
        for (int i = 0; i < kFramesSent; ++i) {
            std::string name = numbered(i);
            EXPECT_TRUE(vidrask_test::read_file(dir.file(name)) ==
                        vidrask_test::expected_bmp(kWidth, kHeight,
                                                   vidrask_test::frame_pixels(kWidth, kHeight, i)))
                << name;
        }
        EXPECT_FALSE(vidrask_test::file_exists(dir.file(numbered(kFramesSent))));
    }
}

}  // namespace
