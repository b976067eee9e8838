// Free descriptors on POSIX (see descriptors.h): the soft limit, less the
// descriptors open below it, counted by one poll() over all of them.
#include "platform/descriptors.h"

#include <cstdlib>

#include <poll.h>
#include <sys/resource.h>

namespace vidrask {

namespace {

/// The descriptors below this many are counted one by one; a limit above
/// it leaves so many free that those open above it do not matter to the run.
constexpr std::int64_t kCountedDescriptors = 4096;

/// The descriptors open among 0 to `count` - 1: poll() marks the others
/// POLLNVAL. -1 when they cannot be counted.
std::int64_t open_descriptors_below(std::int64_t count) {
    auto* polled =
        static_cast<pollfd*>(std::calloc(static_cast<std::size_t>(count), sizeof(pollfd)));
    if (polled == nullptr) {
        return -1;
    }
    for (std::int64_t fd = 0; fd < count; ++fd) {
        polled[fd].fd = static_cast<int>(fd);
    }
    std::int64_t open = -1;
    if (::poll(polled, static_cast<nfds_t>(count), 0) >= 0) {
        open = 0;
        for (std::int64_t fd = 0; fd < count; ++fd) {
            open += (polled[fd].revents & POLLNVAL) == 0 ? 1 : 0;
        }
    }
    std::free(polled);
    return open;
}

}  // namespace

std::int64_t free_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= static_cast<rlim_t>(kPlentyOfDescriptors)) {
        return kPlentyOfDescriptors;
    }
    auto most = static_cast<std::int64_t>(limit.rlim_cur);
    std::int64_t open =
        open_descriptors_below(most < kCountedDescriptors ? most : kCountedDescriptors);
    if (open < 0) {
        return 0;  // not known: none are taken on the chance
    }
    return most - open;
}

}  // namespace vidrask
