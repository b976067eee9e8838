// POSIX implementation of the program's file interface (see file_io.h),
// under vidrask::system_io (see system_io.h): files read at an offset, and
// streams (pipes, FIFOs, sockets) read once, front to back.
#include "platform/system_io.h"

#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"
#include "platform/stall_look.h"
#include "platform/transfer.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vidrask::system_io {

namespace {

// The most one write call of write_all stores.
constexpr std::int64_t kWriteCallBytes = 256 * 1024;
// Spans handed to one preadv or readv call.
constexpr int kBatch = IOV_MAX < 1024 ? IOV_MAX : 1024;

/// How a wait on the input ended.
enum Waited {
    kInputReady,       ///< the input has bytes, its end or an error to give
    kWaitInterrupted,  ///< an interruption of the run has come (interrupt.h), or the
                       ///< thread's StallLook ended the wait
    kWaitFailed,       ///< the poll itself failed
};

/// Waits until `fd` is readable or an interruption of the run has come;
/// when both, the interruption wins, as the run is stopping. The
/// interruption's wake-up (interrupt_posix.h) is polled beside `fd`, so
/// that an interruption that came at any moment before the wait began ends
/// it at once, as one that comes during it does. A signal that is none (a
/// stop and a continue) lets the wait go on. With a StallLook, the wait
/// looks at the thread's other work every kStallLookMilliseconds.
Waited wait_for_input(int fd) {
    struct pollfd watched[2] = {{fd, POLLIN, 0}, {interruption_wakeup(), POLLIN, 0}};
    bool looks = stall_watched();
    for (;;) {
        int ready = ::poll(watched, 2, looks ? kStallLookMilliseconds : -1);
        if (ready > 0) {
            return watched[1].revents != 0 ? kWaitInterrupted : kInputReady;
        }
        if (ready < 0 && errno != EINTR) {
            return kWaitFailed;
        }
        // Where the wake-up could not be made, a signal during the poll still
        // ends it.
        if (ready < 0 && interruption() != 0) {
            return kWaitInterrupted;
        }
        if (ready == 0 && !stall_goes_on()) {
            return kWaitInterrupted;
        }
    }
}

/// Waits until the FIFO open on `fd` (opened without waiting) has had a
/// writer: its first bytes are there, or a writer came and went (its end).
/// Polling a FIFO reader reports neither before a writer has opened it,
/// whereas a read would give the end at once. False when the run is
/// interrupted first or waiting fails.
bool wait_for_writer(int fd) {
    return wait_for_input(fd) == kInputReady;
}

/// True when a read of a stream that failed with `error` is to be tried
/// again: it was interrupted by a signal that did not stop the run, or the
/// stream (non-blocking, as open_for_reading leaves it) has nothing yet
/// and has been waited for. An interruption ends the read, so that Ctrl-C
/// stops a run whose writer has stalled.
bool read_again(int fd, int error) {
    return (error == EINTR && interruption() == 0) ||
           (error == EAGAIN && wait_for_input(fd) == kInputReady);
}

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

/// Reads consecutive bytes into the spans in order, in batches of at most
/// kBatch pieces: `read_batch(batch, used, done)` reads into the `used`
/// pieces the bytes behind the `done` read so far, and returns what its
/// system call returned (retried where it is to be). Empty spans are passed
/// over, so that a batch never asks for nothing, which would read as the
/// end. Returns the bytes read, or -1 when the first read fails.
template <typename ReadBatch>
std::int64_t read_spans(const ByteSpan* spans, std::int32_t span_count, ReadBatch read_batch) {
    struct iovec batch[kBatch];
    std::int64_t done = 0;
    SpanCursor cursor{0, 0};
    while (cursor.next < span_count) {
        if (spans[cursor.next].size - cursor.next_done <= 0) {
            ++cursor.next;
            cursor.next_done = 0;
            continue;
        }
        int used = batch_from(spans, span_count, cursor, batch, kBatch);
        ssize_t got = read_batch(batch, used, done);
        if (got <= 0) {
            return got < 0 && done == 0 ? -1 : done;
        }
        done += got;
        advance_cursor(spans, span_count, got, &cursor);
    }
    return done;
}

}  // namespace

