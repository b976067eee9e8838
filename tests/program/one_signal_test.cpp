// One signal ends a run whose writer has stalled, whatever the moment it
// comes: a writer sends the header and a few frames of a video through a
// pipe or a FIFO and stalls with its end open, at the end of a frame or
// inside the next one; one SIGINT, SIGTERM or SIGHUP follows at a seeded
// moment after those last bytes, mostly within the first millisecond,
// while the program is still taking them, some later, when it already
// waits. Or the signal comes while the program waits for a FIFO's writer
// that never opens it. The one-thread loop and the threaded run (the
// program's own choice of threads), with and without a frame count in the
// header.
//
// Every round must end by that signal before the launch's time limit, with
// what a run stopped there leaves: no "Chyba" line, the console text of the
// frames stored (the listing and progress lines where the header gives the
// count) and the count line, the first frames' files whole, at most those
// the writer sent, and nothing else. Rounds run a few at a time; each row
// prints how many rounds it ran and the longest time from the signal to the
// run's end.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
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
using vidrask_test::kChunkHeader;
using vidrask_test::ScopedTempDir;
using vidrask_test::StreamWriter;
using vidrask_test::Writing;
using Clock = std::chrono::steady_clock;

// 320 x 240: 230,400 pixel bytes a frame, read in several calls, so that
// a signal may come inside as well as between the reads; the program picks
// the threaded run for it by itself.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 20;
constexpr int kRate = 25;
constexpr std::int64_t kFrameSize = 230400;
constexpr std::int64_t kTotalFramesOffset = 48;
constexpr int kMostFramesSent = 3;  // all of them fit into an empty pipe
constexpr int kRounds = 96;
constexpr int kRoundsAtOnce = 4;
constexpr int kLateEvery = 6;  // every sixth round's signal comes late
constexpr int kEarlyMostMicroseconds = 1000;
constexpr int kLateMostMicroseconds = 30000;
constexpr int kTimeLimitSeconds = 30;  // a guard against a hang, far above any loaded run
constexpr int kOpenWaitSeconds = 20;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
const char* const kFifo = "in.fifo";

enum class Stall {
    kNoWriter,     ///< a FIFO that no writer opens
    kAmongFrames,  ///< the writer stalls behind a few frames
};

struct SignalRow {
    const char* threads;  ///< VIDRASK_THREADS; empty: the program's choice
    bool counted;         ///< the header gives the frame count; else 0
    bool fifo;            ///< a FIFO; else a pipe on standard input
    Stall stall;
};

std::string describe_row(const SignalRow& row) {
    std::string name = row.stall == Stall::kNoWriter ? "no_writer" : "stalled_writer";
    name += row.fifo ? "_fifo" : "_pipe";
    if (row.stall == Stall::kAmongFrames) {
        name += row.counted ? "_counted" : "_nocount";
    }
    return name + (row.threads[0] == '\0' ? "_threaded" : "_onethread");
}

std::string row_name(const testing::TestParamInfo<SignalRow>& info) {
    return describe_row(info.param);
}

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << describe_row(row);
}

std::vector<SignalRow> signal_rows() {
    std::vector<SignalRow> rows;
    for (const char* threads : {"1", ""}) {
        rows.push_back({threads, true, true, Stall::kNoWriter});
        for (bool fifo : {false, true}) {
            for (bool counted : {true, false}) {
                rows.push_back({threads, counted, fifo, Stall::kAmongFrames});
            }
        }
    }
    return rows;
}

/// What one round found: its problems, empty when it passed.
struct RoundResult {
    std::string problems;
    std::int64_t end_microseconds = 0;  ///< from the signal to the run's end
};

/// What the test knows of a round before it runs.
struct RoundPlan {
    int signal;
    int frames_sent;
    std::int64_t stall_at;  ///< the bytes the writer sends
    std::int64_t moment_microseconds;
    std::string description;
};

