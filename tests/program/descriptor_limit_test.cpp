// The program's own descriptors never change how a run ends: under a
// limit on open descriptors (`ulimit -n N` in the shell that starts it),
// the threaded run from a pipe (VIDRASK_THREADS=4), which takes pipes of
// its own for the frames in flight, ends as the one-thread loop ends on
// the same bytes: the same console text, exit status and files. The scan
// goes from two below the smallest limit at which the one-thread loop
// stores every frame (there both fail at the same frame) up to 40.
//
// Streams of frames that take one own pipe a slot (320 x 240) and two
// (700 x 500), with a frame count in the header and without one (as a
// writer into a pipe leaves it), and one in which some frames' names exist
// before the run (rewritten in place, each in its turn). And the file
// itself, whose frames of 700 x 500 go through a pipe of each worker's
// own.
//
// Not under AddressSanitizer and UndefinedBehaviorSanitizer: UBSan's check
// of a virtual call makes a pipe of its own to test the memory it reads,
// and without a free descriptor it reports an object that is there as
// none, so the limit would change the sanitizers, not the program. The
// Release and ThreadSanitizer builds run the scan.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define VIDRASK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VIDRASK_SANITIZED 1
#endif
#endif

namespace {

using vidrask_test::Bytes;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

constexpr int kFewestTried = 4;
constexpr int kMostTried = 40;
constexpr int kTimeLimitSeconds = 60;
const Bytes kKeep = {'k', 'e', 'e', 'p'};

struct LimitCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t frames;
    bool counted;               ///< the header gives the frame count; else 0
    std::vector<int> existing;  ///< frames whose names exist before the run
    bool from_file = false;     ///< the file itself is the input, not a pipe of it
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes build_stream(const LimitCase& c) {
    vidrask_test::HeaderSettings header = vidrask_test::video_header(
        c.width, c.height, c.counted ? static_cast<std::uint32_t>(c.frames) : 0);
    return vidrask_test::build_layout(
               {vidrask_test::avi_part(
                   header, {vidrask_test::movi_list(
                                vidrask_test::frame_chunks(c.width, c.height, 0, c.frames)),
                            vidrask_test::idx1_chunk()})})
        .bytes;
}

/// `cat input | vidrask -fic /dev/stdin` (or `vidrask -fic input`) with
/// at most `limit` descriptors open, in a fresh folder holding the case's
/// existing names.
RunResult run_limited(const LimitCase& c, const std::string& input, int limit,
                      const char* threads) {
    ScopedTempDir folder;
    for (int frame : c.existing) {
        vidrask_test::write_file(folder.file(vidrask_test::numbered(frame)), kKeep);
    }
    vidrask_test::Launch launch;
    launch.program = "/bin/sh";
    std::string run = c.from_file ? "exec \"$2\" -fic \"$1\""
                                  : "cat \"$1\" | exec \"$2\" -fic /dev/stdin";
    launch.words = {"-c", "ulimit -n " + std::to_string(limit) + " && " + run,
                    "sh", input, vidrask_test::vidrask_binary()};
    launch.folder = folder.path();
    launch.environment = {{"VIDRASK_THREADS", threads}};
    launch.timeout_seconds = kTimeLimitSeconds;
    launch.collect_files = true;
    return vidrask_test::run_program(launch);
}

/// How two runs differ in exit status, output and files; "" when they do not.
std::string how_it_differs(const RunResult& got, const RunResult& want) {
    std::string difference;
    if (got.timed_out || got.exit_status != want.exit_status) {
        difference += vidrask_test::how_it_ended(got) + " against " +
                      vidrask_test::how_it_ended(want) + "; ";
    }
    if (got.output != want.output) {
        difference += "the output is\n" + got.output + "\nagainst\n" + want.output + "\n";
    }
    if (got.files != want.files) {
        difference += "the folders differ (" + std::to_string(got.files.size()) +
                      " entries against " + std::to_string(want.files.size()) + "); ";
    }
    return difference;
}

class DescriptorLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(DescriptorLimitTest, EveryLimitEndsTheRunAsTheOneThreadLoopEndsIt) {
#ifdef VIDRASK_SANITIZED
    GTEST_SKIP() << "UBSan's own checks need descriptors: the scan runs without it";
#endif
    const LimitCase& c = GetParam();
    ScopedTempDir inputs;
    std::string input = inputs.file("in.avi");
    vidrask_test::write_file(input, build_stream(c));

    int smallest = kFewestTried;
    RunResult serial;
    for (; smallest <= kMostTried; ++smallest) {
        serial = run_limited(c, input, smallest, "1");
        if (serial.exit_status == 0) {
            break;
        }
    }
    ASSERT_LE(smallest, kMostTried) << "the one-thread loop never finished:\n" << serial.output;
    EXPECT_EQ(serial.files.size(), static_cast<size_t>(c.frames));

    int first = smallest - 2 > kFewestTried ? smallest - 2 : kFewestTried;
    for (int limit = first; limit <= kMostTried; ++limit) {
        RunResult want = run_limited(c, input, limit, "1");
        RunResult got = run_limited(c, input, limit, "4");
        EXPECT_EQ(how_it_differs(got, want), "")
            << "ulimit -n " << limit << " (the one-thread loop finishes from " << smallest
            << ")";
        if (limit >= smallest) {
            EXPECT_EQ(want.exit_status, 0) << "ulimit -n " << limit;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DescriptorLimitTest,
    ::testing::Values(LimitCase{"OnePipeASlotCounted", 320, 240, 40, true, {}},
                      LimitCase{"OnePipeASlotNoCount", 320, 240, 40, false, {}},
                      LimitCase{"TwoPipesASlotCounted", 700, 500, 12, true, {}},
                      LimitCase{"TwoPipesASlotNoCountExistingNames", 700, 500, 12, false,
                                {0, 5, 6}},
                      LimitCase{"FileThroughTheWorkersPipes", 700, 500, 12, true, {}, true}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
