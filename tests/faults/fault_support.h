// How the fault injection and limit tests run the program: standard error
// into the console text they compare, a run that hangs killed; and runs as
// an unprivileged user, for the faults that are a permission it lacks.
#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"

namespace vidrask_fault {

/// No run here needs more than a few seconds; a run that takes this long hangs.
constexpr int kTimeoutSeconds = 60;

/// The program with `words` in `folder`, standard error into standard
/// output, killed (a failure) after kTimeoutSeconds.
vidrask_test::Launch in_folder(const std::string& folder, const std::vector<std::string>& words);

/// in_folder run and waited for.
vidrask_test::RunResult run_in(const std::string& folder, const std::vector<std::string>& words);

/// `launch` made to run as a user without privileges: unchanged when the
/// tests do not run as root, else behind setpriv with uid and gid 65534.
/// False when that is not possible (no setpriv); *why says why.
bool as_unprivileged(vidrask_test::Launch* launch, std::string* why);

}  // namespace vidrask_fault
