// Helpers shared by the fuzz targets: a scratch folder for the files that a
// target feeds to the library, and a quiet standard output, so that the
// console texts of millions of runs cost nothing.
//
// The same targets are built twice: with libFuzzer (fuzz/CMakeLists.txt)
// and with the ordinary compiler around a small main that replays the
// committed inputs (tests/fuzz/replay_main.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vidrask_fuzz {

/// Sends standard output to /dev/null for the rest of the process.
inline void silence_stdout() {
    std::fflush(stdout);
    int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        ::dup2(null_fd, 1);
        ::close(null_fd);
    }
}

inline void empty_scratch_dir();
inline const std::string& scratch_dir();

inline void remove_scratch_dir() {
    empty_scratch_dir();
    ::rmdir(scratch_dir().c_str());
}

/// A folder of the process's own, made at the first call and removed when
/// the process exits normally. It lies in $VIDRASK_FUZZ_SCRATCH when that
/// is set (fuzz/run.sh sets it to a folder that it removes, since worker
/// processes of -fork end without exit handlers), else in memory
/// (/dev/shm) where that exists, since every input is written as a file.
inline const std::string& scratch_dir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string& path = *new std::string([] {
        const char* base = std::getenv("VIDRASK_FUZZ_SCRATCH");
        if (base == nullptr || *base == '\0') {
            base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        }
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vidrask_fuzz.XXXXXX";
        std::string made = pattern;
        if (::mkdtemp(&made[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit(remove_scratch_dir);
        return made;
    }());
    return path;
}

/// Removes every plain entry of the scratch folder (the targets make no
/// subfolders; a fuzzed name cannot leave it, since the names are fixed).
inline void empty_scratch_dir() {
    DIR* dir = ::opendir(scratch_dir().c_str());
    if (dir == nullptr) {
        return;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            ::unlink((scratch_dir() + "/" + entry->d_name).c_str());
        }
    }
    ::closedir(dir);
}

/// Writes the bytes as the file `name` in the scratch folder; returns its path.
inline std::string write_scratch_file(const char* name, const std::uint8_t* data,
                                      std::size_t size) {
    std::string path = scratch_dir() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        std::perror("open scratch file");
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(fd, data + done, size - done);
        if (put <= 0) {
            std::perror("write scratch file");
            std::abort();
        }
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
    return path;
}

/// Ends the run as a fault that the fuzzer reports, with the reason on
/// standard error (standard output is silenced).
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "vidrask fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace vidrask_fuzz
