// POSIX implementation of the folder-relative output files (see
// folder_io.h), under vidrask::system_io (see system_io.h). Unnamed files
// are Linux's O_TMPFILE, linked under their name by descriptor
// (AT_EMPTY_PATH) where the process may, else through /proc/self/fd.
#include "platform/system_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vidrask::system_io {

namespace {

constexpr mode_t kOutputPermissions = 0600;
constexpr int kProcPathCapacity = 64;

#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/// The descriptor the *at calls take for `folder`.
int at_folder(int folder) {
    return folder == kWholeNames ? AT_FDCWD : folder;
}

/// The part of `name` the *at calls take for `folder`: the whole name, or
/// the part behind its last '/'.
const char* name_in(int folder, const char* name) {
    if (folder == kWholeNames) {
        return name;
    }
    const char* slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

bool is_out_of_space(int error) {
    return error == ENOSPC || error == EDQUOT;
}

/// What a failed link's errno says of it.
LinkResult link_failure(int error) {
    if (error == EEXIST) {
        return kNameTaken;
    }
    return is_out_of_space(error) ? kLinkNoSpace : kLinkFailed;
}

/// True when the name in the folder, links not followed, is the open file
/// `fd`.
bool name_is_file(int fd, int folder, const char* name) {
    struct stat open_file;
    struct stat named_file;
    return ::fstat(fd, &open_file) == 0 &&
           ::fstatat(at_folder(folder), name_in(folder, name), &named_file,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
           open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

}  // namespace

int open_folder_of(const char* name) {
    const char* slash = std::strrchr(name, '/');
    if (slash == nullptr) {
        int folder = ::open(".", kFolderFlags);
        return folder >= 0 ? folder : kWholeNames;
    }
    // "/x" lives in "/"; "a/b/x" in "a/b".
    std::size_t length = slash == name ? 1 : static_cast<std::size_t>(slash - name);
    char path[4096];
    if (length >= sizeof path) {
        return kWholeNames;
    }
    std::memcpy(path, name, length);
    path[length] = '\0';
    int folder = ::open(path, kFolderFlags);
    return folder >= 0 ? folder : kWholeNames;
}

void close_folder(int folder) {
    if (folder != kWholeNames) {
        ::close(folder);
    }
}

bool name_exists_in(int folder, const char* name) {
    struct stat info;
    return ::fstatat(at_folder(folder), name_in(folder, name), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int create_unnamed_in(int folder, bool* unsupported) {
    *unsupported = false;
#ifdef O_TMPFILE
    if (folder == kWholeNames) {
        *unsupported = true;  // an unnamed file needs its folder
        return -1;
    }
    int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kOutputPermissions);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        *unsupported = true;
    }
    return fd;
#else
    (void)folder;
    *unsupported = true;
    return -1;
#endif
}

LinkResult link_unnamed(int fd, int folder, const char* name, bool* by_descriptor) {
#ifdef AT_EMPTY_PATH
    if (*by_descriptor) {
        if (::linkat(fd, "", at_folder(folder), name_in(folder, name), AT_EMPTY_PATH) == 0) {
            return kLinked;
        }
        if (errno == EEXIST || is_out_of_space(errno)) {
            return link_failure(errno);
        }
        *by_descriptor = false;  // refused without the privilege: ENOENT
    }
#else
    *by_descriptor = false;
#endif
    char path[kProcPathCapacity];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, at_folder(folder), name_in(folder, name), AT_SYMLINK_FOLLOW) ==
        0) {
        return kLinked;
    }
    return link_failure(errno);
}

int create_new_in(int folder, const char* name, NewFileWay) {
    // O_EXCL also fails on a symbolic link, dangling or not: the name is
    // never followed.
    return ::openat(at_folder(folder), name_in(folder, name),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOutputPermissions);
}

LinkResult keep_new_file(int, int, const char*, NewFileWay) {
    return kLinked;  // a new file stays once it is closed
}

void discard_new_file(int fd, int folder, const char* name) {
    // The name goes only while it is still the run's file: one put in its
    // place meanwhile, a symbolic link to it too, is another program's.
    if (name_is_file(fd, folder, name)) {
        ::unlinkat(at_folder(folder), name_in(folder, name), 0);
    }
    ::close(fd);
}

int open_to_rewrite_in(int folder, const char* name) {
    return ::openat(at_folder(folder), name_in(folder, name),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOutputPermissions);
}

void remove_in(int folder, const char* name) {
    ::unlinkat(at_folder(folder), name_in(folder, name), 0);
}

bool is_same_file_in(int fd, int folder, const char* name, bool* exists) {
    struct stat open_file;
    struct stat named_file;
    // The name first: an output name that does not exist yet then costs
    // one system call instead of two.
    *exists = ::fstatat(at_folder(folder), name_in(folder, name), &named_file, 0) == 0;
    if (!*exists || ::fstat(fd, &open_file) != 0) {
        return false;
    }
    return open_file.st_dev == named_file.st_dev && open_file.st_ino == named_file.st_ino;
}

}  // namespace vidrask::system_io
