// What the Windows file interface (file_io_win32.cpp) needs of the
// interruption handling (interrupt_win32.cpp): a read of a stream that an
// interruption ends.
#pragma once

namespace vidrask {

/// Marks the calling thread as the one that now reads a stream with a
/// synchronous ReadFile, so that the console control handler cancels that
/// read (CancelSynchronousIo) when an interruption comes. A read that the
/// thread's StallLook watches (`watched`) is also cancelled once it has
/// waited kStallLookMilliseconds or a little more (the system's clock
/// ticks). False, marking nothing, when an interruption has come already:
/// the read is not to begin. One thread reads a stream at a time.
bool begin_interruptible_read(bool watched);

/// Ends the mark of begin_interruptible_read, once the read has returned.
/// True when the read was cancelled, if it was, for its wait, so that the
/// thread may look at its other work and read again.
bool end_interruptible_read();

}  // namespace vidrask
