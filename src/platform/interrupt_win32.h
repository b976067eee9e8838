// What the Windows file interface (file_io_win32.cpp) needs of the
// interruption handling (interrupt_win32.cpp): a read of a stream that an
// interruption ends.
#pragma once

namespace vidrask {

/// Marks the calling thread as the one that now reads a stream with a
/// synchronous ReadFile, so that the console control handler cancels that
/// read (CancelSynchronousIo) when an interruption comes. False, marking
/// nothing, when an interruption has come already: the read is not to
/// begin. One thread reads a stream at a time.
bool begin_interruptible_read();

/// Ends the mark of begin_interruptible_read, once the read has returned.
void end_interruptible_read();

}  // namespace vidrask
