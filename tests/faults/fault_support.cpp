/*
 * Builds the description of a test run and, where a fault depends on a missing permission,
 * rewrites it between in_folder and run_program so that setpriv starts the program under another
 * uid.
 */
#include "fault_support.h"

#include <unistd.h>

#include "support/test_support.h"

namespace vidrask_fault {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kNobody = "65534";

bool running_as_root() {
    return ::geteuid() == 0;
}

}  // namespace

vidrask_test::Launch in_folder(const std::string& folder, const std::vector<std::string>& words) {
    vidrask_test::Launch launch;
    launch.words = words;
    launch.folder = folder;
    launch.errors = vidrask_test::Errors::kWithOutput;
    launch.timeout_seconds = kTimeoutSeconds;
    return launch;
}

vidrask_test::RunResult run_in(const std::string& folder, const std::vector<std::string>& words) {
    return vidrask_test::run_program(in_folder(folder, words));
}

bool as_unprivileged(vidrask_test::Launch* launch, std::string* why) {
    // Root passes file permission checks, so a file of mode 0 would still open; any other user is
    // left as is.
    if (!running_as_root()) {
        return true;
    }
    if (::access(kSetpriv, X_OK) != 0) {
        *why = "running as root and setpriv (util-linux) is missing";
        return false;
    }
    // The words {"-fic", "in.avi"} become --reuid=65534 --regid=65534 --clear-groups -- <binary>
    // -fic in.avi. The "--" keeps setpriv from taking -fic as its own option, and --clear-groups
    // drops the supplementary groups that --regid leaves alone.
    std::vector<std::string> words{std::string("--reuid=") + kNobody,
                                   std::string("--regid=") + kNobody, "--clear-groups", "--",
                                   launch->program.empty() ? vidrask_test::vidrask_binary()
                                                           : launch->program};
    words.insert(words.end(), launch->words.begin(), launch->words.end());
    // Replaced only now, since the list above still needed the old program and words.
    launch->program = kSetpriv;
    launch->words = words;
    return true;
}

}  // namespace vidrask_fault
