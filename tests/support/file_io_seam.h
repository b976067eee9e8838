// The test seam of the file interface: a forwarder (file_io_seam.cpp) in
// place of the program's own (src/platform/file_io_direct.cpp), linked
// into test executables and into vidrask_seamed, a copy of the program
// built against it. It counts the calls of every function, makes chosen
// calls fail and delays calls by seeded random short times, so that the
// threads of the threaded run hand over their work in ever other orders.
//
// The settings come from the environment at the first call, so that
// vidrask_seamed is driven from outside, and from the functions below:
//
//   VIDRASK_SEAM_DELAY_SEED=n    n > 0: before and after every call, a
//                                yield or a sleep of up to
//                                VIDRASK_SEAM_DELAY_MAX_US (default 200)
//                                microseconds, drawn from n and the number
//                                of the call.
//   VIDRASK_SEAM_FAIL=rule;...   calls that fail, see set_failures().
//   VIDRASK_SEAM_SLOW=fn:us;...  calls of fn take us microseconds more; a
//                                write stores half its bytes, sleeps, then
//                                the rest, so that a file is half written
//                                for that long.
#pragma once

#include <cstdint>
#include <string>

namespace vidrask_test::seam {

/// Calls of the file interface's function `function` (its name in
/// file_io.h) since the start or the last reset_calls().
std::int64_t calls(const std::string& function);
void reset_calls();

/// Replaces the failure rules, "" for none. A rule is
///   function:ERRNO[_after_calls=N][_after_bytes=N][_created=N][_into=NAME]
/// e.g. "write_all:ENOSPC_after_bytes=40000" or "write_all:EIO_into=out005.bmp".
/// A failing call sets errno to ERRNO and makes no system call; it returns
/// -1 (false for a bool). A failing write_all stores some bytes and returns
/// their count: with _after_bytes, what still fits in a disk of N bytes
/// that the written files share (a removed or truncated file, and an
/// unnamed file closed without a name, give their bytes back); otherwise
/// half of them. _after_calls lets the first N
/// matching calls through. _into limits the rule to calls on a file whose
/// name (the last part of its path) is NAME, _created to calls on the file
/// of the N-th successful call of a function whose name begins with
/// "create" (counted from 0 since set_failures(), or the start), also when
/// that file has no name yet. A create_unnamed_in failing with EOPNOTSUPP
/// or EISDIR says that the folder has no unnamed files, as the system's
/// call does there. Returns false for a rule that does not parse.
bool set_failures(const std::string& rules);

/// 0 for no delays.
void set_delay_seed(std::uint64_t seed);

/// Replaces the slow calls, as in VIDRASK_SEAM_SLOW; "" for none.
bool set_slow(const std::string& calls);

}  // namespace vidrask_test::seam
