// Runs started with a signal ignored, as `nohup vidrask ... &` starts them
// (SIGHUP) and as a script's `vidrask ... &` does (SIGINT): the program
// keeps it ignored, so the signal changes nothing, whenever it comes.
//
// Each row (signal x mode) runs vidrask_seamed, its writes slowed so that
// the run lasts, once undisturbed, then in seeded rounds started with the
// signal ignored and sent at seeded random moments of the run: every round
// leaves the undisturbed run's files and console text, and exits with 0.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Child;
using vidrask_test::Environment;
using vidrask_test::how_it_ended;
using vidrask_test::Launch;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using Clock = std::chrono::steady_clock;

// 160 x 120: 57,654-byte files, above the threaded run's 8 KiB.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 30;
constexpr int kRate = 25;
constexpr int kRounds = 6;
constexpr int kSignalsPerRound = 3;
const std::string kCountLine = "Ulozeno snimku: ";

struct IgnoredRow {
    int signal;
    const char* threads;
};

std::string describe_row(const IgnoredRow& row) {
    const char* name = row.signal == SIGINT    ? "SIGINT"
                       : row.signal == SIGTERM ? "SIGTERM"
                                               : "SIGHUP";
    return std::string(name) + "_threads" + row.threads;
}

void PrintTo(const IgnoredRow& row, std::ostream* out) {
    *out << describe_row(row);
}

std::vector<IgnoredRow> ignored_rows() {
    std::vector<IgnoredRow> rows;
    for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
        for (const char* threads : {"1", "4"}) {
            rows.push_back({signal, threads});
        }
    }
    return rows;
}

/// All frames of in.avi in `folder`, each write stored half, then after a
/// delay the rest, so that the run lasts some 100 ms.
Launch slow_run(const IgnoredRow& row, unsigned seed, const std::string& folder) {
    Launch launch;
    launch.program = vidrask_test::seamed_binary();
    launch.words = {"-fic", "in.avi"};
    launch.folder = folder;
    launch.environment = Environment{{"VIDRASK_THREADS", row.threads},
                                     {"VIDRASK_SEAM_SLOW", "write_all:3000"},
                                     {"VIDRASK_SEAM_DELAY_SEED", std::to_string(seed)}};
    launch.errors = vidrask_test::Errors::kWithOutput;
    launch.collect_files = true;
    return launch;
}

/// Waits until the program has printed its parameter table (its handling
/// of signals is in place by then), for at most ten seconds.
bool wait_for_parameters(const Child& child) {
    return vidrask_test::wait_for_output(child, "Parametry:", 10);
}

class IgnoredSignalTest : public testing::TestWithParam<IgnoredRow> {};

TEST_P(IgnoredSignalTest, TheRunStoresEveryFrameAsAnUndisturbedRun) {
    const IgnoredRow& row = GetParam();
    ScopedTempDir quiet;
    vidrask_test::write_avi(quiet.file("in.avi"), kWidth, kHeight, kFrames, kRate);
    Child reference = vidrask_test::start_program(slow_run(row, 0, quiet.path()));
    ASSERT_TRUE(wait_for_parameters(reference));
    Clock::time_point started = Clock::now();
    while (!vidrask_test::has_ended(&reference)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    auto run_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    RunResult undisturbed = vidrask_test::finish_program(&reference);
    ASSERT_EQ(how_it_ended(undisturbed), "exited with 0") << undisturbed.output;
    ASSERT_EQ(undisturbed.files.size(), static_cast<size_t>(kFrames) + 1);

    int during_run = 0;
    for (int round = 0; round < kRounds; ++round) {
        unsigned seed = static_cast<unsigned>(round * 7919 + row.signal * 131 + row.threads[0]);
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        std::mt19937 draw(seed);
        std::vector<long long> moments_us;
        for (int i = 0; i < kSignalsPerRound; ++i) {
            moments_us.push_back(static_cast<long long>(draw() % (run_us.count() + 1)));
        }
        std::sort(moments_us.begin(), moments_us.end());
        ScopedTempDir dir;
        vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, kRate);
        Launch launch = slow_run(row, seed, dir.path());
        launch.ignored_signals = {row.signal};
        Child child = vidrask_test::start_program(launch);
        ASSERT_TRUE(wait_for_parameters(child));
        Clock::time_point at = Clock::now();
        for (size_t i = 0; i < moments_us.size(); ++i) {
            std::this_thread::sleep_until(at + std::chrono::microseconds(moments_us[i]));
            ::kill(child.pid, row.signal);
            bool before_the_end =
                vidrask_test::output_so_far(child).find(kCountLine) == std::string::npos;
            during_run += i == 0 && before_the_end ? 1 : 0;
        }
        RunResult r = vidrask_test::finish_program(&child);
        EXPECT_EQ(how_it_ended(r), "exited with 0");
        EXPECT_EQ(r.output, undisturbed.output);
        EXPECT_TRUE(r.files == undisturbed.files)
            << "the folder holds " << r.files.size() << " entries, not the "
            << undisturbed.files.size() << " of the undisturbed run";
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GE(during_run, kRounds / 2) << "most signals came after the end of the run";
}

INSTANTIATE_TEST_SUITE_P(IgnoredSignals, IgnoredSignalTest, testing::ValuesIn(ignored_rows()),
                         [](const testing::TestParamInfo<IgnoredRow>& info) {
                             return describe_row(info.param);
                         });

}  // namespace
