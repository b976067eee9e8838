// The program's entry point: defaults, help, checked arguments, one run.
//
// Exit status: 0 after the help screen and after a run that succeeded,
// 2 when the arguments are refused, 1 when the run failed.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "driver/driver.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitRunFailed = 1;
constexpr int kExitBadArguments = 2;

constexpr const char* kDefaultInput = "in.avi";
constexpr const char* kDefaultOutput = "out000.bmp";
constexpr std::int32_t kAllFrames = -1;
constexpr const char* kBadArguments = "Chyba: spatne argumenty\n";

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

int main(int argc, char** argv) {
    char fic[vidrask::name_capacity];
    char foc[vidrask::name_capacity];
    std::int32_t sl = kAllFrames;
    std::strcpy(fic, kDefaultInput);
    std::strcpy(foc, kDefaultOutput);

    if (argc == 1) {
        vidrask::print_console_texts(0, 1, fic, foc, sl);
        vidrask::print_console_texts(1, 2, fic, foc, sl);
        return kExitSuccess;
    }
    if (vidrask::parse_options(argc, argv, fic, foc, &sl) != 0 ||
        equal_ignoring_ascii_case(fic, foc) || sl < kAllFrames) {
        vidrask::print_console_texts(0, 0, fic, foc, sl);
        std::puts(kBadArguments);
        return kExitBadArguments;
    }
    vidrask::print_console_texts(0, 0, fic, foc, sl);
    vidrask::print_console_texts(1, 0, fic, foc, sl);
    int result = vidrask::extract_frames(fic, foc, sl);
    return result < 0 ? kExitRunFailed : kExitSuccess;
}
