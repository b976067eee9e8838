// Windows implementation of the folder-relative output files (see
// folder_io.h), under vidrask::system_io (see system_io.h). Windows has no
// folder descriptors and no unnamed files: every call uses the whole name.
// A new file is written under its name instead, marked for deletion from
// its creation until it is whole (keep_new_file): the system removes a
// marked file when its last handle closes, also when the process is
// killed. Names and descriptors are handles_win32.h's.
#include "platform/system_io.h"

#include "platform/handles_win32.h"

#include <fcntl.h>
#include <windows.h>

namespace vidrask::system_io {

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

namespace {

/// Marks the file of `handle` for deletion when its last handle closes, or
/// takes the mark off. The handle needs DELETE access.
bool mark_for_deletion(HANDLE handle, bool marked) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

}  // namespace

int create_new_in(int, const char* name) {
    // CREATE_NEW fails on any existing name, a symbolic link included.
    HANDLE handle =
        open_handle(name, GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        return -1;
    }
    // A file system that refuses the mark gets its new files written as
    // they come; keep_new_file then finds nothing to take off.
    mark_for_deletion(handle, true);
    return descriptor_of(handle, _O_WRONLY);
}

bool keep_new_file(int fd) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (mark_for_deletion(handle, false)) {
        return true;
    }
    // The mark could not be taken off: the file is kept only if it never
    // had one.
    FILE_STANDARD_INFO standard{};
    return GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) &&
           !standard.DeletePending;
}

int open_to_rewrite_in(int, const char* name) {
    HANDLE handle = open_handle(name, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    return descriptor_of(handle, _O_WRONLY);
}

void remove_in(int, const char* name) {
    WidePath path;
    if (to_wide_path(name, &path)) {
        DeleteFileW(path.start);
    }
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

}  // namespace vidrask::system_io
