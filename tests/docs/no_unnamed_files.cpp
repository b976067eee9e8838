// Loaded with LD_PRELOAD, this library makes the program's folders look
// like those of a file system without unnamed files (vfat, many network
// file systems): every openat() with O_TMPFILE fails with EOPNOTSUPP, as
// the kernel answers there, and every other openat() is passed on as it is.
// troubleshooting.sh uses it to show what a full disk leaves where new files
// are written under their own name.
#undef _FORTIFY_SOURCE  // its inline openat() would clash with the ones below

#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool is_unnamed(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

/// openat() with the mode, which follows only where a file may be made.
int open_at(int folder, const char* path, int flags, va_list* rest) {
    if (is_unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        mode = static_cast<mode_t>(va_arg(*rest, unsigned int));
    }
    return static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode));
}

}  // namespace

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    int fd = open_at(folder, path, flags, &rest);
    va_end(rest);
    return fd;
}

extern "C" int openat64(int folder, const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    int fd = open_at(folder, path, flags, &rest);
    va_end(rest);
    return fd;
}
