// Runs that end early from outside: a signal, a standard output that goes
// away, a disk that fills up. The program is started here with every
// signal back at its default action and none blocked (a child of a
// non-interactive shell started with & would have SIGINT ignored), in the
// serial loop and in the threaded run, through vidrask_seamed so that
// writes can be slowed down and the threads' hand-overs moved by seeded
// random delays.
//
// - A signal (SIGINT, SIGTERM, SIGHUP) at a seeded random moment: the
//   folder afterwards is what a serial run stopped at some frame m leaves
//   (frames 0 to m-1 whole and byte-exact, every later name as before the
//   run; only frame m's own name, when it existed, may be gone, as a file
//   partly rewritten), the count line says m and the process ended by that
//   signal.
// - `| head -1` and `> /dev/full`: every frame is stored, with the exit
//   status of a run whose output is kept.
// - A small file system that fills up: the threaded run leaves the serial
//   loop's files, console text and exit status. A tmpfs is mounted where
//   the machine allows it; elsewhere the test seam's writes fail with
//   ENOSPC once the files hold more than the disk's size.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/small_disk.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::how_it_ended;
using vidrask_test::numbered;
using vidrask_test::ScopedTempDir;

using vidrask_test::Child;
using vidrask_test::Environment;
using vidrask_test::Launch;
using vidrask_test::RunResult;

/// The seamed program with `words` in `folder`, the variables `environment`
/// set and standard error on /dev/null.
Launch seamed_run(const std::vector<std::string>& words, const std::string& folder,
                  const Environment& environment) {
    Launch launch;
    launch.program = vidrask_test::seamed_binary();
    launch.words = words;
    launch.folder = folder;
    launch.environment = environment;
    launch.errors = vidrask_test::Errors::kDiscarded;
    return launch;
}

/// The number of the count line that ends `output`, or -1 without one.
int counted(const std::string& output) {
    const std::string line = "\nUlozeno snimku: ";
    size_t at = output.rfind(line);
    if (at == std::string::npos || output.empty() || output.back() != '\n') {
        return -1;
    }
    std::string number = output.substr(at + line.size());
    number.pop_back();
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::atoi(number.c_str());
}

// 160 x 120: 57,654-byte files, well above the threaded run's 8 KiB.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 30;
constexpr int kRate = 25;
constexpr int kOneFrame = 7;  // the frame of the -sl rows
const Bytes kKeep = {'k', 'e', 'e', 'p'};

const Bytes& frame_file_cached(int frame) {
    return vidrask_test::cached_frame_bmp(kWidth, kHeight, frame);
}

// ---------------------------------------------------------------------------
// Signals

struct SignalRow {
    int signal;
    const char* threads;
    bool one_frame;  ///< -sl kOneFrame instead of all frames
    bool existing;   ///< every name exists already and is rewritten
};

std::string describe_row(const SignalRow& row) {
    std::string name = row.signal == SIGINT ? "SIGINT" : row.signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    name += std::string("_threads") + row.threads;
    name += row.one_frame ? "_oneframe" : "_allframes";
    name += row.existing ? "_rewriting" : "_new";
    return name;
}

std::string row_name(const testing::TestParamInfo<SignalRow>& info) {
    return describe_row(info.param);
}

void PrintTo(const SignalRow& row, std::ostream* out) {
    *out << describe_row(row);
}

std::vector<SignalRow> signal_rows() {
    std::vector<SignalRow> rows;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const char* threads : {"1", "4"}) {
            for (bool one_frame : {false, true}) {
                for (bool existing : {false, true}) {
                    rows.push_back({signal, threads, one_frame, existing});
                }
            }
        }
    }
    return rows;
}

class SignalTest : public testing::TestWithParam<SignalRow> {};

