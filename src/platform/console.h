// The program's console: its command line, its standard output and the
// status line on standard error, the places where Windows and POSIX differ
// for a console program.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vidrask {

/// Calls `body` with the program's command line as UTF-8 words. On POSIX
/// these are `argc` and `argv` as they are; on Windows the command line is
/// read as UTF-16 and converted, so that names outside the console's code
/// page arrive intact, and while `body` runs a console shows the program's
/// UTF-8 output as such. Returns what `body` returns.
int run_with_utf8_arguments(int argc, char** argv, int (*body)(int, char**));

/// Sets up standard output so that every line reaches a pipe or a file as
/// soon as it is printed (progress lines included), with the system's line
/// ends: line-buffered on POSIX; on Windows unbuffered (its C runtime has
/// no line buffering) in text mode, so that each line ends in CR LF.
void set_up_standard_output();

/// True when standard error is a terminal (on Windows a console).
bool errors_on_terminal();

/// Writes the bytes to standard error as they stand, at once; a failed
/// write is passed over, as a failed console write is.
void write_to_errors(const char* text, std::size_t length);

/// Milliseconds of a clock that only goes forward, for the status line's
/// pace.
std::int64_t clock_milliseconds();

}  // namespace vidrask
