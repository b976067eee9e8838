// The command line of a program that the Windows test launchers
// (console_ctrl_run.cpp, console_screen_run.cpp) start from their own
// arguments.
#pragma once

#include <string>

#include <windows.h>

namespace vidrask_test {

inline std::wstring widen(const char* text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1) {
        MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    }
    return wide;
}

/// The words, each quoted. They are the tests' own: names without quotes
/// or backslashes at the end, so that quoting each is enough.
inline std::wstring command_line(int argc, char** argv) {
    std::wstring line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) {
            line += L' ';
        }
        line += L'"';
        line += widen(argv[i]);
        line += L'"';
    }
    return line;
}

}  // namespace vidrask_test
