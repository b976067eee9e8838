/*
 * Runs a program by fork and exec and gathers what it leaves. start_program returns a Child that
 * holds the process id and the descriptors of unlinked temporary files, to which captured output
 * goes; being files, they never fill up and block the program as an unread pipe would. While it
 * runs, output_so_far, wait_for_output and has_ended can look at it; finish_program then reaps it,
 * reads the files and closes them. The stream functions wrap the same two steps around a FIFO or a
 * pipe fed by a StreamWriter.
 */
#include "support/program_run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/test_support.h"  // read_file

extern char** environ;

namespace vidrask_test {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr const char* kFifoName = "in.avi";

/// A temporary file, already unlinked, that the program does not inherit
/// beyond the standard stream it is given as.
int unnamed_file() {
    // A writable array, since mkostemp puts the chosen name in place of the X's.
    char name[] = "/tmp/vidrask_run.XXXXXX";
    int fd = ::mkostemp(name, O_CLOEXEC);
    ::unlink(name);
    return fd;
}

// Reads with pread at its own offset: the descriptor shares its file position with the child's
// copy, so a plain read or a seek here would move the place where a running child writes next.
std::string read_from_start(int fd) {
    std::string text;
    char chunk[65536];
    ssize_t got;
    off_t at = 0;
    while ((got = ::pread(fd, chunk, sizeof chunk, at)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
        at += got;
    }
    return text;
}

/// The test process's variables with `settings` put over them, as
/// "NAME=value" strings. Made before fork: the child may only make
/// async-signal-safe calls, and another thread may hold malloc's lock.
std::vector<std::string> environment_with(const Environment& settings) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        bool replaced = false;
        for (const auto& setting : settings) {
            // The "=" is part of the comparison, so a setting HOME replaces "HOME=/root" but
            // leaves "HOMEDIR=/x" alone.
            replaced = replaced || variable.compare(0, setting.first.size() + 1,
                                                    setting.first + "=") == 0;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    for (const auto& setting : settings) {
        variables.push_back(setting.first + "=" + setting.second);
    }
    return variables;
}

// The pointers lead into `strings`, which must outlive the list and stay unchanged. The closing
// null is the end mark that execve needs.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& text : strings) {
        list.push_back(&text[0]);
    }
    list.push_back(nullptr);
    return list;
}

// Walks the tree depth first: `root` stays fixed while `relative` grows, so the file b in folder a
// is stored as "a/b", next to "a/" for the folder. A folder that cannot be opened adds nothing.
void add_entries(const std::string& root, const std::string& relative, Snapshot* files) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string rel = relative.empty() ? name : relative + "/" + name;
        std::string path = root + "/" + rel;
        struct stat info;
        // lstat does not follow links, so a link to a parent folder cannot send the walk round in
        // circles. An entry that vanished since readdir is skipped.
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            (*files)[rel + "/"] = Bytes();
            add_entries(root, rel, files);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            // readlink adds no terminating zero, so the text is built from the returned length.
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            std::string text = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
            (*files)[rel] = Bytes(text.begin(), text.end());
        } else if (S_ISREG(info.st_mode)) {
            (*files)[rel] = read_file(path);
        } else {
            (*files)[rel] = Bytes{'?'};  // FIFO and the like: present, no content
        }
    }
    ::closedir(dir);
}

}  // namespace

Child start_program(const Launch& launch) {
    Child child;
    child.launch = launch;
    std::vector<std::string> argv{launch.program.empty() ? vidrask_binary() : launch.program};
    argv.insert(argv.end(), launch.words.begin(), launch.words.end());
    std::vector<std::string> variables = environment_with(launch.environment);
    // These pointer lists and the strings behind them are complete before fork, so the child
    // allocates nothing for them.
    std::vector<char*> words = pointers(argv);
    std::vector<char*> envp = pointers(variables);
    int out = launch.output;
    if (out == kCapture) {
        child.output = unnamed_file();
        out = child.output;
    }
    int err = -1;
    if (launch.errors == Errors::kCaptured) {
        child.errors = unnamed_file();
        err = child.errors;
    } else if (launch.errors == Errors::kDiscarded) {
        err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (launch.errors == Errors::kDescriptor) {
        err = launch.errors_to;
    }
    // Text still buffered in the test process goes out ahead of the child's, should both write to
    // the same place.
    std::fflush(stdout);
    child.pid = ::fork();
    if (child.pid == 0) {
        // Ignored signals stay ignored across exec, so they are reset here. The calls for SIGKILL
        // and SIGSTOP fail without effect.
        for (int signal = 1; signal < NSIG; ++signal) {
            std::signal(signal, SIG_DFL);
        }
        for (int signal : launch.ignored_signals) {
            std::signal(signal, SIG_IGN);
        }
        // The signal mask survives exec too; a signal blocked in the calling thread would
        // otherwise stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (launch.input != kInherit) {
            ::dup2(launch.input, 0);
        }
        ::dup2(out, 1);
        ::dup2(launch.errors == Errors::kWithOutput ? out : err, 2);
        // Changing folder in the child leaves the test process where it is. A relative program
        // path is therefore looked up from launch.folder. Exit status 126 means that the folder
        // could not be entered, 127 that exec failed.
        if (::chdir(launch.folder.c_str()) != 0) {
            ::_exit(126);
        }
        ::execve(words[0], words.data(), envp.data());
        ::_exit(127);
    }
    // Only the child needs /dev/null. Captured files stay open in the Child until finish_program,
    // and a descriptor from the caller remains the caller's.
    if (launch.errors == Errors::kDiscarded) {
        ::close(err);
    }
    return child;
}

