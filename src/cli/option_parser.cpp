// The option parser: the words behind the program's name are pairs of a
// label ("-fic", "-foc", "-sl") and its argument, in any order. The first
// bad word is reported with its own message and ends the scan; pairs read
// before it keep their effect.
#include "cli/cli.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vidrask {

namespace {

constexpr const char* kLabelInput = "-fic";
constexpr const char* kLabelOutput = "-foc";
constexpr const char* kLabelFrame = "-sl";

constexpr const char* kNoLabel = "\nChyba: argument >%s< nema navesti\n\n";
constexpr const char* kUnknownLabel = "\nChyba: nezname navesti >%s<\n\n";
constexpr const char* kNoArgument = "\nChyba: navesti >%s< nema argument\n\n";
constexpr const char* kTooLong = "\nChyba: argument >%s< je prilis dlouhy\n\n";
constexpr const char* kNotLong = "Chyba: nespravny typ argumentu >%s<, ocekavan typ long\n";

constexpr int kDecimal = 10;

// The only text that may convert to zero and still be accepted.
constexpr const char* kPlainZero = "0";

// Copies a name argument into a caller's buffer of name_capacity bytes, or
// refuses it when it would not fit with its terminating zero.
int copy_name(char* target, const char* name) {
    if (std::strlen(name) >= static_cast<std::size_t>(name_capacity)) {
        std::printf(kTooLong, name);
        return -1;
    }
    std::strcpy(target, name);
    return 0;
}

// strtol gives a 64-bit long here; the frame number is 32 bits, so values
// beyond that range saturate as a 32-bit strtol would.
std::int32_t clamp_to_int32(long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// Handles the word at *position, moving *position onto the argument that a
// known label consumes. Returns 0 or -1 after the message.
int parse_pair(int argc, char** argv, int* position, char* fic, char* foc,
               std::int32_t* sl) {
    const char* word = argv[*position];
    if (!is_label(word)) {
        std::printf(kNoLabel, word);
        return -1;
    }
    char* name_target = nullptr;
    if (std::strcmp(word, kLabelInput) == 0) {
        name_target = fic;
    } else if (std::strcmp(word, kLabelOutput) == 0) {
        name_target = foc;
    } else if (std::strcmp(word, kLabelFrame) != 0) {
        std::printf(kUnknownLabel, word);
        return -1;
    }
    ++*position;
    if (require_argument(argc, argv, *position) != 0) return -1;
    if (name_target != nullptr) return copy_name(name_target, argv[*position]);
    return read_long(sl, argv[*position]);
}

}  // namespace

int parse_options(int argc, char** argv, char* fic, char* foc, std::int32_t* sl) {
    int result = 0;
    for (int position = 1; position < argc && result >= 0; ++position) {
        result = parse_pair(argc, argv, &position, fic, foc, sl);
    }
    return result;
}

int is_label(const char* word) {
    if (word[0] != '-') return 0;
    return (word[1] >= '0' && word[1] <= '9') ? 0 : 1;
}

int require_argument(int argc, char** argv, int position) {
    // The count is tested first, so no word beyond the last is read.
    if (position >= argc || is_label(argv[position])) {
        std::printf(kNoArgument, argv[position - 1]);
        return -1;
    }
    return 0;
}

int read_long(std::int32_t* target, const char* source) {
    *target = clamp_to_int32(std::strtol(source, nullptr, kDecimal));
    if (*target != 0) return 0;
    if (std::strcmp(source, kPlainZero) == 0) return 0;
    std::printf(kNotLong, source);
    return -1;
}

}  // namespace vidrask
