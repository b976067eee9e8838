// A switch that makes one malloc or calloc call of the code under test
// fail, so that the allocation-failure paths can be shown without
// exhausting memory. The suites that use it are linked with
// -Wl,--wrap=malloc,--wrap=calloc; malloc_failure.cpp holds the wrappers,
// which pass every call through unless a MallocFailure is armed.
#pragma once

#include <cstdint>

namespace vidrask_test {

/// While it lives, the next malloc or calloc call from the linked objects returns a
/// null pointer; the size it asked for is kept.
class MallocFailure {
public:
    MallocFailure();
    ~MallocFailure();
    MallocFailure(const MallocFailure&) = delete;
    MallocFailure& operator=(const MallocFailure&) = delete;
    /// Size of the refused request, or -1 when no malloc call came.
    std::int64_t requested() const;
};

}  // namespace vidrask_test
