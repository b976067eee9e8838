// Windows implementation of the folder-relative output files (see
// folder_io.h), under vidrask::system_io (see system_io.h). Windows has no
// folder descriptors and no unnamed files: every call uses the whole name.
// A new file is written under a hidden name of its own in the same folder
// instead, opened to be deleted when its last handle closes (also when the
// process is killed), and gets its name by a second link once it is whole
// (keep_new_file): closing it then removes only the hidden name. So the
// name holds either nothing or the whole file, at every moment. A drive
// without hard links (exFAT) refuses that link; there a new file is
// made under its own name and marked for deletion at once (the same mark
// that a handle's last close acts on), and unmarked once it is whole: the
// name then holds the whole file, or a file that goes when the process
// ends, but for a kill between the call that makes it and the one that
// marks it, which leaves it empty. Names and descriptors are handles_win32.h's.
#include "platform/system_io.h"

#include "platform/handles_win32.h"

#include <atomic>
#include <cstdio>
#include <string>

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

/// Counts the hidden names of the process, so that no two clash.
std::atomic<unsigned> hidden_names_made{0};

/// The name of a new file being written for `name`: in the same folder, a
/// dot name of this process that no other file has.
std::string hidden_name_for(const char* name) {
    const char* last_part = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') {
            last_part = c + 1;
        }
    }
    char part[64];
    std::snprintf(part, sizeof part, ".vidrask-%lu-%u.part",
                  static_cast<unsigned long>(GetCurrentProcessId()), hidden_names_made++);
    return std::string(name, last_part) + part;
}

/// True when something stands under the name, links not followed.
bool name_is_taken(const char* name) {
    WidePath path;
    return to_wide_path(name, &path) && GetFileAttributesW(path.start) != INVALID_FILE_ATTRIBUTES;
}

/// What a refused link means for the frame.
LinkResult link_failure(DWORD error) {
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return kNameTaken;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return kLinkNoSpace;
        default:
            return kLinkFailed;
    }
}

/// A new file under a hidden name for `name`, deleted on close from the
/// very call that creates it: no moment leaves the hidden file behind.
HANDLE create_hidden(const char* name) {
    // A name that exists is rewritten in place instead, as on any system.
    if (name_is_taken(name)) {
        return INVALID_HANDLE_VALUE;
    }
    return open_handle(hidden_name_for(name).c_str(), GENERIC_WRITE | DELETE, CREATE_NEW,
                       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                           FILE_FLAG_DELETE_ON_CLOSE);
}

/// Sets or clears the mark that deletes a file when its last handle
/// closes (the handle needs DELETE access).
bool mark_for_deletion(HANDLE handle, bool marked) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = marked ? TRUE : FALSE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

/// A new file under `name` itself, marked for deletion. One that cannot
/// be marked is removed again: by name while it is still open, so that the
/// name is this file's.
HANDLE create_marked(const char* name) {
    HANDLE handle = open_handle(name, GENERIC_WRITE | DELETE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE || mark_for_deletion(handle, true)) {
        return handle;
    }
    WidePath path;
    if (to_wide_path(name, &path)) {
        DeleteFileW(path.start);
    }
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
}

/// Gives a whole hidden file its name.
LinkResult link_hidden(HANDLE handle, const char* name) {
    WidePath path;
    std::wstring hidden(kWidePathCapacity, L'\0');
    if (!to_wide_path(name, &path)) {
        return kLinkFailed;
    }
    DWORD length = GetFinalPathNameByHandleW(handle, hidden.data(), kWidePathCapacity,
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= kWidePathCapacity) {
        return kLinkFailed;
    }
    // The attributes belong to the file, not to one of its names: the file
    // shows as any other under its own name.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    // A link never replaces a name that was made meanwhile.
    if (CreateHardLinkW(path.start, hidden.c_str(), nullptr)) {
        return kLinked;
    }
    return link_failure(GetLastError());
}

}  // namespace

int create_new_in(int, const char* name, NewFileWay way) {
    HANDLE handle = way == kNewMarked ? create_marked(name) : create_hidden(name);
    return descriptor_of(handle, _O_WRONLY);
}

LinkResult keep_new_file(int fd, int, const char* name, NewFileWay way) {
    HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return kLinkFailed;
    }
    if (way == kNewMarked) {
        return mark_for_deletion(handle, false) ? kLinked : kLinkFailed;
    }
    return link_hidden(handle, name);
}

void discard_new_file(int fd, int, const char*) {
    // Either way the file goes as it is closed, and nothing else does: a
    // file that another program made under its name meanwhile stays.
    close_file(fd);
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
