// POSIX implementation of the program's file interface (see file_io.h),
// under vidrask::system_io (see system_io.h).
#include "platform/system_io.h"

#include "platform/interrupt.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vidrask::system_io {

namespace {

constexpr mode_t kOutputPermissions = 0600;
// One read or write call moves at most this much on Linux; larger requests
// are split by the loops below.
constexpr std::int64_t kMaxTransfer = 0x7ffff000;

}  // namespace

namespace {

// How often a wait for a FIFO's writer looks whether the run was interrupted.
constexpr int kWriterWaitSliceMs = 100;

/// Waits until the FIFO open on `fd` (opened without waiting) has had a
/// writer: its first bytes are there, or a writer came and went (its end).
/// Polling a FIFO reader reports neither before a writer has opened it,
/// whereas a read would give the end at once. False when the run is
/// interrupted meanwhile or waiting fails.
bool wait_for_writer(int fd) {
    struct pollfd wanted = {fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&wanted, 1, kWriterWaitSliceMs);
        if (ready > 0) {
            return true;
        }
        if (interruption() != 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
}

}  // namespace

int open_for_reading(const char* name) {
    // O_NONBLOCK keeps open() itself from waiting on a FIFO; a FIFO is then
    // waited for until its writer has come, as any reader of it waits
    // (`cat fifo`), and the wait ends when the run is interrupted. Reads
    // of regular files are not affected by the flag, and it is cleared.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && !wait_for_writer(fd)) {
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

int create_for_writing(const char* name) {
    return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kOutputPermissions);
}

void close_file(int fd) {
    ::close(fd);
}

std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    if (offset < 0 || count < 0) {
        return -1;
    }
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        ssize_t got = ::pread(fd, buffer + done, static_cast<size_t>(chunk),
                              static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return done > 0 ? done : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

namespace {

// Spans handed to one preadv call.
constexpr int kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;

}  // namespace

namespace {

/// How far a gathered read has filled its spans.
struct SpanCursor {
    std::int32_t next;       ///< first span not yet filled completely
    std::int64_t next_done;  ///< bytes of that span already filled
};

/// Describes the rest of the spans, from the cursor on, in at most `room`
/// pieces of `batch`. Returns the pieces used.
int batch_from(const ByteSpan* spans, std::int32_t span_count, const SpanCursor& cursor,
               struct iovec* batch, int room) {
    int used = 0;
    for (std::int32_t s = cursor.next; s < span_count && used < room; ++s, ++used) {
        std::int64_t skip = s == cursor.next ? cursor.next_done : 0;
        batch[used].iov_base = spans[s].data + skip;
        batch[used].iov_len = static_cast<size_t>(spans[s].size - skip);
    }
    return used;
}

/// Moves the cursor past `got` bytes just read.
void advance_cursor(const ByteSpan* spans, std::int32_t span_count, std::int64_t got,
                    SpanCursor* cursor) {
    while (cursor->next < span_count && got >= spans[cursor->next].size - cursor->next_done) {
        got -= spans[cursor->next].size - cursor->next_done;
        ++cursor->next;
        cursor->next_done = 0;
    }
    cursor->next_done += got;
}

}  // namespace

std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans,
                               std::int32_t span_count) {
    if (offset < 0 || span_count < 0) {
        return -1;
    }
    struct iovec batch[kBatch];
    std::int64_t done = 0;
    SpanCursor cursor{0, 0};
    while (cursor.next < span_count) {
        int used = batch_from(spans, span_count, cursor, batch, kBatch);
        ssize_t got = ::preadv(fd, batch, used, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return done > 0 ? done : -1;
        }
        if (got == 0) {
            break;  // the end of the file
        }
        done += got;
        advance_cursor(spans, span_count, got, &cursor);
    }
    return done;
}

std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        ssize_t put = ::write(fd, buffer + done, static_cast<size_t>(chunk));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break;
        }
        done += put;
    }
    return done;
}

void reserve_space(int fd, std::int64_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
    // Keeping the size, a write that fails later leaves the file as long as
    // what was written, as without the reservation.
    ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
#else
    (void)fd;
    (void)length;
#endif
}

std::int64_t file_end_offset(int fd) {
    off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

void advise_sequential(int fd) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace vidrask::system_io

// Streams: inputs read once, front to back (file_io.h). Defined here, not
// under system_io, so that they stand beside whichever forwarders are built.
namespace vidrask {

namespace {

// One read call moves at most this much on Linux.
constexpr std::int64_t kStreamMaxTransfer = 0x7ffff000;
// The pipe buffer asked for (the default is 64 KiB; 1 MiB is the most an
// unprivileged process gets).
constexpr int kStreamPipeSize = 1 << 20;

/// Waits until a descriptor that was left non-blocking by whoever opened it
/// has bytes (or its end) to give. False when waiting fails.
bool wait_readable(int fd) {
    struct pollfd wanted = {fd, POLLIN, 0};
    return ::poll(&wanted, 1, -1) >= 0 || (errno == EINTR && interruption() == 0);
}

/// True when a read of a stream that failed with `error` is to be tried
/// again: it was interrupted by a signal that did not stop the run, or the
/// stream has nothing yet and can be waited for. An interruption ends the
/// read, so that Ctrl-C stops a run whose writer has stalled.
bool read_again(int fd, int error) {
    return (error == EINTR && interruption() == 0) || (error == EAGAIN && wait_readable(fd));
}

}  // namespace

bool is_stream(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    if (S_ISFIFO(status.st_mode)) {
#ifdef F_SETPIPE_SZ
        // A larger pipe lets the writer run ahead by more than a frame, so
        // that the two sides switch far less often; refused sizes are fine.
        ::fcntl(fd, F_SETPIPE_SZ, kStreamPipeSize);
#endif
        return true;
    }
    if (S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) {
        return true;
    }
    return ::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count) {
    constexpr int kStreamBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;
    struct iovec batch[kStreamBatch];
    std::int64_t done = 0;
    system_io::SpanCursor cursor{0, 0};
    while (cursor.next < span_count) {
        if (spans[cursor.next].size - cursor.next_done <= 0) {
            ++cursor.next;
            cursor.next_done = 0;
            continue;
        }
        int used = system_io::batch_from(spans, span_count, cursor, batch, kStreamBatch);
        ssize_t got = ::readv(fd, batch, used);
        if (got < 0 && read_again(fd, errno)) {
            continue;
        }
        if (got <= 0) {
            return got < 0 && done == 0 ? -1 : done;
        }
        done += got;
        system_io::advance_cursor(spans, span_count, got, &cursor);
    }
    return done;
}

std::int64_t read_next(int fd, std::uint8_t* buffer, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk =
            count - done < kStreamMaxTransfer ? count - done : kStreamMaxTransfer;
        ssize_t got = ::read(fd, buffer + done, static_cast<size_t>(chunk));
        if (got < 0 && read_again(fd, errno)) {
            continue;
        }
        if (got <= 0) {
            return got < 0 && done == 0 ? -1 : done;
        }
        done += got;
    }
    return done;
}

}  // namespace vidrask
