// console_ctrl_run [--new-group] [--feed FILE BYTES] OUTPUT WATCHED PROGRAM [ARGUMENT...]
//
// Starts PROGRAM in the current folder with a console of its own (standard
// input NUL, standard output and error into the file OUTPUT), waits until
// the file WATCHED appears, then sends Ctrl-C to PROGRAM's console, waits
// for PROGRAM to end and prints "exit code 0x........" and the time from
// the event to the end. Status 0 when the event went out while PROGRAM was
// still running and PROGRAM ended; 1, with the reason on standard error,
// otherwise.
//
// With --feed, PROGRAM's standard input is a pipe instead, into which this
// program writes the first BYTES bytes of FILE and then stalls, the pipe
// left open until PROGRAM has ended; the event goes out kSettleMilliseconds
// after WATCHED appears, when PROGRAM has long been waiting for more.
//
// PROGRAM gets its own console so that the event reaches it whatever this
// program's console is (under a test runner usually none). The event is
// Ctrl-C to every process of that console, i.e. PROGRAM and this program
// itself, which keeps running through its handler: Ctrl-Break aimed at a
// process group is what Windows offers too, but Wine's console delivers
// only Ctrl-C, and a process group of its own would make PROGRAM ignore
// that.
//
// With --new-group, PROGRAM starts in a process group of its own
// (CREATE_NEW_PROCESS_GROUP), which starts with Ctrl-C disabled, and the
// Ctrl-C is aimed at that group: under Wine it reaches PROGRAM there, and
// PROGRAM's handlers run only if PROGRAM turned Ctrl-C back on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "command_line_win32.h"

namespace {

constexpr DWORD kAppearTimeoutMilliseconds = 60000;
constexpr DWORD kEndTimeoutMilliseconds = 60000;
constexpr DWORD kSettleMilliseconds = 500;
constexpr DWORD kFeedPieceBytes = 64 * 1024;

int fail(const char* what) {
    std::fprintf(stderr, "console_ctrl_run: %s (error %lu)\n", what, GetLastError());
    return 1;
}

BOOL WINAPI keep_running(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

using vidrask_test::command_line;
using vidrask_test::widen;

/// What the feeding thread writes: the first `bytes` bytes of `file` into
/// `pipe`, which it leaves open.
struct Feed {
    HANDLE file;
    HANDLE pipe;
    unsigned long long bytes;
};

DWORD WINAPI feed_pipe(void* context) {
    Feed* feed = static_cast<Feed*>(context);
    static char piece[kFeedPieceBytes];
    unsigned long long left = feed->bytes;
    while (left > 0) {
        DWORD wanted = left < kFeedPieceBytes ? static_cast<DWORD>(left) : kFeedPieceBytes;
        DWORD got = 0;
        DWORD put = 0;
        if (!ReadFile(feed->file, piece, wanted, &got, nullptr) || got == 0 ||
            !WriteFile(feed->pipe, piece, got, &put, nullptr) || put != got) {
            return 1;
        }
        left -= got;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool new_group = argc > 1 && std::strcmp(argv[1], "--new-group") == 0;
    if (new_group) {
        --argc;
        ++argv;
    }
    const char* feed_file = nullptr;
    unsigned long long feed_bytes = 0;
    if (argc > 3 && std::strcmp(argv[1], "--feed") == 0) {
        feed_file = argv[2];
        feed_bytes = std::strtoull(argv[3], nullptr, 10);
        argc -= 3;
        argv += 3;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: console_ctrl_run [--new-group] [--feed FILE BYTES] OUTPUT"
                             " WATCHED PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::wstring watched = widen(argv[2]);
    std::wstring line = command_line(argc - 3, argv + 3);

    SECURITY_ATTRIBUTES inherited{};
    inherited.nLength = sizeof inherited;
    inherited.bInheritHandle = TRUE;
    HANDLE output = CreateFileW(widen(argv[1]).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE input = INVALID_HANDLE_VALUE;
    Feed feed{INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, feed_bytes};
    if (feed_file == nullptr) {
        input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    } else {
        // Only the reading end is inherited: the pipe stays open as long as
        // this program holds its writing end.
        feed.file = CreateFileW(widen(feed_file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (feed.file == INVALID_HANDLE_VALUE || !CreatePipe(&input, &feed.pipe, &inherited, 0) ||
            !SetHandleInformation(feed.pipe, HANDLE_FLAG_INHERIT, 0)) {
            return fail("cannot open the file to feed or make the pipe");
        }
    }
    if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
        return fail("cannot open the output file or NUL");
    }

    // Ctrl-C handling as such is inherited: PROGRAM must not start with it
    // switched off because this process was.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(keep_running, TRUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    DWORD flags = CREATE_NEW_CONSOLE | (new_group ? CREATE_NEW_PROCESS_GROUP : 0);
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &process)) {
        return fail("cannot start the program");
    }
    CloseHandle(process.hThread);
    CloseHandle(output);
    CloseHandle(input);
    HANDLE feeder = nullptr;
    if (feed_file != nullptr) {
        feeder = CreateThread(nullptr, 0, feed_pipe, &feed, 0, nullptr);
        if (feeder == nullptr) {
            TerminateProcess(process.hProcess, 1);
            return fail("cannot start the feeding thread");
        }
    }

    ULONGLONG start = GetTickCount64();
    while (GetFileAttributesW(watched.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            std::fprintf(stderr, "console_ctrl_run: the program ended before %s appeared\n",
                         argv[2]);
            return 1;
        }
        if (GetTickCount64() - start > kAppearTimeoutMilliseconds) {
            TerminateProcess(process.hProcess, 1);
            std::fprintf(stderr, "console_ctrl_run: %s did not appear\n", argv[2]);
            return 1;
        }
        Sleep(1);
    }

    if (feeder != nullptr) {
        DWORD fed = 1;
        if (WaitForSingleObject(feeder, kSettleMilliseconds) != WAIT_OBJECT_0 ||
            !GetExitCodeThread(feeder, &fed) || fed != 0) {
            TerminateProcess(process.hProcess, 1);
            std::fprintf(stderr, "console_ctrl_run: the pipe did not take all %llu bytes\n",
                         feed_bytes);
            return 1;
        }
        Sleep(kSettleMilliseconds);
    }
    // An event that comes after the run's end tests nothing.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
        std::fprintf(stderr, "console_ctrl_run: the program ended before Ctrl-C went out\n");
        return 1;
    }
    FreeConsole();
    if (!AttachConsole(process.dwProcessId)) {
        TerminateProcess(process.hProcess, 1);
        return fail("cannot attach to the program's console");
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, new_group ? process.dwProcessId : 0)) {
        TerminateProcess(process.hProcess, 1);
        return fail("cannot send Ctrl-C");
    }
    ULONGLONG sent = GetTickCount64();
    if (WaitForSingleObject(process.hProcess, kEndTimeoutMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        std::fprintf(stderr, "console_ctrl_run: the program did not end after Ctrl-C\n");
        return 1;
    }
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.hProcess, &exit_code)) {
        return fail("cannot read the exit code");
    }
    std::printf("exit code 0x%08lX\n", exit_code);
    std::printf("ended %llu ms after the event\n",
                static_cast<unsigned long long>(GetTickCount64() - sent));
    return 0;
}
