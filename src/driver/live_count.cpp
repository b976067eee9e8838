// The live count of a stream counted at its end (see live_count.h).
#include "driver/live_count.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"

namespace vidrask {

namespace {

// Rewrites a few times a second: often enough to watch, rarely enough to
// cost nothing beside the frames.
constexpr std::int64_t kRewriteMilliseconds = 250;
constexpr const char* kLiveLine = "Ulozeno snimku zatim: %li";

/// A carriage return, `count` blanks over the line, another carriage return.
void blank_line(std::size_t count) {
    char blanks[64];
    std::memset(blanks, ' ', sizeof blanks);
    write_to_errors("\r", 1);
    while (count > 0) {
        std::size_t piece = count < sizeof blanks ? count : sizeof blanks;
        write_to_errors(blanks, piece);
        count -= piece;
    }
    write_to_errors("\r", 1);
}

}  // namespace

void start_live_count(LiveCount* count) {
    *count = LiveCount{};
    count->shows = errors_on_terminal();
}

void tell_live_count(LiveCount* count, std::int32_t stored) {
    if (!count->shows) {
        return;
    }
    std::int64_t now = clock_milliseconds();
    if (count->shown > 0 && now < count->next_due) {
        return;
    }
    char line[64];
    int length = std::snprintf(line, sizeof line, kLiveLine, static_cast<long>(stored));
    // The count only grows, so the new line covers the old one.
    write_to_errors("\r", 1);
    write_to_errors(line, static_cast<std::size_t>(length));
    count->shown = static_cast<std::size_t>(length);
    count->next_due = now + kRewriteMilliseconds;
}

void end_live_count(LiveCount* count) {
    if (count->shown > 0) {
        std::fflush(stdout);
        blank_line(count->shown);
    }
    *count = LiveCount{};
}

}  // namespace vidrask
