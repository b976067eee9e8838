// Windows files by name and by descriptor, for file_io_win32.cpp and
// folder_io_win32.cpp (under vidrask::system_io).
//
// Files are opened with the wide API, so a name is any UTF-8 name that
// Windows allows, and wrapped in C runtime descriptors (_open_osfhandle)
// so that the interface keeps its int descriptors; every call goes back to
// the handle (_get_osfhandle). Files are shared for reading, writing and
// deletion, as POSIX files are. Names whose full path is too long for the
// classic limit are opened through the \\?\ prefix.
#pragma once

#include <windows.h>

namespace vidrask::system_io {

// The longest path the wide API takes, in UTF-16 units with the NUL.
inline constexpr int kWidePathCapacity = 32768;
// Room in front of a full path for "\\?\UNC\", the longest prefix.
inline constexpr int kPrefixRoom = 8;

/// A name in the form the wide API takes: `start` points into `text`.
struct WidePath {
    wchar_t text[kPrefixRoom + kWidePathCapacity];
    const wchar_t* start;
};

/// Converts a UTF-8 name. A name whose full path fits the classic limit is
/// passed on as it is, so that the system reads it exactly as it would
/// read it from any other program; a longer one becomes its full path with
/// the long-path prefix. False for a name that is not UTF-8 or too long.
bool to_wide_path(const char* name, WidePath* path);

/// Opens `name` with CreateFileW, shared for everything. Returns the
/// handle, or INVALID_HANDLE_VALUE.
HANDLE open_handle(const char* name, DWORD access, DWORD disposition, DWORD flags);

/// The handle behind a descriptor, or INVALID_HANDLE_VALUE.
HANDLE handle_of(int fd);

/// Wraps an open handle in a C runtime descriptor; closes the handle when
/// that fails. Returns the descriptor, or -1 (also for
/// INVALID_HANDLE_VALUE).
int descriptor_of(HANDLE handle, int flags);

}  // namespace vidrask::system_io