std::string output_so_far(const Child& child) {
    return child.output >= 0 ? read_from_start(child.output) : "";
}

bool wait_for_output(const Child& child, const std::string& marker, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Searches the whole text each time, so a marker that arrives in two writes is still found.
    // The end of the child is not noticed here: without the marker, the wait lasts until the
    // deadline.
    while (output_so_far(child).find(marker) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

bool has_ended(Child* child) {
    // WNOHANG returns at once while the child runs. `ended` prevents a second waitpid on a process
    // already reaped, whose status would be gone.
    if (!child->ended && ::waitpid(child->pid, &child->status, WNOHANG) == child->pid) {
        child->ended = true;
    }
    return child->ended;
}

RunResult finish_program(Child* child) {
    RunResult result;
    int seconds = child->launch.timeout_seconds;
    if (seconds > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!has_ended(child)) {
            if (std::chrono::steady_clock::now() > deadline) {
                result.timed_out = true;
                ADD_FAILURE() << "the program hung: killed after " << seconds << " s";
                ::kill(child->pid, SIGKILL);
                // The killed child is not reaped yet; the loop below does that, and its output is
                // still collected.
                break;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
    }
    // Blocks until the child ends, when there is no time limit or after a kill. A wait interrupted
    // by a signal is repeated; any other error gives up.
    while (!child->ended) {
        if (::waitpid(child->pid, &child->status, 0) == child->pid) {
            child->ended = true;
        } else if (errno != EINTR) {
            break;
        }
    }
    int status = child->status;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + result.signal;
    // The files have no name any more, so they must be read before their descriptors are closed.
    // Setting -1 keeps a later call from reading or closing them again.
    for (int* fd : {&child->output, &child->errors}) {
        if (*fd >= 0) {
            (fd == &child->output ? result.output : result.errors) = read_from_start(*fd);
            ::close(*fd);
            *fd = -1;
        }
    }
    if (child->launch.collect_files) {
        result.files = snapshot(child->launch.folder);
    }
    return result;
}

RunResult run_program(const Launch& launch) {
    Child child = start_program(launch);
    return finish_program(&child);
}

// An empty argv throws at at(0). No time limit is set, so this waits for as long as the program
// runs.
RunResult run_program(const std::vector<std::string>& argv, const std::string& cwd) {
    Launch launch;
    launch.program = argv.at(0);
    launch.words.assign(argv.begin() + 1, argv.end());
    launch.folder = cwd;
    return run_program(launch);
}

// The folder itself gets no entry, only what lies below it.
Snapshot snapshot(const std::string& folder) {
    Snapshot files;
    add_entries(folder, "", &files);
    return files;
}

std::string vidrask_binary() {
    return VIDRASK_BINARY;
}

std::string seamed_binary() {
    return VIDRASK_SEAMED_BINARY;
}

std::string how_it_ended(const RunResult& run) {
    // Tested first, because a run killed at its limit normally carries a signal as well.
    if (run.timed_out) {
        return "killed at its time limit";
    }
    if (run.signal != 0) {
        return "ended by signal " + std::to_string(run.signal);
    }
    return "exited with " + std::to_string(run.exit_status);
}

std::string stream_argument(StreamKind kind) {
    return kind == StreamKind::kFifo ? kFifoName : "/dev/stdin";
}

// Takes the launch by value, because the pipe case sets its input. When the FIFO or the pipe
// cannot be made, the result has pid -1 and no writer, which finish_on_stream accepts.
StreamChild start_on_stream(Launch launch, StreamKind kind, const Bytes& bytes,
                            const Writing& how) {
    StreamChild run;
    if (kind == StreamKind::kFifo) {
        std::string fifo = launch.folder + "/" + kFifoName;
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            return run;
        }
        run.child = start_program(launch);
        run.writer = std::make_unique<StreamWriter>(bytes, how, fifo);
        return run;
    }
    int ends[2];
    // With O_CLOEXEC the program does not keep a copy of the writing end, which would hold off its
    // end of input for ever.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return run;
    }
    launch.input = ends[0];
    run.child = start_program(launch);
    ::close(ends[0]);  // the program holds the only reading end
    run.writer = std::make_unique<StreamWriter>(bytes, how, ends[1]);
    return run;
}

RunResult finish_on_stream(StreamChild* run) {
    RunResult result;
    // A run that never started keeps the default result, with exit status -1.
    if (run->child.pid > 0) {
        result = finish_program(&run->child);
    }
    // The writer goes only after the program has ended, so the stream is not cut short under a
    // running program.
    run->writer.reset();
    return result;
}

RunResult run_on_stream(const Launch& launch, StreamKind kind, const Bytes& bytes,
                        const Writing& how) {
    StreamChild run = start_on_stream(launch, kind, bytes, how);
    return finish_on_stream(&run);
}

}  // namespace vidrask_test