int open_for_reading(const char* name) {
    // O_NONBLOCK keeps open() itself from waiting on a FIFO; a FIFO is then
    // waited for until its writer has come, as any reader of it waits
    // (`cat fifo`), and the wait ends when the run is interrupted. The flag
    // stays: a read of a stream that has nothing yet returns at once, and
    // the stream is then waited for by a poll that also watches for an
    // interruption, never by a read that blocks. Reads of regular files
    // are not affected by it. The descriptor is the program's own, even
    // for /dev/stdin on Linux, which opens the pipe anew.
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode) && !wait_for_writer(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int create_for_writing(const char* name) {
    return open_to_rewrite_in(kWholeNames, name);
}

void close_file(int fd) {
    ::close(fd);
}

std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    if (offset < 0 || count < 0) {
        return -1;
    }
    auto read_piece = [fd, offset, buffer](std::int64_t done, std::int64_t size) {
        ssize_t got;
        do {
            got = ::pread(fd, buffer + done, static_cast<size_t>(size),
                          static_cast<off_t>(offset + done));
        } while (got < 0 && errno == EINTR);
        return static_cast<std::int64_t>(got);
    };
    return move_in_pieces(count, read_piece);
}

std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans,
                               std::int32_t span_count) {
    if (offset < 0 || span_count < 0) {
        return -1;
    }
    auto read_batch = [fd, offset](const struct iovec* batch, int used, std::int64_t done) {
        ssize_t got;
        do {
            got = ::preadv(fd, batch, used, static_cast<off_t>(offset + done));
        } while (got < 0 && errno == EINTR);
        return got;
    };
    return read_spans(spans, span_count, read_batch);
}

std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count) {
    // A failed write ends the loop as one that stores nothing does: the
    // count written so far is the answer. A whole frame goes in calls of at
    // most kWriteCallBytes: in one call, the one-thread run of 1920 x 1080
    // frames took up to 1.5 times as long (the README's figures).
    auto write_piece = [fd, buffer](std::int64_t done, std::int64_t size) {
        size = size < kWriteCallBytes ? size : kWriteCallBytes;
        ssize_t put;
        do {
            put = ::write(fd, buffer + done, static_cast<size_t>(size));
        } while (put < 0 && errno == EINTR);
        return put < 0 ? std::int64_t{0} : static_cast<std::int64_t>(put);
    };
    return move_in_pieces(count, write_piece);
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

bool is_stream(int fd) {
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    if (S_ISFIFO(status.st_mode)) {
#ifdef F_SETPIPE_SZ
        // A larger pipe lets the writer run ahead by more than a frame, so
        // that the two sides switch far less often; refused sizes are fine.
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kMostPipeBytes));
#endif
        return true;
    }
    if (S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) {
        return true;
    }
    return ::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE;
}

std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count) {
    auto read_batch = [fd](const struct iovec* batch, int used, std::int64_t) {
        ssize_t got;
        do {
            got = ::readv(fd, batch, used);
        } while (got < 0 && read_again(fd, errno));
        return got;
    };
    return read_spans(spans, span_count, read_batch);
}

