// The parts of tests/support/test_support.h that the unit tests use, for
// the Windows build run under Wine: temporary folders, captured standard
// output and folder listings; whole-file reads and writes and the console
// texts come from tests/support/shared_support.cpp, as in the POSIX build.
// Runs of the program (run_program) are not offered here; the side-by-side
// test runs the program instead.
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vidrask_test {

namespace {

namespace fs = std::filesystem;

}  // namespace

ScopedTempDir::ScopedTempDir() {
    char base[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length > MAX_PATH) {
        throw std::runtime_error("GetTempPath failed");
    }
    // A random name, tried again while it is taken: suites run in parallel.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(base) + "vidrask_test." + std::to_string(random());
        if (CreateDirectoryA(name.c_str(), nullptr)) {
            path_ = name;
            return;
        }
    }
    throw std::runtime_error("CreateDirectory failed");
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code ignored;
    fs::remove_all(fs::path(path_), ignored);
}

std::string ScopedTempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

// Nothing is allocated before `body` runs, so that tests which make one
// allocation fail see the allocations of the code under test alone. The
// capture file is opened in text mode, as standard output is: the program
// writes CR LF, and reading back through the same mode gives "\n" again.
std::string capture_stdout(const std::function<void()>& body) {
    char base[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(sizeof base, base) == 0 || GetTempFileNameA(base, "vdr", 0, name) == 0) {
        throw std::runtime_error("GetTempFileName failed");
    }
    int capture = _open(name, _O_RDWR | _O_TRUNC | _O_TEXT | _O_TEMPORARY);
    if (capture < 0) {
        throw std::runtime_error("cannot open the capture file");
    }
    std::fflush(stdout);
    int saved = _dup(1);
    _dup2(capture, 1);
    body();
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    _lseek(capture, 0, SEEK_SET);
    std::string text;
    char chunk[65536];
    int got;
    while ((got = _read(capture, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
    }
    _close(capture);  // removes the file (_O_TEMPORARY)
    return text;
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(fs::path(path), ignored));
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code failed;
    for (fs::directory_iterator entry(fs::path(path), failed), end; !failed && entry != end;
         entry.increment(failed)) {
        names.push_back(entry->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string vidrask_binary() {
    return "vidrask.exe";
}

}  // namespace vidrask_test
