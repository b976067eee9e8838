/*
 * Refuses one allocation on demand: arming sets a shared flag, and the next wrapped malloc or
 * calloc clears it, keeps the size and returns null, while other calls go on to the real
 * allocator.
 */
#include "malloc_failure.h"

#include <cstddef>

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);

namespace {

bool armed = false;
std::int64_t refused_size = -1;

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
    if (armed) {
        armed = false;
        refused_size = static_cast<std::int64_t>(size);
        return nullptr;
    }
    return __real_malloc(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (armed) {
        armed = false;
        refused_size = static_cast<std::int64_t>(count * size);
        return nullptr;
    }
    return __real_calloc(count, size);
}

namespace vidrask_test {

MallocFailure::MallocFailure() {
    refused_size = -1;
    armed = true;
}

MallocFailure::~MallocFailure() {
    // Disarms even if no request came, so nothing after the scope is refused.
    armed = false;
}

std::int64_t MallocFailure::requested() const {
    return refused_size;
}

}  // namespace vidrask_test
