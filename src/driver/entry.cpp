// The settings of a run as the program's entry point sees them: from the
// command line the defaults, the help screen, the parsed and checked
// parameters and what is printed before a run; from the environment the
// number of threads (VIDRASK_THREADS), read here and passed down.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "driver/pipeline.h"
#include "platform/ascii.h"

namespace vidrask {

namespace {

constexpr const char* kDefaultInput = "in.avi";
constexpr const char* kDefaultOutput = "out000.bmp";
constexpr std::int32_t kAllFrames = -1;
constexpr const char* kBadArguments = "Chyba: spatne argumenty\n";
constexpr int kDecimalBase = 10;

// Byte-by-byte equality with A-Z taken as a-z; no other folding.
bool equal_ignoring_ascii_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        std::uint8_t x = fold_ascii(static_cast<std::uint8_t>(*a));
        if (x != fold_ascii(static_cast<std::uint8_t>(*b))) {
            return false;
        }
        if (x == '\0') {
            return true;
        }
    }
}

}  // namespace

int read_arguments(int argc, char** argv, char* fic, char* foc, std::int32_t* sl) {
    std::strcpy(fic, kDefaultInput);
    std::strcpy(foc, kDefaultOutput);
    *sl = kAllFrames;
    if (argc == 1) {
        print_console_texts(kBannerSection, kUsageTail, fic, foc, *sl);
        print_console_texts(kParameterSection, kExampleTail, fic, foc, *sl);
        return 1;
    }
    if (parse_options(argc, argv, fic, foc, sl) != 0 || equal_ignoring_ascii_case(fic, foc) ||
        *sl < kAllFrames) {
        print_console_texts(kBannerSection, kNoTail, fic, foc, *sl);
        std::puts(kBadArguments);
        return -1;
    }
    print_console_texts(kBannerSection, kNoTail, fic, foc, *sl);
    print_console_texts(kParameterSection, kNoTail, fic, foc, *sl);
    return 0;
}

std::int32_t threads_asked(const char* setting) {
    if (setting == nullptr || *setting == '\0') {
        return 0;
    }
    std::int64_t value = 0;
    for (const char* c = setting; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return 0;
        }
        value = value * kDecimalBase + (*c - '0');
        if (value > kMaxWorkers) {
            value = kMaxWorkers;
        }
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace vidrask
