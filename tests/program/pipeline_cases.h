// The table of runs that only a run with frames in flight can get wrong,
// shared by the pipeline test (the threaded run against the serial loop)
// and the schedule test (the same with seeded random delays in the file
// interface, many rounds). Each case makes a folder, runs the built program
// in it, and the console text, the exit status and every entry left in the
// folder are compared.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace vidrask_pipeline {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

/// Content of the files that exist before a run and must stay as they are.
extern const Bytes kKeep;

struct Case {
    const char* what;
    std::function<void(const ScopedTempDir&)> make;
    std::vector<std::string> words;
    int exit_status;                ///< of both runs
    std::string message;            ///< the failure's message in both outputs, "" for none
    std::vector<std::string> kept;  ///< names whose content must be kKeep afterwards
};

const std::vector<Case>& cases();

/// False for a case that needs what this machine lacks (/dev/full).
bool can_run(const Case& c);

/// Runs `program` on the case in a fresh folder with VIDRASK_THREADS set to
/// `threads` and the variables `environment` set; the result holds the
/// folder afterwards.
vidrask_test::RunResult run_case(const std::string& program, const char* threads, const Case& c,
                                 const vidrask_test::Environment& environment = {});

}  // namespace vidrask_pipeline
