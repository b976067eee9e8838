// Runs of a built program, for the black-box tests: the one way they start
// the program with its words in a folder, with chosen variables and
// standard streams (a stream that a StreamWriter writes, too), and collect
// its console text, its exit status and the folder it leaves. The child
// starts as from a shell: every signal at its default action (but those
// the launch names as ignored) and none blocked, whatever the test process
// set for itself (a stream writer ignores SIGPIPE, say). POSIX only; the
// Windows build runs the program from scripts (tests/windows).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "support/stream_writer.h"

namespace vidrask_test {

using Bytes = std::vector<std::uint8_t>;

/// Variables set for a run (name, value), over the test process's own.
using Environment = std::vector<std::pair<std::string, std::string>>;

/// Every entry below a folder by its relative name: a file's content, a
/// folder as "name/" with no content, a symbolic link as "-> target", any
/// other kind (a FIFO) as "?". Compares a folder before and after a run.
using Snapshot = std::map<std::string, Bytes>;

/// Where standard error goes.
enum class Errors {
    kCaptured,    ///< a file of its own: RunResult::errors
    kWithOutput,  ///< into standard output, as 2>&1
    kDiscarded,   ///< /dev/null
    kDescriptor,  ///< Launch::errors_to, a terminal's, say
};

/// Standard output or input left to a temporary file or to the test's own.
constexpr int kCapture = -1;
constexpr int kInherit = -1;

/// What to run and how.
struct Launch {
    std::vector<std::string> words;  ///< the arguments behind the program's path
    std::string folder;              ///< the working folder
    std::string program;             ///< empty: the built vidrask
    Environment environment;
    int input = kInherit;    ///< a descriptor for standard input
    int output = kCapture;   ///< a descriptor for standard output, or kCapture
    Errors errors = Errors::kCaptured;
    int errors_to = -1;      ///< with Errors::kDescriptor: standard error's descriptor
    int timeout_seconds = 0;     ///< a run still going then is killed, a failure; 0: no limit
    bool collect_files = false;  ///< fill RunResult::files with the folder afterwards
    std::vector<int> ignored_signals;  ///< set to SIG_IGN before exec, as nohup does
};

struct RunResult {
    int exit_status = -1;   ///< the exit code, or 128 + signal when killed
    std::string output;     ///< standard output, when captured
    std::string errors;     ///< standard error, when captured on its own
    int signal = 0;         ///< the signal that ended the run, 0 when it exited
    bool timed_out = false; ///< it was killed at Launch::timeout_seconds
    Snapshot files;         ///< the folder afterwards, with Launch::collect_files
};

/// A run started in the background.
struct Child {
    pid_t pid = -1;
    int output = -1;  ///< the captured standard output, -1 when not captured
    int errors = -1;  ///< the captured standard error, -1 when not captured
    bool ended = false;
    int status = 0;   ///< waitpid's status once ended
    Launch launch;
};

Child start_program(const Launch& launch);

/// Everything the child has written to its captured standard output so far.
std::string output_so_far(const Child& child);

/// Waits until the child has printed `marker` on its captured standard
/// output, for at most `seconds`; false when it has not by then.
bool wait_for_output(const Child& child, const std::string& marker, int seconds);

/// True once the child has ended (it is then waited for).
bool has_ended(Child* child);

/// Waits for the child (killing it at its launch's timeout) and collects
/// what it left.
RunResult finish_program(Child* child);

/// start_program and finish_program in one.
RunResult run_program(const Launch& launch);

/// Runs `argv` (argv[0] is the program's path) in the folder `cwd` with
/// standard error captured on its own.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd);

Snapshot snapshot(const std::string& folder);

/// The built vidrask binary.
std::string vidrask_binary();
/// The program built against the test seam of the file interface.
std::string seamed_binary();

/// "exited with 1", "ended by signal 2", "killed at its time limit"
std::string how_it_ended(const RunResult& run);

/// Where a run's stream comes from.
enum class StreamKind {
    kFifo,  ///< the FIFO "in.avi" in the run's folder
    kPipe,  ///< a pipe on the program's standard input, named "/dev/stdin"
};

/// The input argument of a run on a stream of `kind`.
std::string stream_argument(StreamKind kind);

/// A run of the built program on a stream, started.
struct StreamChild {
    Child child;
    std::unique_ptr<StreamWriter> writer;  ///< gone once finish_on_stream has run
};

/// Starts `launch` (whose words name the input as stream_argument(kind),
/// whose folder exists) with `bytes` written into the stream as `how`
/// says.
StreamChild start_on_stream(Launch launch, StreamKind kind, const Bytes& bytes,
                            const Writing& how);

/// Waits for the run, then stops its writer (a stalled one too), and
/// collects what the run left.
RunResult finish_on_stream(StreamChild* run);

/// start_on_stream and finish_on_stream in one.
RunResult run_on_stream(const Launch& launch, StreamKind kind, const Bytes& bytes,
                        const Writing& how);

}  // namespace vidrask_test
