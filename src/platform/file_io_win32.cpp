// Windows implementation of the program's file interface (see file_io.h),
// under vidrask::system_io (see system_io.h): disk files read at an offset,
// and streams (pipes, the console) read once, front to back. Names and
// descriptors are handles_win32.h's.
#include "platform/system_io.h"

#include "platform/handles_win32.h"
#include "platform/interrupt.h"
#include "platform/interrupt_win32.h"
#include "platform/stall_look.h"
#include "platform/transfer.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vidrask::system_io {

namespace {

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return position;
}

/// Reads the spans one after another, `read_span(span, done)` reading one
/// span behind the `done` bytes read so far. Stops at the first span that
/// comes short. Returns the bytes read, or -1 when the first read fails.
template <typename ReadSpan>
std::int64_t read_each_span(const ByteSpan* spans, std::int32_t span_count, ReadSpan read_span) {
    std::int64_t done = 0;
    for (std::int32_t s = 0; s < span_count; ++s) {
        std::int64_t got = read_span(spans[s], done);
        if (got < 0) {
            return done > 0 ? done : -1;
        }
        done += got;
        if (got < spans[s].size) {
            break;
        }
    }
    return done;
}

/// Reads the next `count` bytes of a stream into `buffer`, going on after
/// short reads (normal on a pipe) until all have come, the stream has
/// ended, a read failed or an interruption of the run ended a read that
/// waited (interrupt_win32.h). Returns the bytes read, or -1 when the first
/// read already fails.
std::int64_t read_stream(int fd, std::uint8_t* buffer, std::int64_t count) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // A read cancelled by an interruption fails (ERROR_OPERATION_ABORTED),
    // as one that the interruption keeps from beginning does. One cancelled
    // for its wait has taken nothing: the thread's StallLook says whether
    // it is made again.
    auto read_piece = [handle, buffer](std::int64_t done, std::int64_t size) -> std::int64_t {
        for (;;) {
            if (!begin_interruptible_read(stall_watched())) {
                return -1;
            }
            DWORD got = 0;
            BOOL read = ReadFile(handle, buffer + done, static_cast<DWORD>(size), &got, nullptr);
            DWORD error = read ? ERROR_SUCCESS : GetLastError();
            bool cut_for_its_wait = end_interruptible_read();
            if (read) {
                return got;
            }
            if (error == ERROR_OPERATION_ABORTED && cut_for_its_wait && interruption() == 0) {
                if (stall_goes_on()) {
                    continue;
                }
                return -1;
            }
            // A pipe whose writer has closed it ends with ERROR_BROKEN_PIPE:
            // that is its end, as a read of 0 bytes is.
            return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
        }
    };
    return move_in_pieces(count, read_piece);
}

}  // namespace

int open_for_reading(const char* name) {
    // "/dev/stdin" names standard input on Linux and macOS; here it is the
    // standard input handle, so that the same command reads a pipe. A copy
    // of the handle is wrapped, so that closing the descriptor leaves the
    // process's own handle open; its bytes are read as they are (binary).
    if (std::strcmp(name, "/dev/stdin") == 0) {
        HANDLE copy = INVALID_HANDLE_VALUE;
        HANDLE process = GetCurrentProcess();
        if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            return -1;
        }
        return descriptor_of(copy, _O_RDONLY);
    }
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened, as open() does on
    // POSIX; reading it then fails, so a folder given as input is reported
    // as unreadable on both systems.
    HANDLE handle = open_handle(name, GENERIC_READ, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS);
    return descriptor_of(handle, _O_RDONLY);
}

int create_for_writing(const char* name) {
    return open_to_rewrite_in(kWholeNames, name);
}

void close_file(int fd) {
    _close(fd);  // closes the handle too
}

std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    HANDLE handle = handle_of(fd);
    if (offset < 0 || count < 0 || handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    auto read_piece = [handle, offset, buffer](std::int64_t done,
                                               std::int64_t size) -> std::int64_t {
        OVERLAPPED position = at_offset(offset + done);
        DWORD got = 0;
        if (ReadFile(handle, buffer + done, static_cast<DWORD>(size), &got, &position)) {
            return got;
        }
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    };
    return move_in_pieces(count, read_piece);
}

std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans,
                               std::int32_t span_count) {
    if (offset < 0 || span_count < 0) {
        return -1;
    }
    for (std::int32_t s = 0; s < span_count; ++s) {
        if (spans[s].size < 0) {
            return -1;
        }
    }
    // Windows has no gathered positioned read for buffered files: one read
    // per span, each at the offset where the one before ended.
    auto read_span = [fd, offset](const ByteSpan& span, std::int64_t done) {
        return read_at(fd, offset + done, span.data, span.size);
    };
    return read_each_span(spans, span_count, read_span);
}

std::int64_t write_all(int fd, const std::uint8_t* buffer, std::int64_t count) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // A failed write ends the loop as one that stores nothing does: the
    // count written so far is the answer.
    auto write_piece = [handle, buffer](std::int64_t done, std::int64_t size) -> std::int64_t {
        DWORD put = 0;
        if (!WriteFile(handle, buffer + done, static_cast<DWORD>(size), &put, nullptr)) {
            return 0;
        }
        return put;
    };
    return move_in_pieces(count, write_piece);
}

void reserve_space(int, std::int64_t) {
    // Nothing is reserved on Windows.
}

std::int64_t file_end_offset(int fd) {
    HANDLE handle = handle_of(fd);
    LARGE_INTEGER size;
    // Only a disk file has an end; a pipe or a console has none, as lseek()
    // fails on them on POSIX.
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileSizeEx(handle, &size)) {
        return -1;
    }
    return static_cast<std::int64_t>(size.QuadPart);
}

void advise_sequential(int) {
    // Windows takes this hint only when a file is opened; its cache
    // notices sequential reads by itself, so there is nothing to do here.
}

bool is_stream(int fd) {
    HANDLE handle = handle_of(fd);
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK;
}

std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count) {
    auto read_span = [fd](const ByteSpan& span, std::int64_t) {
        return read_stream(fd, span.data, span.size);
    };
    return read_each_span(spans, span_count, read_span);
}

std::int64_t read_ready(int fd, std::uint8_t* buffer, std::int64_t count) {
    HANDLE handle = handle_of(fd);
    DWORD available = 0;
    if (count <= 0 || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE ||
        !PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
        return 0;  // nothing now, or an end that the next read gives
    }
    DWORD wanted = static_cast<DWORD>(std::min<std::int64_t>(count, available));
    DWORD got = 0;
    return ReadFile(handle, buffer, wanted, &got, nullptr) ? static_cast<std::int64_t>(got) : -1;
}

void set_stall_look(StallLook look, void* context) {
    stall_watch = StallWatch{look, context};
}

bool open_own_pipe(std::int64_t, OwnPipe*) {
    return false;  // Windows has no moves between pipes: streams are read
}

std::int64_t move_into_pipe(int, int, std::int64_t) {
    return -1;
}

std::int64_t read_own_pipe(int, const ByteSpan*, std::int32_t) {
    return -1;
}

std::int64_t copy_through_pipe(int, std::int64_t, int, std::int64_t, const OwnPipe&) {
    return 0;  // no own pipes: the caller reads and writes
}

}  // namespace vidrask::system_io
