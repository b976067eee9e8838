// What the POSIX file interface (file_io_posix.cpp) needs of the
// interruption handling (interrupt_posix.cpp): the wake-up that makes every
// wait on the input end as soon as an interruption has come.
#pragma once

namespace vidrask {

/// The descriptor that the signal handler writes into at each interruption
/// (an eventfd on Linux, else a pipe's read end; non-blocking), or -1
/// before install_interrupt_handling or where it could not be made. It is
/// never read: once an interruption has come it stays readable, so that a
/// wait that polls it beside the input ends at once, however late it
/// begins.
int interruption_wakeup();

}  // namespace vidrask