RoundPlan plan_round(const SignalRow& row, int round) {
    unsigned seed = static_cast<unsigned>(round * 7919 + (row.fifo ? 409 : 0) +
                                          (row.counted ? 61 : 0) + (row.threads[0] ? 17 : 0) +
                                          (row.stall == Stall::kNoWriter ? 3 : 0));
    std::mt19937 draw(seed);
    RoundPlan plan;
    plan.signal = kSignals[round % 3];
    plan.frames_sent = 1 + static_cast<int>(draw() % kMostFramesSent);
    // The end of the last frame sent, or a byte inside the next chunk:
    // its header or its pixels.
    std::int64_t frame_end =
        vidrask_test::fixture_frame_offset(kWidth, kHeight, plan.frames_sent) - kChunkHeader;
    bool inside = draw() % 2 == 1;
    plan.stall_at = inside ? frame_end + 1 + static_cast<std::int64_t>(
                                                 draw() % (kChunkHeader + kFrameSize - 1))
                           : frame_end;
    int most = round % kLateEvery == kLateEvery - 1 ? kLateMostMicroseconds
                                                    : kEarlyMostMicroseconds;
    plan.moment_microseconds = static_cast<std::int64_t>(draw() % (most + 1));
    plan.description = "round " + std::to_string(round) + " (seed " + std::to_string(seed) +
                       "): signal " + std::to_string(plan.signal) + ", " +
                       std::to_string(plan.moment_microseconds) + " us after the writer's " +
                       std::to_string(plan.stall_at) + " bytes, " +
                       std::to_string(plan.frames_sent) + " frames whole";
    return plan;
}

/// True once the process `pid` holds the FIFO at `path` open, false when
/// it does not within kOpenWaitSeconds.
bool wait_until_opened(pid_t pid, const std::string& path) {
    struct stat fifo;
    if (::stat(path.c_str(), &fifo) != 0) {
        return false;
    }
    std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    auto deadline = Clock::now() + std::chrono::seconds(kOpenWaitSeconds);
    while (Clock::now() < deadline) {
        for (int fd = 3; fd < 16; ++fd) {
            struct stat held;
            if (::stat((folder + std::to_string(fd)).c_str(), &held) == 0 &&
                held.st_dev == fifo.st_dev && held.st_ino == fifo.st_ino) {
                return true;
            }
        }
        std::this_thread::yield();
    }
    return false;
}

/// Waits, without sleeping, until `moment` after `from`: a sleep of
/// well under a millisecond overshoots by as much as it lasts.
void spin_until(Clock::time_point from, std::int64_t moment_microseconds) {
    auto until = from + std::chrono::microseconds(moment_microseconds);
    while (Clock::now() < until) {
    }
}

/// The program's whole text for a run stopped with `stored` frames stored.
std::string expected_text(const SignalRow& row, const std::string& fic, int stored) {
    std::string text = vidrask_test::run_head(fic, "out000.bmp", "-1");
    if (row.stall == Stall::kAmongFrames && row.counted) {
        text += vidrask_test::listing(kWidth, kHeight, kFrames, kRate) + vidrask_test::kSaving +
                vidrask_test::progress_through(stored - 1, kFrames);
    }
    return text + vidrask_test::count_line(stored);
}

/// The problems of a round's run that ended (or was killed) as `r`.
std::string check_run(const SignalRow& row, const RoundPlan& plan, const std::string& fic,
                      const vidrask_test::RunResult& r, const std::vector<Bytes>& frames) {
    if (r.timed_out) {
        return "the run went on after the signal: killed after " +
               std::to_string(kTimeLimitSeconds) + " s\n" + r.output;
    }
    std::string problems;
    if (r.signal != plan.signal) {
        problems += "not ended by the signal: " + vidrask_test::how_it_ended(r) + "\n";
    }
    vidrask_test::Snapshot files = r.files;
    files.erase(kFifo);
    int stored = 0;
    while (stored < plan.frames_sent && files.count(numbered(stored)) != 0) {
        if (files[numbered(stored)] != frames[static_cast<size_t>(stored)]) {
            problems += numbered(stored) + " is not the frame whole\n";
        }
        files.erase(numbered(stored));
        ++stored;
    }
    for (const auto& entry : files) {
        problems += entry.first + " should not be there\n";
    }
    if (r.output != expected_text(row, fic, stored)) {
        problems += "the console text is not that of " + std::to_string(stored) +
                    " frames stored:\n" + r.output;
    }
    return problems;
}

