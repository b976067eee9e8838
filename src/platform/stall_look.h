// The StallLook of file_io.h, which both systems' file interfaces keep
// (file_io_posix.cpp, file_io_win32.cpp) for the waits of their reads of a
// stream.
#pragma once

#include "platform/file_io.h"

namespace vidrask::system_io {

/// The StallLook of a thread (set_stall_look): each thread's own.
struct StallWatch {
    StallLook look = nullptr;
    void* context = nullptr;
};
inline thread_local StallWatch stall_watch;

/// True when the calling thread has a StallLook.
inline bool stall_watched() {
    return stall_watch.look != nullptr;
}

/// True when a read that has waited kStallLookMilliseconds more goes on
/// waiting: the thread's look, if any, says so. The look is taken away
/// while it runs, so that what it does never calls it again.
inline bool stall_goes_on() {
    StallWatch watch = stall_watch;
    if (watch.look == nullptr) {
        return true;
    }
    stall_watch = StallWatch{};
    bool goes_on = watch.look(watch.context);
    stall_watch = watch;
    return goes_on;
}

}  // namespace vidrask::system_io
