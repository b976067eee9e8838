/*
 * Makes and removes temporary folders, captures standard output and looks at folders through POSIX
 * calls. A folder's destructor opens it and hands the descriptor to a recursive removal, which
 * must empty it before rmdir can succeed. A capture swaps descriptor 1 for a file while the body
 * runs, then reads that file back; descriptor 1 is shared by the whole process, so other threads'
 * output lands there too.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vidrask_test {

namespace {

/// Removes everything below the open folder `folder`. Every call works
/// relative to a folder descriptor, so folders deeper than the longest
/// path the system takes (the tests of 4095-byte names make them) go too.
void remove_below(int folder) {
    // closedir also closes the descriptor under the listing; the duplicate keeps `folder` open for
    // the caller.
    DIR* listing = ::fdopendir(::dup(folder));
    if (listing == nullptr) {
        return;
    }
    while (struct dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat info;
        // A link to a folder is judged as a link and unlinked, so nothing outside the tree is
        // touched.
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            ::fchmodat(folder, name, 0700, 0);  // tests take permissions away
            int child = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (child >= 0) {
                remove_below(child);
                ::close(child);
            }
            ::unlinkat(folder, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(folder, name, 0);
        }
    }
    ::closedir(listing);
}

// Reads from the current offset; a read error ends the text just as the end of the file does.
std::string read_descriptor(int fd) {
    std::string text;
    char chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vidrask_test.XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = name.data();
}

ScopedTempDir::~ScopedTempDir() {
    ::chmod(path_.c_str(), 0700);
    int folder = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder >= 0) {
        remove_below(folder);
        ::close(folder);
    }
    ::rmdir(path_.c_str());
}

std::string ScopedTempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

std::string capture_stdout(const std::function<void()>& body) {
    // Text buffered earlier must reach the real output, not the capture.
    std::fflush(stdout);
    char name[] = "/tmp/vidrask_stdout.XXXXXX";
    int capture = ::mkstemp(name);
    ::unlink(name);
    int saved = ::dup(1);
    ::dup2(capture, 1);
    body();
    // Must come before descriptor 1 is restored, or buffered text would miss the capture.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::lseek(capture, 0, SEEK_SET);
    std::string text = read_descriptor(capture);
    ::close(capture);
    return text;
}

bool file_exists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            names.push_back(entry->d_name);
        }
    }
    ::closedir(dir);
    // readdir gives no fixed order; this one is bytewise, so "out10.bmp" precedes "out9.bmp".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vidrask_test
