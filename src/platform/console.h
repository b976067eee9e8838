// The program's console: its command line and its standard output, the
// two places where Windows and POSIX differ for a console program.
#pragma once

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

}  // namespace vidrask
