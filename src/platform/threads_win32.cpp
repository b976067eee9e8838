// Windows threads of the program's own (see threads.h).
#include "platform/threads.h"

#include <process.h>
#include <windows.h>

namespace vidrask {

namespace {

// Threads start through _beginthreadex, whose handle stays open after the thread has ended; it is
// kept in id until the join waits on it and closes it.
unsigned __stdcall run_body(void* started) {
    auto* thread = static_cast<WorkerThread*>(started);
    thread->body(thread->argument);
    return 0;
}

}  // namespace

bool start_thread(WorkerThread* thread, void (*body)(void*), void* argument) {
    thread->body = body;
    thread->argument = argument;
    std::uintptr_t handle = _beginthreadex(nullptr, 0, run_body, thread, 0, nullptr);
    // _beginthreadex reports failure as 0, where _beginthread would return -1.
    if (handle == 0) {
        return false;
    }
    thread->id = handle;
    return true;
}

void join_thread(WorkerThread* thread) {
    auto handle = reinterpret_cast<HANDLE>(thread->id);
    WaitForSingleObject(handle, INFINITE);
    CloseHandle(handle);
}

}  // namespace vidrask
