// console_screen_run ERRORS_TO FILE FIRST_BYTES PIECE_BYTES PAUSE_MS OUTPUT ERRORS PROGRAM [ARGUMENT...]
//
// Starts PROGRAM in the current folder with standard input a pipe, into
// which this program writes FILE slowly: its first FIRST_BYTES bytes, then
// PIECE_BYTES at a time with a pause of PAUSE_MS milliseconds before each,
// and at its end closes the pipe. Standard output goes into the file
// OUTPUT. Standard error, by ERRORS_TO:
//   file     into the file ERRORS;
//   pipe     into a pipe, whose bytes this program copies into the file ERRORS;
//   console  onto a console of this program's own, which PROGRAM shares:
//            this program starts itself once more (ERRORS_TO prefixed "own-")
//            with a new console that has no window, which is what Wine
//            offers without a display (a console with a window has no
//            screen buffer there), and that copy starts PROGRAM. While
//            PROGRAM runs, the row of the console's cursor is read
//            back every millisecond or so, and each text it shows that
//            differs from the one before is written into ERRORS as a line
//            "seen: TEXT" (blanks at its end left off, an empty TEXT for a
//            blank row); after PROGRAM has ended, a line "screen: TEXT" for
//            each row of the console's screen that is not blank.
//   console+output  the same, with standard output on that console too
//            (OUTPUT is left empty then).
// Then it prints "exit code N" with PROGRAM's exit code. Status 0 when
// PROGRAM ran and ended; 1, with the reason on standard error, otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line_win32.h"

namespace {

constexpr DWORD kEndTimeoutMilliseconds = 120000;
constexpr DWORD kPollMilliseconds = 1;
constexpr SHORT kScreenRowsRead = 100;
constexpr DWORD kCopyPieceBytes = 64 * 1024;

int fail(const char* what) {
    std::fprintf(stderr, "console_screen_run: %s (error %lu)\n", what, GetLastError());
    return 1;
}

using vidrask_test::command_line;
using vidrask_test::widen;

/// What the feeding thread writes: `file` into `pipe`, slowly, then it
/// closes `pipe`.
struct Feed {
    HANDLE file;
    HANDLE pipe;
    DWORD first_bytes;
    DWORD piece_bytes;
    DWORD pause_milliseconds;
};

DWORD WINAPI feed_pipe(void* context) {
    Feed* feed = static_cast<Feed*>(context);
    std::vector<char> piece(feed->first_bytes > feed->piece_bytes ? feed->first_bytes
                                                                  : feed->piece_bytes);
    DWORD wanted = feed->first_bytes;
    DWORD status = 0;
    for (;;) {
        DWORD got = 0;
        DWORD put = 0;
        if (!ReadFile(feed->file, piece.data(), wanted, &got, nullptr)) {
            status = 1;
            break;
        }
        if (got == 0) {
            break;
        }
        // A program that stops reading early closes its end: the rest of
        // the file is not wanted then.
        if (!WriteFile(feed->pipe, piece.data(), got, &put, nullptr) || put != got) {
            break;
        }
        Sleep(feed->pause_milliseconds);
        wanted = feed->piece_bytes;
    }
    CloseHandle(feed->pipe);
    return status;
}

/// What the copying thread does: every byte of `pipe` into `file`.
struct Copy {
    HANDLE pipe;
    HANDLE file;
};

DWORD WINAPI copy_pipe(void* context) {
    Copy* copy = static_cast<Copy*>(context);
    static char piece[kCopyPieceBytes];
    DWORD got = 0;
    while (ReadFile(copy->pipe, piece, sizeof piece, &got, nullptr) && got > 0) {
        DWORD put = 0;
        if (!WriteFile(copy->file, piece, got, &put, nullptr) || put != got) {
            return 1;
        }
    }
    return 0;
}

/// Runs this program once more with a console of its own that has no
/// window, ERRORS_TO prefixed "own-" and the other words unchanged, its
/// standard handles this program's; returns its exit code, or 1.
int run_with_own_console(int argc, char** argv) {
    wchar_t self[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        return fail("cannot find this program's file");
    }
    std::vector<char*> words(argv, argv + argc);
    std::string own = std::string("own-") + argv[1];
    words[1] = &own[0];
    std::wstring line = L"\"" + std::wstring(self) + L"\" " +
                        command_line(argc - 1, words.data() + 1);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        return fail("cannot start this program with a console of its own");
    }
    CloseHandle(process.hThread);
    DWORD exit_code = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &exit_code);
    return static_cast<int>(exit_code);
}

/// Row `row` of the console's screen, blanks at its end left off.
std::string screen_row(HANDLE console, SHORT row, SHORT width) {
    std::string text(static_cast<std::size_t>(width), ' ');
    DWORD read = 0;
    COORD at{0, row};
    if (!ReadConsoleOutputCharacterA(console, &text[0], static_cast<DWORD>(width), at, &read)) {
        return "(unreadable)";
    }
    text.resize(read);
    std::size_t end = text.find_last_not_of(' ');
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

/// Writes "seen: TEXT" into `log` whenever the cursor's row shows a new
/// text, until `process` ends.
void watch_screen(HANDLE console, HANDLE process, std::FILE* log) {
    std::string last = "(nothing yet)";
    ULONGLONG start = GetTickCount64();
    for (;;) {
        bool ended = WaitForSingleObject(process, kPollMilliseconds) == WAIT_OBJECT_0;
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(console, &info)) {
            std::string text = screen_row(console, info.dwCursorPosition.Y, info.dwSize.X);
            if (text != last) {
                std::fprintf(log, "seen: %s\n", text.c_str());
                last = text;
            }
        }
        if (ended || GetTickCount64() - start > kEndTimeoutMilliseconds) {
            return;
        }
    }
}

