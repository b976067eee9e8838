// POSIX implementation of the interruption handling (see interrupt.h and
// interrupt_posix.h).
//
// A flag alone cannot end every wait: a signal that comes after a wait has
// looked at the flag and before its poll or read blocks would be seen only
// when the next bytes come. So the handler also writes into a descriptor
// of the program's own (an eventfd on Linux, one descriptor; a pipe
// elsewhere), and every wait on the input polls it beside the input
// (file_io_posix.cpp): a signal that came before the wait began has left
// its mark, one that comes during it wakes it. Keeping the signals
// blocked except inside the waits (ppoll) would not do: a signal that comes
// while the run writes its files would then stay pending until the next
// wait instead of being seen between the steps, and in the threaded run a
// worker thread that does not block it would take it instead.
#include "platform/interrupt.h"

#include "platform/interrupt_posix.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

namespace vidrask {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kExitBySignalBase = 128;

// What a signal handler touches. The flag: set by the handler, read by any
// thread. The wake-up's ends (one descriptor for an eventfd): set once by
// install_interrupt_handling before any handler is installed, only read
// afterwards (the write end by the handler, the read end by the waits).
std::atomic<int> g_interruption{0};
std::atomic<int> g_wakeup_read_end{-1};
std::atomic<int> g_wakeup_write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the flag must be safe in a handler");

void record_interruption(int signal_number) {
    int saved_errno = errno;  // the interrupted code may be about to read it
    int none = 0;
    g_interruption.compare_exchange_strong(none, signal_number);
    int write_end = g_wakeup_write_end.load();
    if (write_end >= 0) {
        // A full pipe or counter, the only failure here, is readable
        // already. An eventfd takes eight bytes, a pipe any number.
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(write_end, &one, sizeof one);
        (void)ignored;
    }
    errno = saved_errno;
}

/// Makes the descriptor that the handler writes into. Without it (no
/// descriptors left) a wait still ends when a signal comes during it, as
/// the handlers are installed without SA_RESTART.
void open_interruption_wakeup() {
    if (g_wakeup_read_end.load() >= 0) {
        return;
    }
#if defined(__linux__)
    int counter = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (counter >= 0) {
        g_wakeup_read_end.store(counter);
        g_wakeup_write_end.store(counter);
    }
#else
    int ends[2];
    if (::pipe(ends) == 0) {
        for (int end : ends) {
            ::fcntl(end, F_SETFL, O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
        g_wakeup_read_end.store(ends[0]);
        g_wakeup_write_end.store(ends[1]);
    }
#endif
}

/// True when the process started with `signal_number` ignored: nohup
/// ignores SIGHUP, a shell without job control SIGINT in a job started
/// with &. Whoever started the run asked for it to go on through that
/// signal.
bool started_ignoring(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void install_interrupt_handling() {
    open_interruption_wakeup();
    struct sigaction action {};
    action.sa_handler = record_interruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
    for (int signal_number : kSignals) {
        if (!started_ignoring(signal_number)) {
            ::sigaction(signal_number, &action, nullptr);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

int interruption() {
    return g_interruption.load();
}

int interruption_wakeup() {
    return g_wakeup_read_end.load();
}

void end_by_interruption(int which) {
    std::fflush(stdout);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(which, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, which);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(which);
    ::_exit(kExitBySignalBase + which);  // reached only if the signal is held off
}

}  // namespace vidrask
