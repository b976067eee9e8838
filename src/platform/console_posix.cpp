// POSIX implementation of the program's console (see console.h).
#include "platform/console.h"

#include <cstdio>
#include <ctime>

#include <unistd.h>

namespace vidrask {

int run_with_utf8_arguments(int argc, char** argv, int (*body)(int, char**)) {
    return body(argc, argv);
}

void set_up_standard_output() {
    // setvbuf is only allowed before the first output on the stream, so this has to run before
    // anything is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool errors_on_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void write_to_errors(const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t put = ::write(STDERR_FILENO, text, length);
        // A result of 0 must end the loop too: length would not shrink and the loop would never
        // finish.
        if (put <= 0) {
            return;
        }
        text += put;
        length -= static_cast<std::size_t>(put);
    }
}

std::int64_t clock_milliseconds() {
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // With tv_sec 12 and tv_nsec 345678901 this gives 12000 + 345 = 12345.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace vidrask
