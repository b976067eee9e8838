// The pipeline table under ever other schedules: each case runs once with
// the serial loop, then round after round with the threaded run of the
// program built against the test seam (vidrask_seamed), whose file
// interface yields or sleeps for a seeded random short time before and
// after every call. The threads then hand frames, slots and files over in
// another order each round; every round must leave the serial loop's
// console text, exit status and files. VIDRASK_SCHEDULE_ROUNDS sets the
// rounds per case (default 100); a failure names its seed, which
// VIDRASK_SEAM_DELAY_SEED replays with vidrask_seamed.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "pipeline_cases.h"
#include "support/test_support.h"

namespace {

using vidrask_pipeline::Case;
using vidrask_test::RunResult;

int rounds() {
    const char* setting = std::getenv("VIDRASK_SCHEDULE_ROUNDS");
    int value = setting != nullptr ? std::atoi(setting) : 0;
    return value > 0 ? value : 100;
}

class ScheduleTest : public testing::TestWithParam<size_t> {};

TEST_P(ScheduleTest, EveryScheduleEndsWithTheSerialLoopsFilesOutputAndStatus) {
    const Case& c = vidrask_pipeline::cases()[GetParam()];
    SCOPED_TRACE(c.what);
    if (!vidrask_pipeline::can_run(c)) {
        GTEST_SKIP() << "no writable /dev/full";
    }
    RunResult serial = vidrask_pipeline::run_case(vidrask_test::vidrask_binary(), "1", c);
    int failed = 0;
    for (int round = 0; round < rounds() && failed < 3; ++round) {
        std::string seed = std::to_string(1000 * (GetParam() + 1) + round);
        RunResult threaded = vidrask_pipeline::run_case(vidrask_test::seamed_binary(), "4", c,
                                                      {{"VIDRASK_SEAM_DELAY_SEED", seed}});
        bool same = threaded.exit_status == serial.exit_status &&
                    threaded.output == serial.output && threaded.files == serial.files;
        EXPECT_TRUE(same) << "VIDRASK_SEAM_DELAY_SEED=" << seed << ": exit status "
                          << threaded.exit_status << " against " << serial.exit_status
                          << (threaded.output == serial.output ? "" : ", the output differs")
                          << (threaded.files == serial.files ? "" : ", the folders differ")
                          << "\n" << threaded.output;
        failed += same ? 0 : 1;
    }
}

std::string case_name(const testing::TestParamInfo<size_t>& info) {
    return "case" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(PipelineTable, ScheduleTest,
                         testing::Range<size_t>(0, vidrask_pipeline::cases().size()), case_name);

}  // namespace
