// POSIX implementation of the program's console (see console.h).
#include "platform/console.h"

#include <cstdio>

namespace vidrask {

int run_with_utf8_arguments(int argc, char** argv, int (*body)(int, char**)) {
    return body(argc, argv);
}

void set_up_standard_output() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

}  // namespace vidrask