std::int64_t read_ready(int fd, std::uint8_t* buffer, std::int64_t count) {
    // The descriptor never waits (open_for_reading): one call says what
    // it holds.
    if (count <= 0) {
        return 0;
    }
    ssize_t got;
    do {
        got = ::read(fd, buffer, static_cast<size_t>(std::min<std::int64_t>(count, kMaxTransfer)));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    return got;
}

bool open_own_pipe(std::int64_t capacity, OwnPipe* pipe) {
#if defined(__linux__) && defined(F_SETPIPE_SZ) && defined(SPLICE_F_NONBLOCK)
    if (capacity <= 0 || capacity > kMostPipeBytes) {
        return false;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    // A size the system refuses (past a user's pipe pages, the pipe keeps
    // as little as one page) is no pipe for a frame.
    int size = ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(capacity));
    // A read of the pipe never waits: a count that says more than the pipe
    // holds makes it come back short, a failure of the frame, not a hang.
    int flags = ::fcntl(ends[0], F_GETFL);
    if (size < capacity || flags < 0 || ::fcntl(ends[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    *pipe = OwnPipe{ends[0], ends[1]};
    return true;
#else
    (void)capacity;
    (void)pipe;
    return false;
#endif
}

std::int64_t move_into_pipe(int input, int into, std::int64_t count) {
#if defined(__linux__) && defined(SPLICE_F_NONBLOCK)
    // Without SPLICE_F_NONBLOCK, a move into a pipe that is full waits for
    // its reader, and the reader of an own pipe is waiting for the move to
    // end. With it, a move also returns at once when the input has nothing
    // yet; then only the input is waited for.
    size_t most = static_cast<size_t>(count < kMaxTransfer ? count : kMaxTransfer);
    for (;;) {
        ssize_t moved = ::splice(input, nullptr, into, nullptr, most,
                                 SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved >= 0) {
            return moved;
        }
        if (errno == EINTR) {
            if (interruption() != 0) {
                return -1;
            }
            continue;
        }
        if (errno != EAGAIN) {
            return -1;
        }
        struct pollfd out = {into, POLLOUT, 0};
        if (::poll(&out, 1, 0) == 0) {
            return kPipeFull;
        }
        if (wait_for_input(input) != kInputReady) {
            return -1;
        }
    }
#else
    (void)input;
    (void)into;
    (void)count;
    return -1;
#endif
}

void set_stall_look(StallLook look, void* context) {
    stall_watch = StallWatch{look, context};
}

std::int64_t read_own_pipe(int read_end, const ByteSpan* spans, std::int32_t span_count) {
    auto read_batch = [read_end](const struct iovec* batch, int used, std::int64_t) {
        ssize_t got;
        do {
            got = ::readv(read_end, batch, used);
        } while (got < 0 && errno == EINTR);
        return got;
    };
    return read_spans(spans, span_count, read_batch);
}

#if defined(__linux__) && defined(SPLICE_F_MOVE)
namespace {

/// Moves the `count` bytes that wait in the own pipe `read_end` onto the
/// end of `output`. Returns the bytes moved; fewer when a write fails.
std::int64_t empty_pipe_into(int read_end, int output, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        ssize_t moved = ::splice(read_end, nullptr, output, nullptr,
                                 static_cast<size_t>(count - done), SPLICE_F_MOVE);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            break;
        }
        done += moved;
    }
    return done;
}

/// Drops what is left in an own pipe (its read end never waits), so that
/// the next copy finds it empty.
void drop_pipe_bytes(int read_end) {
    std::uint8_t sink[64 * 1024];
    for (;;) {
        ssize_t got = ::read(read_end, sink, sizeof sink);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;
        }
    }
}

}  // namespace
#endif

std::int64_t copy_through_pipe(int input, std::int64_t offset, int output, std::int64_t count,
                               const OwnPipe& through) {
#if defined(__linux__) && defined(SPLICE_F_MOVE)
    std::int64_t done = 0;
    while (done < count) {
        loff_t from = offset + done;
        std::int64_t most = std::min<std::int64_t>(count - done, kMostPipeBytes);
        ssize_t in = ::splice(input, &from, through.write_end, nullptr, static_cast<size_t>(most),
                              SPLICE_F_MOVE);
        if (in < 0 && errno == EINTR) {
            continue;
        }
        if (in <= 0) {
            break;  // the input's end, or a file system that cannot move its pages
        }
        std::int64_t out = empty_pipe_into(through.read_end, output, in);
        done += out;
        if (out < in) {
            drop_pipe_bytes(through.read_end);
            break;
        }
    }
    return done;
#else
    (void)input;
    (void)offset;
    (void)output;
    (void)count;
    (void)through;
    return 0;
#endif
}

}  // namespace vidrask::system_io
