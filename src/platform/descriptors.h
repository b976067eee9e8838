// How many more descriptors the process may open: the threaded run takes
// pipes of its own only while enough stay free for the files it writes.
#pragma once

#include <cstdint>

namespace vidrask {

/// Where the system sets no limit that matters (Windows, or a limit far
/// above what the run takes), free_descriptors() says this many.
inline constexpr std::int64_t kPlentyOfDescriptors = 1 << 20;

/// The descriptors the process may still open: its limit on open
/// descriptors less those open now (POSIX: RLIMIT_NOFILE's soft limit), at
/// most kPlentyOfDescriptors. Not safe while another thread opens or
/// closes descriptors: the count is taken at one moment.
std::int64_t free_descriptors();

}  // namespace vidrask
