// The sequence of output file names: out000.bmp, out001.bmp, ...
//
// The counter is the last run of decimal digits in front of the last '.'
// of the file name (the whole file name when it has no '.'); it counts up
// in decimal with carry and keeps its width, so a name never grows. Only
// the part behind the last folder separator ('/', on Windows also '\') is
// examined: a digit in a folder name is never counted, so the files of a
// run all land in the folder the user named (frames5/shot.bmp stays
// frames5/shot.bmp instead of moving on to frames6/). The name is only
// rewritten once the next name is known to exist, so a failure leaves it
// as it was.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "driver/run.h"
#include "platform/path.h"

namespace vidrask {

namespace {

constexpr const char* kNoNextName = "Chyba: nelze generovat dalsi jmeno souboru";

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

/// The file name behind the last folder separator, or the whole name.
char* file_name_part(char* name) {
    char* file_name = name;
    for (char* c = name; *c != '\0'; ++c) {
        if (is_folder_separator(*c)) {
            file_name = c + 1;
        }
    }
    return file_name;
}

}  // namespace

bool next_output_name(char* name) {
    char* file_name = file_name_part(name);
    const char* last_dot = std::strrchr(file_name, '.');
    std::ptrdiff_t counted_end = last_dot != nullptr
                                     ? last_dot - file_name
                                     : static_cast<std::ptrdiff_t>(std::strlen(file_name));

    std::ptrdiff_t last_digit = counted_end - 1;
    while (last_digit >= 0 && !is_digit(file_name[last_digit])) {
        --last_digit;
    }
    if (last_digit < 0) {
        return true;  // no counter: the name stays as it is
    }
    std::ptrdiff_t carry_stop = last_digit;
    while (carry_stop >= 0 && file_name[carry_stop] == '9') {
        --carry_stop;
    }
    if (carry_stop < 0 || !is_digit(file_name[carry_stop])) {
        return false;
    }
    ++file_name[carry_stop];
    for (std::ptrdiff_t i = carry_stop + 1; i <= last_digit; ++i) {
        file_name[i] = '0';
    }
    return true;
}

void print_no_next_name() {
    std::puts(kNoNextName);
}

int advance_output_name(char* name) {
    if (!next_output_name(name)) {
        print_no_next_name();
        return -1;
    }
    return 0;
}

}  // namespace vidrask
