// Windows implementation of the interruption handling (see interrupt.h and
// interrupt_win32.h): a console control handler, which Windows runs on a
// thread of its own.
//
// A read of a pipe (standard input, a named pipe) is a synchronous
// ReadFile that waits until bytes come; no handle of such a pipe can be
// waited on together with an event. So the reading thread marks itself
// while it reads, and the handler, once it has recorded the interruption,
// cancels the marked thread's read (CancelSynchronousIo). The mark is set
// only under a lock that also sees the flag: a read that would begin
// after the interruption does not begin, and one that began before it is
// cancelled, however close the two come. A read that a StallLook watches
// is cancelled the same way by a timer of the system's thread pool, each
// kStallLookMilliseconds, once it has waited that long: a cancel that
// comes before the read has begun is made again at the next tick.
#include "platform/interrupt.h"

#include "platform/interrupt_win32.h"

#include "platform/file_io.h"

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

// How long the handler waits before it cancels again a read that was
// marked but had not begun when it cancelled it first.
constexpr DWORD kCancelRetryMilliseconds = 1;

// The flag: set by the handler, read by any thread.
std::atomic<int> g_interruption{0};

// The thread that reads a stream now, or null: set and cleared by that
// thread, read by the handler, both only under g_read_lock; with it, under
// the same lock, whether a StallLook watches the read, when it began (the
// system's tick count), and whether the timer has cancelled it for its
// wait.
SRWLOCK g_read_lock = SRWLOCK_INIT;
HANDLE g_reading_thread = nullptr;
bool g_read_watched = false;
ULONGLONG g_read_began = 0;
bool g_read_cut = false;

// The timer that cancels watched reads that wait: made by the first
// watched read's thread under g_read_lock, then never changed.
HANDLE g_stall_timer = nullptr;

/// A handle of the calling thread that another thread can use, made on
/// the thread's first read of a stream and closed when the thread ends. A
/// thread never ends while marked, so the handler never holds a closed one.
struct OwnThread {
    HANDLE handle = nullptr;
    OwnThread() {
        HANDLE process = GetCurrentProcess();
        if (!DuplicateHandle(process, GetCurrentThread(), process, &handle, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            handle = nullptr;
        }
    }
    ~OwnThread() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
};

/// Cancels the read of the marked thread until no thread is marked: a
/// read that is marked but has not yet begun is cancelled once it has.
void cancel_marked_read() {
    for (;;) {
        AcquireSRWLockExclusive(&g_read_lock);
        HANDLE reading = g_reading_thread;
        if (reading != nullptr) {
            CancelSynchronousIo(reading);
        }
        ReleaseSRWLockExclusive(&g_read_lock);
        if (reading == nullptr) {
            return;
        }
        Sleep(kCancelRetryMilliseconds);
    }
}

/// The stall timer's tick: cancels the marked read if a StallLook watches
/// it and it has waited long enough.
VOID CALLBACK cut_waiting_read(PVOID, BOOLEAN) {
    AcquireSRWLockExclusive(&g_read_lock);
    if (g_reading_thread != nullptr && g_read_watched &&
        GetTickCount64() - g_read_began >= static_cast<ULONGLONG>(kStallLookMilliseconds)) {
        g_read_cut = true;
        CancelSynchronousIo(g_reading_thread);
    }
    ReleaseSRWLockExclusive(&g_read_lock);
}

/// Starts the stall timer, once. Without it, a watched read waits as any
/// other does.
void start_stall_timer() {
    if (g_stall_timer == nullptr &&
        !CreateTimerQueueTimer(&g_stall_timer, nullptr, cut_waiting_read, nullptr,
                               kStallLookMilliseconds, kStallLookMilliseconds,
                               WT_EXECUTEDEFAULT)) {
        g_stall_timer = nullptr;
    }
}

BOOL WINAPI record_interruption(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    int none = 0;
    g_interruption.compare_exchange_strong(none, static_cast<int>(event) + 1);
    cancel_marked_read();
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

bool begin_interruptible_read(bool watched) {
    thread_local OwnThread own;
    AcquireSRWLockExclusive(&g_read_lock);
    bool may_begin = g_interruption.load() == 0;
    if (may_begin) {
        g_reading_thread = own.handle;
        g_read_watched = watched;
        g_read_began = GetTickCount64();
        g_read_cut = false;
        if (watched) {
            start_stall_timer();
        }
    }
    ReleaseSRWLockExclusive(&g_read_lock);
    return may_begin;
}

bool end_interruptible_read() {
    AcquireSRWLockExclusive(&g_read_lock);
    g_reading_thread = nullptr;
    bool cut = g_read_cut;
    g_read_cut = false;
    g_read_watched = false;
    ReleaseSRWLockExclusive(&g_read_lock);
    return cut;
}

void end_by_interruption(int) {
    std::fflush(stdout);
    ExitProcess(kControlCExit);
}

}  // namespace vidrask
