// The live count of a stream without a frame count: on a terminal (a
// pseudo-terminal here), one status line on standard error tells the
// frames stored so far while they come, and is erased before standard
// output prints; on anything else nothing is written to standard error.
// Standard output is the same either way. A writer feeds the frames with
// pauses, so that the line is rewritten while they come.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/avi_fixture.h"
#include "support/program_run.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

constexpr std::int32_t kWidth = 64;
constexpr std::int32_t kHeight = 48;
constexpr std::int32_t kFrames = 12;
constexpr std::int64_t kFrameCountField = 48;
constexpr std::int64_t kFirstFrameChunk = 2048;
constexpr std::int64_t kChunkStep = vidrask_test::kChunkHeader + kWidth * kHeight * 3;
const std::string kLine = "\rUlozeno snimku zatim: ";

/// A video without a frame count, as a writer into a pipe leaves it.
Bytes uncounted_video() {
    Bytes video = vidrask_test::make_avi(kWidth, kHeight, kFrames, 25);
    vidrask_test::put_u32(video, kFrameCountField, 0);
    return video;
}

/// The header, then each frame after a pause, then the rest.
vidrask_test::Writing slowly(const Bytes& video) {
    vidrask_test::Writing writing;
    writing.pieces = {kFirstFrameChunk};
    writing.pauses = {std::chrono::milliseconds(60)};
    for (std::int32_t i = 0; i < kFrames; ++i) {
        writing.pieces.push_back(kChunkStep);
        writing.pauses.push_back(std::chrono::milliseconds(i + 1 < kFrames ? 60 : 0));
    }
    writing.pieces.push_back(static_cast<std::int64_t>(video.size()) - kFirstFrameChunk -
                             kFrames * kChunkStep);
    writing.pauses.push_back(std::chrono::milliseconds(0));
    return writing;
}

/// Everything the terminal's other side has received.
std::string drain(int master) {
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(master, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

struct Ran {
    RunResult run;
    std::string terminal;  ///< what standard error showed on the terminal
};

/// The run of `words` on the video, fed slowly through a pipe, with
/// standard error on a terminal or captured.
Ran run_fed(const std::vector<std::string>& words, const char* threads, bool terminal) {
    ScopedTempDir dir;
    int master = -1;
    int slave = -1;
    if (terminal) {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Bytes video = uncounted_video();
    vidrask_test::StreamWriter writer(video, slowly(video), ends[1]);
    vidrask_test::Launch launch;
    launch.words = words;
    launch.folder = dir.path();
    launch.input = ends[0];
    launch.environment = {{"VIDRASK_THREADS", threads}};
    launch.timeout_seconds = 60;
    if (terminal) {
        launch.errors = vidrask_test::Errors::kDescriptor;
        launch.errors_to = slave;
    }
    Ran ran;
    ran.run = vidrask_test::run_program(launch);
    ::close(ends[0]);  // a writer still writing now fails and ends
    writer.join();
    if (terminal) {
        ran.terminal = drain(master);
        ::close(slave);
        ::close(master);
    }
    return ran;
}

/// The counts the terminal was shown, in order; false when the text is
/// anything but such lines, each rewriting the last, and one erasure at
/// the end.
bool shown_counts(const std::string& text, std::vector<int>* counts) {
    std::size_t at = 0;
    while (text.compare(at, kLine.size(), kLine) == 0) {
        at += kLine.size();
        std::size_t digits = text.find_first_not_of("0123456789", at);
        if (digits == at || digits == std::string::npos) {
            return false;
        }
        counts->push_back(std::stoi(text.substr(at, digits - at)));
        at = digits;
    }
    if (counts->empty() || text.compare(at, 1, "\r") != 0) {
        return false;
    }
    std::size_t blanks = text.find_first_not_of(' ', at + 1);
    return blanks != std::string::npos && blanks > at + 1 && text.substr(blanks) == "\r";
}

TEST(LiveCountTest, ATerminalSeesTheCountGrowAndTheLineErasedStandardOutputUnchanged) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        int status;
    };
    const Case cases[] = {
        {"every frame", {"-fic", "/dev/stdin", "-foc", "f000.bmp"}, 0},
        {"the names run out", {"-fic", "/dev/stdin", "-foc", "f5.bmp"}, 1},
    };
    for (const Case& c : cases) {
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
            Ran plain = run_fed(c.words, threads, false);
            Ran shown = run_fed(c.words, threads, true);
            EXPECT_EQ(plain.run.exit_status, c.status);
            EXPECT_EQ(plain.run.errors, "") << "nothing on standard error off a terminal";
            EXPECT_EQ(shown.run.output, plain.run.output);
            EXPECT_EQ(shown.run.exit_status, plain.run.exit_status);
            std::vector<int> counts;
            ASSERT_TRUE(shown_counts(shown.terminal, &counts)) << shown.terminal;
            EXPECT_EQ(counts.front(), 1) << "the first frame is shown at once";
            if (c.status == 0) {
                EXPECT_GT(counts.size(), 1u) << "rewritten while the frames come";
            }
            for (std::size_t i = 1; i < counts.size(); ++i) {
                EXPECT_GT(counts[i], counts[i - 1]);
            }
            EXPECT_LE(counts.back(), c.status == 0 ? kFrames : 5);
        }
    }
}

}  // namespace
