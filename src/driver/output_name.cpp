// The sequence of output file names: out000.bmp, out001.bmp, ...
//
// The counter is the last run of decimal digits in front of the name's
// last '.' (the whole name when it has no '.'); it counts up in decimal
// with carry and keeps its width, so a name never grows. The name is only
// rewritten once the next name is known to exist, so a failure leaves it
// as it was.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

namespace vidrask {

namespace {

constexpr const char* kNoNextName = "Chyba: nelze generovat dalsi jmeno souboru";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int advance_output_name(char* name) {
    const char* last_dot = std::strrchr(name, '.');
    std::ptrdiff_t counted_end =
        last_dot != nullptr ? last_dot - name : static_cast<std::ptrdiff_t>(std::strlen(name));

    std::ptrdiff_t last_digit = counted_end - 1;
    while (last_digit >= 0 && !is_digit(name[last_digit])) {
        --last_digit;
    }
    if (last_digit < 0) {
        return 0;  // no counter: the name stays as it is
    }
    std::ptrdiff_t carry_stop = last_digit;
    while (carry_stop >= 0 && name[carry_stop] == '9') {
        --carry_stop;
    }
    if (carry_stop < 0 || !is_digit(name[carry_stop])) {
        std::puts(kNoNextName);
        return -1;
    }
    ++name[carry_stop];
    for (std::ptrdiff_t i = carry_stop + 1; i <= last_digit; ++i) {
        name[i] = '0';
    }
    return 0;
}

}  // namespace vidrask