TEST_P(SignalTest, LeavesTheFramesBeforeItWholeAndEndsByTheSignal) {
    const SignalRow& row = GetParam();
    const int kRounds = 8;
    int interrupted = 0;
    for (int round = 0; round < kRounds; ++round) {
        unsigned seed = static_cast<unsigned>(round * 7919 + row.signal * 131 +
                                              (row.one_frame ? 17 : 0) + (row.existing ? 3 : 0) +
                                              (row.threads[0] - '0'));
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        std::mt19937 draw(seed);
        ScopedTempDir dir;
        vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, kRate);
        int names = row.one_frame ? 1 : kFrames;
        if (row.existing) {
            for (int i = 0; i < names; ++i) {
                vidrask_test::write_file(dir.file(numbered(i)), kKeep);
            }
        }
        std::vector<std::string> words{"-fic", "in.avi"};
        if (row.one_frame) {
            words.insert(words.end(), {"-sl", std::to_string(kOneFrame)});
        }
        // Each write stores half its bytes, waits, then the rest: a file
        // is half written for most of the run.
        Environment environment{{"VIDRASK_THREADS", row.threads},
                                {"VIDRASK_SEAM_SLOW", "write_all:3000"},
                                {"VIDRASK_SEAM_DELAY_SEED", std::to_string(seed)}};
        Launch launch = seamed_run(words, dir.path(), environment);
        launch.collect_files = true;
        Child child = vidrask_test::start_program(launch);
        // The parameter table comes before any frame, with the handlers in
        // place; the run takes some 100 ms (serial) or 30 ms (threaded)
        // from there, one frame 3 ms.
        ASSERT_TRUE(vidrask_test::wait_for_output(child, "Parametry:", 2));
        int longest_us = row.one_frame ? 6000 : (row.threads[0] == '1' ? 100000 : 40000);
        std::this_thread::sleep_for(
            std::chrono::microseconds(draw() % static_cast<unsigned>(longest_us)));
        ::kill(child.pid, row.signal);
        RunResult r = vidrask_test::finish_program(&child);
        int m = counted(r.output);
        bool finished = r.signal == 0 && r.exit_status == 0 && m == names;
        if (finished) {
            continue;  // the signal came after the end
        }
        ++interrupted;
        EXPECT_EQ(r.signal, row.signal) << how_it_ended(r) << "\n" << r.output;
        ASSERT_GE(m, 0) << "no count line:\n" << r.output;
        vidrask_test::Snapshot files = r.files;
        files.erase("in.avi");
        for (int i = 0; i < names; ++i) {
            std::string name = numbered(i);
            auto found = files.find(name);
            if (i < m) {
                ASSERT_TRUE(found != files.end()) << name << " is missing, m = " << m;
                EXPECT_TRUE(found->second == frame_file_cached(row.one_frame ? kOneFrame : i))
                    << name << " is not the frame whole, m = " << m;
            } else if (!row.existing) {
                EXPECT_TRUE(found == files.end()) << name << " is there, m = " << m;
            } else if (i == m) {
                // As it was, or removed when it was partly rewritten.
                EXPECT_TRUE(found == files.end() || found->second == kKeep)
                    << name << " was left partly rewritten, m = " << m;
            } else {
                EXPECT_TRUE(found != files.end() && found->second == kKeep)
                    << name << " was touched, m = " << m;
            }
            if (found != files.end()) {
                files.erase(found);
            }
        }
        EXPECT_TRUE(files.empty()) << files.begin()->first << " should not be there";
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GE(interrupted, kRounds / 2) << "most signals came after the end of the run";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, testing::ValuesIn(signal_rows()), row_name);

// SIGKILL cannot be caught: nothing of the program runs after it. New files
// are written unnamed and get their name in frame order once whole, so the
// folder then holds frames 0 to m-1, whole, and nothing else.
TEST(KillTest, AKilledRunLeavesOnlyWholeNewFilesWithNoGap) {
    ScopedTempDir probe;
    if (!vidrask_test::has_unnamed_files(probe.path())) {
        ASSERT_FALSE(vidrask_test::is_ci_run()) << "no O_TMPFILE in CI";
        GTEST_SKIP() << "the file system of the temporary folder has no unnamed files";
    }
    const int kRounds = 10;
    for (const char* threads : {"1", "4"}) {
        int killed = 0;
        for (int round = 0; round < kRounds; ++round) {
            unsigned seed = static_cast<unsigned>(round * 104729 + (threads[0] - '0'));
            SCOPED_TRACE(std::string("VIDRASK_THREADS=") + threads + ", seed " +
                         std::to_string(seed));
            std::mt19937 draw(seed);
            ScopedTempDir dir;
            vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, kRate);
            Environment environment{{"VIDRASK_THREADS", threads},
                                    {"VIDRASK_SEAM_SLOW", "write_all:3000"},
                                    {"VIDRASK_SEAM_DELAY_SEED", std::to_string(seed)}};
            Launch launch = seamed_run({"-fic", "in.avi"}, dir.path(), environment);
            launch.collect_files = true;
            Child child = vidrask_test::start_program(launch);
            ASSERT_TRUE(vidrask_test::wait_for_output(child, "Parametry:", 2));
            int longest_us = threads[0] == '1' ? 100000 : 40000;
            std::this_thread::sleep_for(
                std::chrono::microseconds(draw() % static_cast<unsigned>(longest_us)));
            ::kill(child.pid, SIGKILL);
            RunResult r = vidrask_test::finish_program(&child);
            if (r.signal == 0) {
                continue;  // it had ended before the kill
            }
            ++killed;
            vidrask_test::Snapshot files = r.files;
            files.erase("in.avi");
            int m = 0;
            while (files.count(numbered(m)) != 0) {
                EXPECT_TRUE(files[numbered(m)] == frame_file_cached(m))
                    << numbered(m) << " is not the frame whole";
                files.erase(numbered(m));
                ++m;
            }
            EXPECT_TRUE(files.empty()) << files.begin()->first << " stands behind a gap at "
                                       << numbered(m);
            if (HasFailure()) {
                return;
            }
        }
        EXPECT_GE(killed, kRounds / 2) << "most kills came after the end of the run";
    }
}

// ---------------------------------------------------------------------------
// Standard output that goes away

