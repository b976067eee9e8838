// POSIX threads of the program's own (see threads.h).
#include "platform/threads.h"

#include <cstring>

#include <pthread.h>

namespace vidrask {

namespace {

// The new thread enters at run_body, which calls the body stored in the caller's WorkerThread; the
// pthread_t travels from start to join as raw bytes in id, so it must fit there.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t fits the id");

void* run_body(void* started) {
    auto* thread = static_cast<WorkerThread*>(started);
    thread->body(thread->argument);
    return nullptr;
}

}  // namespace

bool start_thread(WorkerThread* thread, void (*body)(void*), void* argument) {
    thread->body = body;
    thread->argument = argument;
    pthread_t id;
    if (pthread_create(&id, nullptr, run_body, thread) != 0) {
        return false;
    }
    // A pthread_t may be narrower than id; zeroing first leaves no stale bytes beside it.
    thread->id = 0;
    std::memcpy(&thread->id, &id, sizeof id);
    return true;
}

void join_thread(WorkerThread* thread) {
    pthread_t id;
    std::memcpy(&id, &thread->id, sizeof id);
    pthread_join(id, nullptr);
}

}  // namespace vidrask
