// The command line: the option parser, the fixed console texts, and the
// parser of comma-separated number lists. Code here prints and parses; it
// never opens a file.
#pragma once

#include <cstdint>

namespace vidrask {

/// Bytes of each name buffer (`fic`, `foc`), the terminating zero included.
inline constexpr int name_capacity = 4096;

/// Reads the label and argument pairs behind the program's name into the
/// three run parameters (`fic` and `foc` are buffers of name_capacity).
/// Returns 0, or -1 after the message for the first bad word.
int parse_options(int argc, char** argv, char* fic, char* foc, std::int32_t* sl);

/// 1 when the word begins with '-' and its second character is no digit.
int is_label(const char* word);

/// 0 when a word that is no label stands at `position`; else -1 after the
/// missing-argument message naming the word at position - 1.
int require_argument(int argc, char** argv, int position);

/// strtol with base 10, clamped to 32 bits, stored in every case. Returns
/// 0, or -1 after the message when the text converts to 0 without being "0".
int read_long(std::int32_t* target, const char* source);

/// The parts of the console texts: a section, then a tail.
enum ConsoleSection : int {
    kBannerSection = 0,
    kParameterSection = 1,
};
enum ConsoleTail : int {
    kNoTail = 0,
    kUsageTail = 1,
    kExampleTail = 2,  ///< the example and the notes on the accepted input
};

/// Prints the banner (kBannerSection) or the parameter table
/// (kParameterSection), then the usage line (kUsageTail) or the example and
/// notes (kExampleTail).
void print_console_texts(int section, int tail, const char* fic, const char* foc,
                         std::int32_t sl);

/// strtod, stored in every case. Returns 0, or -1 after the message when
/// the text converts to zero without being "0".
int read_double(double* target, const char* source);

/// Reads a comma-separated list of numbers into a new array of doubles
/// (the caller's to free, also after a failure). Returns 0, or -1 after
/// the message of the first error; the count never exceeds the array.
int parse_number_list(int* element_count, double** elements, const char* source);

}  // namespace vidrask