/// Writes "screen: TEXT" into `log` for each row that is not blank.
void log_screen(HANDLE console, std::FILE* log) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info)) {
        std::fprintf(log, "screen: (unreadable)\n");
        return;
    }
    SHORT rows = info.dwSize.Y < kScreenRowsRead ? info.dwSize.Y : kScreenRowsRead;
    for (SHORT row = 0; row < rows; ++row) {
        std::string text = screen_row(console, row, info.dwSize.X);
        if (!text.empty()) {
            std::fprintf(log, "screen: %s\n", text.c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 9) {
        std::fprintf(stderr, "usage: console_screen_run file|pipe|console|console+output FILE"
                             " FIRST_BYTES PIECE_BYTES PAUSE_MS OUTPUT ERRORS PROGRAM"
                             " [ARGUMENT...]\n");
        return 2;
    }
    std::string errors_to = argv[1];
    if (errors_to == "console" || errors_to == "console+output") {
        return run_with_own_console(argc, argv);
    }
    Feed feed{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE,
              static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)),
              static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)),
              static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10))};
    std::wstring line = command_line(argc - 8, argv + 8);

    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    HANDLE output = CreateFileW(widen(argv[6]).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = INVALID_HANDLE_VALUE;
    // Only the reading end is inherited, so the pipe ends when the feeding
    // thread closes its writing end.
    feed.file = CreateFileW(widen(argv[2]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE || feed.file == INVALID_HANDLE_VALUE ||
        !CreatePipe(&input, &feed.pipe, &inherited, 0) ||
        !SetHandleInformation(feed.pipe, HANDLE_FLAG_INHERIT, 0)) {
        return fail("cannot open the files or make the input pipe");
    }

    HANDLE errors = INVALID_HANDLE_VALUE;
    Copy copy{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    std::FILE* log = nullptr;
    if (errors_to == "file") {
        errors = CreateFileW(widen(argv[7]).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else if (errors_to == "pipe") {
        copy.file = CreateFileW(widen(argv[7]).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (copy.file == INVALID_HANDLE_VALUE || !CreatePipe(&copy.pipe, &errors, &inherited, 0) ||
            !SetHandleInformation(copy.pipe, HANDLE_FLAG_INHERIT, 0)) {
            return fail("cannot make the pipe of standard error");
        }
    } else if (errors_to == "own-console" || errors_to == "own-console+output") {
        // The console this copy was started with, which PROGRAM inherits.
        errors = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                             nullptr);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (errors == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(errors, &info)) {
            return fail("the console's screen cannot be read");
        }
        log = _wfopen(widen(argv[7]).c_str(), L"wb");
        if (log == nullptr) {
            return fail("cannot open the file of the screen's texts");
        }
    } else {
        std::fprintf(stderr, "console_screen_run: standard error to file, pipe, console or"
                             " console+output\n");
        return 2;
    }
    if (errors == INVALID_HANDLE_VALUE) {
        return fail("cannot open standard error");
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    if (errors_to == "own-console+output") {
        startup.hStdOutput = errors;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return fail("cannot start the program");
    }
    CloseHandle(process.hThread);
    CloseHandle(output);
    CloseHandle(input);
    if (log == nullptr) {
        // The copying thread sees the pipe's end once PROGRAM has ended.
        CloseHandle(errors);
    }
    HANDLE feeder = CreateThread(nullptr, 0, feed_pipe, &feed, 0, nullptr);
    HANDLE copier = copy.pipe != INVALID_HANDLE_VALUE
                        ? CreateThread(nullptr, 0, copy_pipe, &copy, 0, nullptr)
                        : nullptr;
    if (feeder == nullptr || (copy.pipe != INVALID_HANDLE_VALUE && copier == nullptr)) {
        TerminateProcess(process.hProcess, 1);
        return fail("cannot start a thread");
    }

    if (log != nullptr) {
        watch_screen(errors, process.hProcess, log);
    }
    if (WaitForSingleObject(process.hProcess, kEndTimeoutMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        std::fprintf(stderr, "console_screen_run: the program did not end\n");
        return 1;
    }
    if (log != nullptr) {
        log_screen(errors, log);
        std::fclose(log);
    }
    DWORD copied = 0;
    if (copier != nullptr &&
        (WaitForSingleObject(copier, kEndTimeoutMilliseconds) != WAIT_OBJECT_0 ||
         !GetExitCodeThread(copier, &copied) || copied != 0)) {
        return fail("cannot copy standard error");
    }
    WaitForSingleObject(feeder, kEndTimeoutMilliseconds);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.hProcess, &exit_code)) {
        return fail("cannot read the exit code");
    }
    std::printf("exit code %lu\n", exit_code);
    return 0;
}
