// The command line as the program's entry point sees it: defaults, the
// help screen, the parsed and checked parameters, and what is printed
// before a run.
#include "driver/driver.h"

#include <cstdio>
#include <cstring>

#include "cli/cli.h"

namespace vidrask {

namespace {

constexpr const char* kDefaultInput = "in.avi";
constexpr const char* kDefaultOutput = "out000.bmp";
constexpr std::int32_t kAllFrames = -1;
constexpr const char* kBadArguments = "Chyba: spatne argumenty\n";

constexpr int kBanner = 0;
constexpr int kParameterTable = 1;
constexpr int kNothing = 0;
constexpr int kUsageLine = 1;
constexpr int kExampleAndNotes = 2;

// Byte-by-byte equality with A-Z taken as a-z; no other folding.
bool equal_ignoring_ascii_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

}  // namespace

int read_arguments(int argc, char** argv, char* fic, char* foc, std::int32_t* sl) {
    std::strcpy(fic, kDefaultInput);
    std::strcpy(foc, kDefaultOutput);
    *sl = kAllFrames;
    if (argc == 1) {
        print_console_texts(kBanner, kUsageLine, fic, foc, *sl);
        print_console_texts(kParameterTable, kExampleAndNotes, fic, foc, *sl);
        return 1;
    }
    if (parse_options(argc, argv, fic, foc, sl) != 0 || equal_ignoring_ascii_case(fic, foc) ||
        *sl < kAllFrames) {
        print_console_texts(kBanner, kNothing, fic, foc, *sl);
        std::puts(kBadArguments);
        return -1;
    }
    print_console_texts(kBanner, kNothing, fic, foc, *sl);
    print_console_texts(kParameterTable, kNothing, fic, foc, *sl);
    return 0;
}

}  // namespace vidrask
