#include "fault_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/avi_fixture.h"

namespace vidrask_fault {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kNobody = "65534";
constexpr auto kPollInterval = std::chrono::milliseconds(5);

std::string read_all(int fd) {
    std::string text;
    char chunk[65536];
    ssize_t got;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

void add_entries(const std::string& root, const std::string& relative,
                 std::map<std::string, Bytes>* files) {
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
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            (*files)[rel + "/"] = Bytes();
            add_entries(root, rel, files);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            std::string text = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
            (*files)[rel] = Bytes(text.begin(), text.end());
        } else if (S_ISREG(info.st_mode)) {
            (*files)[rel] = vidrask_test::read_file(path);
        } else {
            (*files)[rel] = Bytes{'?'};  // FIFO and the like: present, no content
        }
    }
    ::closedir(dir);
}

}  // namespace

std::string run_head(const std::string& fic, const std::string& foc, const std::string& sl) {
    return vidrask_test::kBanner + vidrask_test::parameter_table(fic, foc, sl);
}

Child start_program(const std::vector<std::string>& argv, const std::string& cwd) {
    char name[] = "/tmp/vidrask_fault_out.XXXXXX";
    int out = ::mkstemp(name);
    ::unlink(name);
    std::vector<char*> words;
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(cwd.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(words[0], words.data());
        ::_exit(127);
    }
    return Child{pid, out};
}

vidrask_test::RunResult finish_program(const Child& child, int seconds, bool* timed_out) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    *timed_out = false;
    while (::waitpid(child.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            *timed_out = true;
            ::kill(child.pid, SIGKILL);
            ::waitpid(child.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    vidrask_test::RunResult result;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = read_all(child.output_fd);
    ::close(child.output_fd);
    return result;
}

vidrask_test::RunResult run_with_timeout(const std::vector<std::string>& argv,
                                         const std::string& cwd, int seconds,
                                         bool* timed_out) {
    return finish_program(start_program(argv, cwd), seconds, timed_out);
}

std::vector<std::string> program_words(const std::vector<std::string>& words) {
    std::vector<std::string> argv{vidrask_test::vidrask_binary()};
    argv.insert(argv.end(), words.begin(), words.end());
    return argv;
}

bool running_as_root() {
    return ::geteuid() == 0;
}

std::vector<std::string> as_unprivileged(const std::vector<std::string>& argv,
                                         std::string* why) {
    if (!running_as_root()) {
        return argv;
    }
    if (::access(kSetpriv, X_OK) != 0) {
        *why = "running as root and setpriv (util-linux) is missing";
        return {};
    }
    std::vector<std::string> wrapped{kSetpriv,
                                     std::string("--reuid=") + kNobody,
                                     std::string("--regid=") + kNobody,
                                     "--clear-groups", "--"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::map<std::string, Bytes> snapshot(const std::string& folder) {
    std::map<std::string, Bytes> files;
    add_entries(folder, "", &files);
    return files;
}

Bytes frame_bmp(int width, int height, int frame) {
    return vidrask_test::expected_bmp(width, height,
                                      vidrask_test::frame_pixels(width, height, frame));
}

}  // namespace vidrask_fault
