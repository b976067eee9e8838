// Floating-point arguments: one number, or a comma-separated list of numbers
// read into a heap array of doubles that grows by one element per comma.
//
// The elements are converted straight from the list text, without copying
// them into a scratch buffer: in the "C" locale (the program never changes
// it) no number that strtod reads contains a comma, so strtod stops inside
// the element and gives the value it would give for the element alone.
// That leaves the array as the only use of the heap, and lists of any length
// need no more stack than a list of one number.
#include "cli/cli.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vidrask {

namespace {

constexpr const char* kNotDouble = "Chyba: nespravny typ argumentu >%s<, ocekavan typ double\n";
// The same message for an element that is not zero-terminated: the
// precision limits the text to the element's own characters.
constexpr const char* kElementNotDouble =
    "Chyba: nespravny typ argumentu >%.*s<, ocekavan typ double\n";
constexpr const char* kEmptyElement = "Chyba: retezec prvku pole nulove delky";
constexpr const char* kNoMemory = "Chyba: nelze alokovat pamet";

constexpr char kSeparator = ',';

// Zero is accepted only when written as the one-character text "0"; any
// other text that converts to zero (0.0, -0, 00, " 0", no number) is not.
bool is_accepted(double value, const char* text, std::size_t length) {
    return value != 0.0 || (length == 1 && text[0] == '0');
}

// read_double for the `length` characters at `text`, which end at a comma
// or at the end of the list.
int read_element(double* target, const char* text, std::size_t length) {
    *target = std::strtod(text, nullptr);
    if (is_accepted(*target, text, length)) return 0;
    int shown = length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
    std::printf(kElementNotDouble, shown, text);
    return -1;
}

// Adds one element, set to zero until its text is read, at the end of the
// array. On failure the array and the count are left as they were, so the
// count still matches the array.
int grow_by_one(double** array, int* count) {
    if (*count == INT_MAX) {
        std::puts(kNoMemory);
        return -1;
    }
    std::size_t bytes = (static_cast<std::size_t>(*count) + 1) * sizeof(double);
    void* grown = std::realloc(*array, bytes);
    if (grown == nullptr) {
        std::puts(kNoMemory);
        return -1;
    }
    *array = static_cast<double*>(grown);
    (*array)[*count] = 0.0;
    ++*count;
    return 0;
}

}  // namespace

int read_double(double* target, const char* source) {
    *target = std::strtod(source, nullptr);
    if (is_accepted(*target, source, std::strlen(source))) return 0;
    std::printf(kNotDouble, source);
    return -1;
}

int parse_number_list(int* element_count, double** elements, const char* source) {
    *element_count = 0;
    *elements = static_cast<double*>(std::malloc(sizeof(double)));
    if (*elements == nullptr) {
        std::puts(kNoMemory);
        return -1;
    }
    **elements = 0.0;
    *element_count = 1;

    int result = 0;
    std::size_t element_start = 0;
    for (std::size_t i = 0; result == 0; ++i) {
        char c = source[i];
        if (c != kSeparator && c != '\0') continue;
        std::size_t length = i - element_start;
        if (length == 0) {
            std::puts(kEmptyElement);
            result = -1;
            break;
        }
        result = read_element(&(*elements)[*element_count - 1], source + element_start, length);
        element_start = i + 1;
        // The array grows at a comma also when its element was rejected.
        if (c == kSeparator && grow_by_one(elements, element_count) != 0) result = -1;
        if (c == '\0') break;
    }
    return result;
}

}  // namespace vidrask
