// Windows implementation of the interruption handling (see interrupt.h):
// a console control handler, which Windows runs on a thread of its own.
#include "platform/interrupt.h"

#include <atomic>
#include <cstdio>

#include <windows.h>

namespace vidrask {

namespace {

// What a console program killed by Ctrl-C ends with.
constexpr UINT kControlCExit = 0xC000013AU;
// Windows ends the process as soon as the handler of a closing console
// returns, and at the latest after five seconds: the handler waits, so that
// the run can remove its unfinished files and end the process itself.
constexpr DWORD kCloseGraceMilliseconds = 4500;

// The one piece of state the handler touches: set by it, read by the run.
std::atomic<int> g_interruption{0};

BOOL WINAPI record_interruption(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    int none = 0;
    g_interruption.compare_exchange_strong(none, static_cast<int>(event) + 1);
    if (event == CTRL_CLOSE_EVENT) {
        Sleep(kCloseGraceMilliseconds);
    }
    return TRUE;
}

}  // namespace

void install_interrupt_handling() {
    // Only a handler is added: SetConsoleCtrlHandler(NULL, FALSE) would turn
    // Ctrl-C back on in a process that started with it disabled.
    SetConsoleCtrlHandler(record_interruption, TRUE);
}

int interruption() {
    return g_interruption.load();
}

void end_by_interruption(int) {
    std::fflush(stdout);
    ExitProcess(kControlCExit);
}

}  // namespace vidrask