/// Runs round `round` of `row`: starts the program, feeds it and stalls,
/// sends the signal at the planned moment and checks what the run left.
RoundResult run_round(const SignalRow& row, int round, const Bytes& avi,
                      const std::vector<Bytes>& frames) {
    RoundPlan plan = plan_round(row, round);
    RoundResult result;
    ScopedTempDir dir;
    std::string fic = row.fifo ? kFifo : "/dev/stdin";
    int pipe_ends[2] = {-1, -1};
    if (row.fifo ? ::mkfifo(dir.file(kFifo).c_str(), 0600) != 0
                 : ::pipe2(pipe_ends, O_CLOEXEC) != 0) {  // the program holds the only reading end
        result.problems = plan.description + ": no FIFO or pipe";
        return result;
    }
    vidrask_test::Launch launch;
    launch.words = {"-fic", fic};
    launch.folder = dir.path();
    launch.environment = {{"VIDRASK_THREADS", row.threads}};
    launch.input = pipe_ends[0];
    launch.timeout_seconds = kTimeLimitSeconds;
    launch.collect_files = true;
    vidrask_test::Child child = vidrask_test::start_program(launch);
    if (!row.fifo) {
        ::close(pipe_ends[0]);
    }
    // The handlers are in place before the program opens its input, and
    // before it prints its parameter table.
    // The writer sends its bytes in one write and stalls behind them with
    // its end open until the run has ended.
    std::unique_ptr<StreamWriter> writer;
    bool ready = false;
    if (row.stall == Stall::kNoWriter) {
        ready = wait_until_opened(child.pid, dir.file(kFifo));
    } else if (row.fifo ||
               vidrask_test::wait_for_output(child, "Parametry:", kOpenWaitSeconds)) {
        Writing stalling = vidrask_test::plain_writer(plan.stall_at);
        stalling.stall_at = plan.stall_at;
        writer = row.fifo ? std::make_unique<StreamWriter>(avi, stalling, dir.file(kFifo))
                          : std::make_unique<StreamWriter>(avi, stalling, pipe_ends[1]);
        pipe_ends[1] = -1;
        ready = writer->wait_until_stalled(kOpenWaitSeconds) && writer->opened() &&
                writer->written() == plan.stall_at;
    }
    if (ready) {
        spin_until(Clock::now(), plan.moment_microseconds);
        ::kill(child.pid, plan.signal);
    } else {
        result.problems = "the program did not start its read\n";
    }
    // The time to the end, for the row's line; a run that goes on past
    // kTimeLimitSeconds is killed by finish_program.
    auto sent = Clock::now();
    while (!vidrask_test::has_ended(&child) && Clock::now() - sent < std::chrono::seconds(1)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    result.end_microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent).count();
    vidrask_test::RunResult r = vidrask_test::finish_program(&child);
    writer.reset();
    if (pipe_ends[1] >= 0) {
        ::close(pipe_ends[1]);
    }
    result.problems += check_run(row, plan, fic, r, frames);
    if (!result.problems.empty()) {
        result.problems = plan.description + ":\n" + result.problems;
    }
    return result;
}

class OneSignalTest : public testing::TestWithParam<SignalRow> {};

TEST_P(OneSignalTest, EndsTheStalledRunWhateverTheMoment) {
    const SignalRow& row = GetParam();
#ifdef __SANITIZE_THREAD__
    if (row.stall == Stall::kNoWriter) {
        // The process has taken the signal and its handler never runs,
        // also where the wait looks at the flag every 100 ms. The wait
        // comes before the run starts any thread.
        GTEST_SKIP() << "under ThreadSanitizer, a signal to a program that waits for a FIFO's "
                        "writer is now and then never handed to its handler";
    }
#endif
    Bytes avi = vidrask_test::make_avi(kWidth, kHeight, kFrames, kRate);
    if (!row.counted) {
        vidrask_test::put_u32(avi, kTotalFramesOffset, 0);
    }
    std::vector<Bytes> frames;
    for (int i = 0; i < kMostFramesSent; ++i) {
        frames.push_back(vidrask_test::frame_bmp(kWidth, kHeight, i));
    }
    std::vector<RoundResult> results(kRounds);
    std::atomic<int> next_round{0};
    std::vector<std::thread> runners;
    for (int r = 0; r < kRoundsAtOnce; ++r) {
        runners.emplace_back([&] {
            for (int round = next_round++; round < kRounds; round = next_round++) {
                results[static_cast<size_t>(round)] = run_round(row, round, avi, frames);
            }
        });
    }
    for (std::thread& runner : runners) {
        runner.join();
    }
    int failed = 0;
    std::int64_t longest = 0;
    for (const RoundResult& result : results) {
        if (!result.problems.empty()) {
            ++failed;
            ADD_FAILURE() << result.problems;
        }
        longest = std::max(longest, result.end_microseconds);
    }
    std::printf("%s: %d rounds, %d failed; the longest end after the signal: %lld us\n",
                describe_row(row).c_str(), kRounds, failed, static_cast<long long>(longest));
}

INSTANTIATE_TEST_SUITE_P(Moments, OneSignalTest, testing::ValuesIn(signal_rows()), row_name);

}  // namespace
