// The loop under every whole read and write of the system files
// (file_io_posix.cpp, file_io_win32.cpp): one system call moves at most
// kMaxTransfer bytes, so a larger request goes in pieces, one call each.
#pragma once

#include <cstdint>

namespace vidrask::system_io {

/// The most one read or write call moves: Linux's own limit for a call,
/// and within the 32-bit count of a Windows call, so that a request is
/// split in the same pieces on both systems.
inline constexpr std::int64_t kMaxTransfer = 0x7ffff000;

/// Moves `count` bytes in pieces of at most kMaxTransfer, one
/// `move_piece(done, size)` call each: it moves the `size` bytes behind the
/// `done` moved so far and returns how many it moved, 0 where nothing more
/// comes (the end of the file, a write that stores nothing), or -1 when it
/// failed. Returns the bytes moved, or -1 when the first piece fails.
template <typename MovePiece>
std::int64_t move_in_pieces(std::int64_t count, MovePiece move_piece) {
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t size = count - done < kMaxTransfer ? count - done : kMaxTransfer;
        std::int64_t moved = move_piece(done, size);
        if (moved < 0) {
            return done > 0 ? done : -1;
        }
        if (moved == 0) {
            break;
        }
        done += moved;
    }
    return done;
}

}  // namespace vidrask::system_io
