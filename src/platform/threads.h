// The workers' threads of the threaded run (threads_posix.cpp,
// threads_win32.cpp).
//
// std::thread hands its callable to the new thread on the heap, and the
// thread frees it as it ends. With glibc, that first free on a thread gives
// it a malloc arena of its own: the twelve workers of a run then each map
// and trim one as they end, side by side, which cost about a millisecond
// at every run's end (the README's figures). These threads take their
// start from the caller's memory and never touch the heap themselves.
#pragma once

#include <cstdint>

namespace vidrask {

/// A thread started by start_thread, to be joined once by join_thread. It
/// stays where it is until then: the new thread reads its body there.
struct WorkerThread {
    // Set by start_thread before the thread starts, then only read by it.
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    // The starting thread's.
    std::uintptr_t id = 0;  ///< the system's (a pthread_t, or a HANDLE)
};

/// Starts `body(argument)` on a new thread. False when the system gives no
/// thread.
bool start_thread(WorkerThread* thread, void (*body)(void*), void* argument);

/// Waits for the thread to end.
void join_thread(WorkerThread* thread);

}  // namespace vidrask
