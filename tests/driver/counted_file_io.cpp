// The POSIX file interface compiled once more, its two read functions
// renamed, and the program's read functions defined here in front of them
// with a counter. An executable that links this file instead of the
// platform library counts every read that the program makes.
#define read_at uncounted_read_at
#define read_at_scattered uncounted_read_at_scattered
#include "platform/file_io_posix.cpp"
#undef read_at
#undef read_at_scattered

#include "counted_file_io.h"

namespace {

std::int64_t g_reads = 0;

}  // namespace

namespace vidrask {

std::int64_t read_at(int fd, std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    ++g_reads;
    return uncounted_read_at(fd, offset, buffer, count);
}

std::int64_t read_at_scattered(int fd, std::int64_t offset, const ByteSpan* spans,
                               std::int32_t span_count) {
    ++g_reads;
    return uncounted_read_at_scattered(fd, offset, spans, span_count);
}

}  // namespace vidrask

namespace vidrask_test {

std::int64_t positioned_reads() {
    return g_reads;
}

void reset_positioned_reads() {
    g_reads = 0;
}

}  // namespace vidrask_test
