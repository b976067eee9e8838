// Windows implementation of the program's console (see console.h).
#include "platform/console.h"

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

namespace vidrask {

namespace {

std::string to_utf8(const wchar_t* word) {
    int size = WideCharToMultiByte(CP_UTF8, 0, word, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::string();
    }
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, word, -1, &text[0], size, nullptr, nullptr);
    text.resize(static_cast<size_t>(size - 1));  // the NUL stays the string's own
    return text;
}

/// Runs `body` with a console's output code page set to UTF-8, since the
/// program prints names as UTF-8, and gives the console its own setting
/// back afterwards. Pipes and files receive the bytes unchanged either way.
int run_in_utf8_console(int argc, char** argv, int (*body)(int, char**)) {
    DWORD mode = 0;
    UINT before = GetConsoleOutputCP();
    bool switched = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) &&
                    before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8);
    int result = body(argc, argv);
    std::fflush(stdout);
    if (switched) {
        SetConsoleOutputCP(before);
    }
    return result;
}

}  // namespace

int run_with_utf8_arguments(int argc, char** argv, int (*body)(int, char**)) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return run_in_utf8_console(argc, argv, body);
    }
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) {
        words.push_back(to_utf8(wide[i]));
    }
    LocalFree(wide);
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(&word[0]);
    }
    pointers.push_back(nullptr);
    return run_in_utf8_console(count, pointers.data(), body);
}

bool errors_on_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void write_to_errors(const char* text, std::size_t length) {
    HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    while (length > 0) {
        DWORD put = 0;
        DWORD piece = length < 65536 ? static_cast<DWORD>(length) : 65536;
        if (!WriteFile(errors, text, piece, &put, nullptr) || put == 0) {
            return;
        }
        text += put;
        length -= put;
    }
}

std::int64_t clock_milliseconds() {
    return static_cast<std::int64_t>(GetTickCount64());
}

void set_up_standard_output() {
    // The C runtime treats _IOLBF as full buffering, so a progress line
    // would wait for the end of the run; unbuffered, each line is written
    // when it is printed. Text mode turns each "\n" into CR LF.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    _setmode(_fileno(stdout), _O_TEXT);
}

}  // namespace vidrask
