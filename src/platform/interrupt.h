// Interruptions of a run: the user's Ctrl-C, a kill, a closed terminal.
//
// The handlers only record which interruption came (one atomic flag) and
// end the waits on the input: on POSIX by a write into a descriptor of the
// program's own that every wait watches (interrupt_posix.h), on Windows by
// cancelling the read of a stream that waits (interrupt_win32.h). The run
// looks at the flag between its steps, stops starting new frames, removes
// what it did not write whole, prints its count line and then ends the
// process as the interruption would have, so that a shell sees 130 or 143.
#pragma once

namespace vidrask {

/// Installs the handling: SIGINT, SIGTERM and SIGHUP (Windows: Ctrl-C,
/// Ctrl-Break and closing the console) set the flag. A signal that the
/// process started with ignored (under nohup, in a script's job started
/// with &) stays ignored, as Ctrl-C does on Windows in a process that
/// started with it disabled (in a process group of its own). The handlers
/// are installed without SA_RESTART, so that a blocked read returns. On
/// POSIX it also takes the descriptor of the interruption's wake-up (two
/// where there is no eventfd).
/// SIGPIPE is ignored: a closed standard output never ends the run.
void install_interrupt_handling();

/// The interruption that came, or 0: a signal number on POSIX, a console
/// control event + 1 on Windows. Safe from any thread.
int interruption();

/// Ends the process as the interruption `which` would have ended it,
/// after flushing standard output: on POSIX the signal's default action.
[[noreturn]] void end_by_interruption(int which);

}  // namespace vidrask
