// How the system spells a path: the characters that end a folder name.
#pragma once

namespace vidrask {

/// True for a character that separates folder names in a path: '/' on
/// every system, and '\' too on Windows.
inline bool is_folder_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

}  // namespace vidrask
