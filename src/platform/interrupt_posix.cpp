// POSIX implementation of the interruption handling (see interrupt.h).
#include "platform/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace vidrask {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kExitBySignalBase = 128;

// The one piece of state a signal handler touches: set by the handler,
// read by the run's thread.
std::atomic<int> g_interruption{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag must be safe in a handler");

void record_interruption(int signal_number) {
    int none = 0;
    g_interruption.compare_exchange_strong(none, signal_number);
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