/// Runs all frames with standard output on `out` (-1: a kept file; -2: a
/// pipe whose reader goes away after the first line; else that descriptor).
RunResult run_with_output(const char* threads, const std::string& seed, int out) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, kFrames, kRate);
    Environment environment{{"VIDRASK_THREADS", threads},
                            {"VIDRASK_SEAM_SLOW", "write_all:1000"},
                            {"VIDRASK_SEAM_DELAY_SEED", seed}};
    int reader = -1;
    if (out == -2) {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);  // the program must not hold the reading end
        reader = ends[0];
        out = ends[1];
    }
    Launch launch = seamed_run({"-fic", "in.avi"}, dir.path(), environment);
    launch.output = out;
    launch.collect_files = true;
    Child child = vidrask_test::start_program(launch);
    if (reader >= 0) {
        ::close(out);
        // As `head -1`: one line, then the reading end closes.
        char c = 0;
        while (::read(reader, &c, 1) == 1 && c != '\n') {
        }
        ::close(reader);
    }
    return vidrask_test::finish_program(&child);
}

TEST(ConsoleTest, AClosedPipeOrAFullDeviceOnStandardOutputStoresEveryFrame) {
    int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) {
        ASSERT_FALSE(vidrask_test::is_ci_run()) << "no /dev/full in CI";
        GTEST_SKIP() << "no /dev/full";
    }
    for (const char* threads : {"1", "4"}) {
        RunResult kept = run_with_output(threads, "0", -1);
        ASSERT_EQ(how_it_ended(kept), "exited with 0");
        ASSERT_EQ(kept.files.size(), static_cast<size_t>(kFrames) + 1);
        for (int round = 0; round < 5; ++round) {
            std::string seed = std::to_string(round + 1);
            SCOPED_TRACE(std::string("VIDRASK_THREADS=") + threads + " seed " + seed);
            for (int out : {-2, full}) {
                SCOPED_TRACE(out == -2 ? "| head -1" : "> /dev/full");
                RunResult stored = run_with_output(threads, seed, out);
                EXPECT_EQ(how_it_ended(stored), "exited with 0");
                EXPECT_TRUE(stored.files == kept.files) << "the folders differ";
            }
        }
    }
    ::close(full);
}

// ---------------------------------------------------------------------------
// A small file system that fills up

// 64 x 48: 9,270-byte files, three pages of a tmpfs each.
constexpr int kSmallWidth = 64;
constexpr int kSmallHeight = 48;
constexpr int kSmallFrames = 40;

bool can_mount() {
    ScopedTempDir dir;
    vidrask_test::TmpfsDisk disk(dir.file("probe"), "size=65536");
    return disk.is_mounted();
}

RunResult run_on_small_disk(const char* threads, const std::string& seed, std::int64_t bytes,
                          bool mount) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), kSmallWidth, kSmallHeight, kSmallFrames, kRate);
    Environment environment{{"VIDRASK_THREADS", threads}, {"VIDRASK_SEAM_DELAY_SEED", seed}};
    std::string folder = dir.file("disk");
    std::unique_ptr<vidrask_test::TmpfsDisk> disk;
    if (mount) {
        disk.reset(new vidrask_test::TmpfsDisk(folder, "size=" + std::to_string(bytes)));
        EXPECT_TRUE(disk->is_mounted()) << disk->why();
    } else {
        ::mkdir(folder.c_str(), 0700);
        environment.emplace_back("VIDRASK_SEAM_FAIL",
                                 "write_all:ENOSPC_after_bytes=" + std::to_string(bytes));
    }
    RunResult run = vidrask_test::run_program(
        seamed_run({"-fic", "in.avi", "-foc", "disk/out000.bmp"}, dir.path(), environment));
    run.files = vidrask_test::snapshot(folder);
    return run;
}

TEST(SmallDiskTest, TheThreadedRunEndsWhereTheSerialLoopEnds) {
    bool mount = can_mount();
    const std::int64_t sizes[] = {96 * 1024, 128 * 1024, 200 * 1024 + 5000};
    for (std::int64_t bytes : sizes) {
        SCOPED_TRACE(std::to_string(bytes) + (mount ? " bytes of tmpfs" : " bytes of seam"));
        RunResult serial = run_on_small_disk("1", "0", bytes, mount);
        EXPECT_EQ(how_it_ended(serial), "exited with 1") << serial.output;
        EXPECT_NE(serial.output.find("Chyba: nelze zapsat data\n"), std::string::npos)
            << serial.output;
        EXPECT_GT(serial.files.size(), 3u);
        for (int round = 0; round < 12; ++round) {
            std::string seed = std::to_string(round + 1);
            SCOPED_TRACE("VIDRASK_SEAM_DELAY_SEED=" + seed);
            RunResult threaded = run_on_small_disk("4", seed, bytes, mount);
            EXPECT_EQ(how_it_ended(threaded), how_it_ended(serial));
            EXPECT_EQ(threaded.output, serial.output);
            EXPECT_TRUE(threaded.files == serial.files)
                << "the folders differ: " << threaded.files.size() << " entries against "
                << serial.files.size();
            if (HasFailure()) {
                return;
            }
        }
    }
}

}  // namespace
