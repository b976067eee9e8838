// Helpers of the fault injection and limit tests: the program's console
// texts around a run, runs that may hang or that the test interferes with
// while they go on, runs as an unprivileged user, and snapshots of a folder
// to show that nothing else on disk changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/test_support.h"

namespace vidrask_fault {

using vidrask_test::Bytes;

/// Banner and parameter table, as an accepted run prints them first.
std::string run_head(const std::string& fic, const std::string& foc, const std::string& sl);
using vidrask_test::count_line;
using vidrask_test::kSaving;
using vidrask_test::listing;
using vidrask_test::progress_through;

/// A run of the program started in the background.
struct Child {
    pid_t pid;
    int output_fd;  ///< a temporary file that receives its standard output
};

/// Starts `argv` in `cwd` with standard output and standard error going to
/// one temporary file.
Child start_program(const std::vector<std::string>& argv, const std::string& cwd);

/// Waits for the child at most `seconds`; kills it when it is still
/// running then. `timed_out` tells which happened.
vidrask_test::RunResult finish_program(const Child& child, int seconds, bool* timed_out);

/// start_program and finish_program in one.
vidrask_test::RunResult run_with_timeout(const std::vector<std::string>& argv,
                                         const std::string& cwd, int seconds,
                                         bool* timed_out);

/// The program's path followed by `words`.
std::vector<std::string> program_words(const std::vector<std::string>& words);

/// `argv` made to run as a user without privileges: unchanged when the
/// tests do not run as root, else behind setpriv with uid and gid 65534.
/// Empty when that is not possible (no setpriv); *why says why.
std::vector<std::string> as_unprivileged(const std::vector<std::string>& argv,
                                         std::string* why);

/// True when the test process runs as root.
bool running_as_root();

/// Every file below `folder` (relative name -> content; symbolic links as
/// "-> target"), to compare a folder before and after a run.
std::map<std::string, Bytes> snapshot(const std::string& folder);

/// The BMP file that the program writes for frame `frame` of a fixture video.
Bytes frame_bmp(int width, int height, int frame);

}  // namespace vidrask_fault
