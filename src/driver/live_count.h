// The live count of a stream whose frame count comes only at its end
// (live_count.cpp): while its frames are stored and standard error is a
// terminal, one status line there tells how many are stored so far,
// rewritten in place a few times a second and erased before anything is
// printed on standard output. Nothing is written when standard error is
// not a terminal, and standard output never changes.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vidrask {

/// Touched by the run's own thread only.
struct LiveCount {
    bool shows = false;         ///< counting, onto a terminal
    std::int64_t next_due = 0;  ///< clock_milliseconds when the line may be rewritten
    std::size_t shown = 0;      ///< characters of the line on the terminal now
};

/// Starts counting, when standard error is a terminal.
void start_live_count(LiveCount* count);

/// Tells `stored` frames stored so far, unless the line was rewritten less
/// than a fraction of a second ago.
void tell_live_count(LiveCount* count, std::int32_t stored);

/// Erases the line, if one is shown, and stops counting: called before
/// standard output prints.
void end_live_count(LiveCount* count);

}  // namespace vidrask
