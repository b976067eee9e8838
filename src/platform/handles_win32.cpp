// Windows files by name and by descriptor (see handles_win32.h).
#include "platform/handles_win32.h"

#include <cwchar>

#include <fcntl.h>
#include <io.h>

namespace vidrask::system_io {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

}  // namespace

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

HANDLE open_handle(const char* name, DWORD access, DWORD disposition, DWORD flags) {
    WidePath path;
    if (!to_wide_path(name, &path)) {
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(path.start, access, kShareAll, nullptr, disposition, flags, nullptr);
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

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

}  // namespace vidrask::system_io
