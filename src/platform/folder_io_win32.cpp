// Windows implementation of the folder-relative output files (see
// folder_io.h), under vidrask::system_io (see system_io.h). Windows has no
// folder descriptors and no unnamed files: every call uses the whole name.
// A new file is written under a hidden name of its own in the same folder
// instead, opened to be deleted when its last handle closes (also when the
// process is killed), and gets its name by a second link once it is whole
// (keep_new_file): closing it then removes only the hidden name. So the
// name holds either nothing or the whole file, at every moment. Names and
// descriptors are handles_win32.h's.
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

}  // namespace

int create_new_in(int, const char* name) {
    // A name that exists is rewritten in place instead, as on any system.
    if (name_is_taken(name)) {
        return -1;
    }
    // Deleted on close from the very call that creates it: no moment
    // leaves the hidden file behind.
    HANDLE handle = open_handle(hidden_name_for(name).c_str(), GENERIC_WRITE | DELETE, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                                    FILE_FLAG_DELETE_ON_CLOSE);
    return descriptor_of(handle, _O_WRONLY);
}

LinkResult keep_new_file(int fd, int, const char* name) {
    HANDLE handle = handle_of(fd);
    WidePath path;
    std::wstring hidden(kWidePathCapacity, L'\0');
    if (handle == INVALID_HANDLE_VALUE || !to_wide_path(name, &path)) {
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
