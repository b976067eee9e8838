// What the POSIX file interface (file_io_posix.cpp) needs of the
// interruption handling (interrupt_posix.cpp): the pipe that makes every
// wait on the input end as soon as an interruption has come.
#pragma once

namespace vidrask {

/// The read end of the pipe into which the signal handler writes a byte at
/// each interruption (non-blocking), or -1 before install_interrupt_handling
/// or where the pipe could not be made. It is never read: once an
/// interruption has come it stays readable, so that a wait that polls it
/// beside the input ends at once, however late it begins.
int interruption_pipe();

}  // namespace vidrask
