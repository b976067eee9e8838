// Windows implementation of the program's file interface (see file_io.h)
// and of its folder interface (folder_io.h), under vidrask::system_io (see
// system_io.h).
//
// Files are opened with the wide API, so a name is any UTF-8 name that
// Windows allows, and wrapped in C runtime descriptors (_open_osfhandle)
// so that the interface keeps its int descriptors; every call below goes
// back to the handle (_get_osfhandle). Files are shared for reading,
// writing and deletion, as POSIX files are. Names whose full path is too
// long for the classic limit are opened through the \\?\ prefix.
#include "platform/system_io.h"

#include <cstring>
#include <cwchar>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vidrask::system_io {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile call moves at most this much (a DWORD count);
// larger requests are split by the loops below. Same figure as on Linux.
constexpr std::int64_t kMaxTransfer = 0x7ffff000;
// The longest path the wide API takes, in UTF-16 units with the NUL.
constexpr int kWidePathCapacity = 32768;
// Room in front of a full path for "\\?\UNC\", the longest prefix.
constexpr int kPrefixRoom = 8;

/// A name in the form the wide API takes: `start` points into `text`.
struct WidePath {
    wchar_t text[kPrefixRoom + kWidePathCapacity];
    const wchar_t* start;
};

/// Puts "\\?\" (or "\\?\UNC\" for a \\server\share path) in front of the
/// full path that stands at text + kPrefixRoom.
const wchar_t* prefix_long_path(wchar_t* text) {
    wchar_t* full = text + kPrefixRoom;
    bool already_prefixed = std::wcsncmp(full, L"\\\\?\\", 4) == 0;
    if (already_prefixed) {
        return full;
    }
    bool is_unc = full[0] == L'\\' && full[1] == L'\\';
    if (is_unc) {
        // \\server\share\x becomes \\?\UNC\server\share\x: the two
        // leading backslashes give way to the eight prefix characters.
        std::wmemcpy(text + 2, L"\\\\?\\UNC\\", 8);
        return text + 2;
    }
    std::wmemcpy(text + kPrefixRoom - 4, L"\\\\?\\", 4);
    return text + kPrefixRoom - 4;
}

/// Converts a UTF-8 name. A name whose full path fits the classic limit is
/// passed on as it is, so that the system reads it exactly as it would
/// read it from any other program; a longer one becomes its full path with
/// the long-path prefix. False for a name that is not UTF-8 or too long.
bool to_wide_path(const char* name, WidePath* path) {
    wchar_t relative[kWidePathCapacity];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, relative,
                            kWidePathCapacity) == 0) {
        return false;
    }
    wchar_t* full = path->text + kPrefixRoom;
    DWORD full_length = GetFullPathNameW(relative, kWidePathCapacity, full, nullptr);
    if (full_length == 0 || full_length >= static_cast<DWORD>(kWidePathCapacity)) {
        return false;
    }
    if (full_length < MAX_PATH) {
        std::wmemcpy(path->text, relative, std::wcslen(relative) + 1);
        path->start = path->text;
        return true;
    }
    path->start = prefix_long_path(path->text);
    return true;
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

/// Wraps an open handle in a C runtime descriptor; closes the handle when
/// that fails. Returns the descriptor, or -1.
int descriptor_of(HANDLE handle, int flags) {
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
    }
    return fd;
}

HANDLE open_handle(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    WidePath path;
    if (!to_wide_path(name, &path)) {
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path.start, access, kShareAll, nullptr, disposition, flags, nullptr);
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xffffffffu);
    position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return position;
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
    HANDLE handle = open_handle(name, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    return descriptor_of(handle, _O_WRONLY);
}

// The folder interface (folder_io.h). Windows has no folder descriptors and
// no unnamed files: every call uses the whole name, and new files are
// written directly under it.

int open_folder_of(const char*) {
    return kWholeNames;
}

void close_folder(int) {}

bool name_exists_in(int, const char*) {
    return false;  // create_new_in decides: it fails on any existing name
}

int create_unnamed_in(int, bool* unsupported) {
    *unsupported = true;
    return -1;
}

LinkResult link_unnamed(int, int, const char*, bool* by_descriptor) {
    *by_descriptor = false;
    return kLinkFailed;
}

int open_to_rewrite_in(int, const char* name) {
    return create_for_writing(name);
}

int create_new_in(int, const char* name) {
    // CREATE_NEW fails on any existing name, a symbolic link included.
    HANDLE handle = open_handle(name, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    return descriptor_of(handle, _O_WRONLY);
}

void remove_in(int, const char* name) {
    WidePath path;
    if (to_wide_path(name, &path)) {
        DeleteFileW(path.start);
    }
}

void close_file(int fd) {
    _close(fd);  // closes the handle too
}

std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    HANDLE handle = handle_of(fd);
    if (offset < 0 || count < 0 || handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        OVERLAPPED position = at_offset(offset + done);
        DWORD got = 0;
        if (!ReadFile(handle, buffer + done, static_cast<DWORD>(chunk), &got, &position)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                break;
            }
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

}  // namespace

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
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        DWORD put = 0;
        if (!WriteFile(handle, buffer + done, static_cast<DWORD>(chunk), &put, nullptr) ||
            put == 0) {
            break;
        }
        done += put;
    }
    return done;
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

bool is_same_file_in(int fd, int, const char* name, bool* exists) {
    *exists = false;  // create_new_in decides, as for name_exists_in
    // The name first: an output name that does not exist yet, the usual
    // case once per frame, then costs one failed open and nothing else.
    // Opening with no access right reads only the attributes; links are
    // followed, as stat() follows them.
    HANDLE named = open_handle(name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION named_file;
    BY_HANDLE_FILE_INFORMATION open_file;
    HANDLE open = handle_of(fd);
    bool known = GetFileInformationByHandle(named, &named_file) &&
                 open != INVALID_HANDLE_VALUE && GetFileInformationByHandle(open, &open_file);
    CloseHandle(named);
    return known && named_file.dwVolumeSerialNumber == open_file.dwVolumeSerialNumber &&
           named_file.nFileIndexHigh == open_file.nFileIndexHigh &&
           named_file.nFileIndexLow == open_file.nFileIndexLow;
}

void advise_sequential(int) {
    // Windows takes this hint only when a file is opened; its cache
    // notices sequential reads by itself, so there is nothing to do here.
}

}  // namespace vidrask::system_io

// Streams: inputs read once, front to back (file_io.h). Defined here, not
// under system_io, so that they stand beside whichever forwarders are built.
namespace vidrask {

namespace {

// One ReadFile call moves at most this much (a DWORD count).
constexpr std::int64_t kStreamMaxTransfer = 0x7ffff000;

}  // namespace

bool is_stream(int fd) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK;
}

std::int64_t read_next(int fd, std::uint8_t* buffer, std::int64_t count) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t chunk =
            count - done < kStreamMaxTransfer ? count - done : kStreamMaxTransfer;
        DWORD got = 0;
        // A pipe whose writer has closed it ends with ERROR_BROKEN_PIPE: that
        // is its end, as a read of 0 bytes is.
        if (!ReadFile(handle, buffer + done, static_cast<DWORD>(chunk), &got, nullptr)) {
            DWORD error = GetLastError();
            bool at_end = error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
            return at_end || done > 0 ? done : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return done;
}

std::int64_t read_next_scattered(int fd, const ByteSpan* spans, std::int32_t span_count) {
    auto read_span = [fd](const ByteSpan& span, std::int64_t) {
        return read_next(fd, span.data, span.size);
    };
    return system_io::read_each_span(spans, span_count, read_span);
}

}  // namespace vidrask
