// Fuzz target: the fuzzed bytes, up to the first zero byte, are a number
// list for parse_number_list, and a single number for read_double and
// read_long. Every element that the count promises is read back, so that an
// array shorter than its count shows.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "fuzz_support.h"

namespace {

std::size_t count_commas(const std::string& text) {
    std::size_t commas = 0;
    for (char c : text) {
        commas += c == ',';
    }
    return commas;
}

// strtod of each comma-separated piece, as a list read whole must hold.
bool same_as_strtod(const std::string& text, const double* elements, int count) {
    std::size_t start = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t comma = text.find(',', start);
        std::string piece = text.substr(start, comma == std::string::npos ? comma : comma - start);
        double expected = std::strtod(piece.c_str(), nullptr);
        bool both_nan = std::isnan(expected) && std::isnan(elements[i]);
        if (!both_nan && std::memcmp(&expected, &elements[i], sizeof expected) != 0) {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // up to the first zero byte

    double number = 0;
    vidrask::read_double(&number, text.c_str());
    std::int32_t whole = 0;
    vidrask::read_long(&whole, text.c_str());

    int count = -1;
    double* elements = nullptr;
    int result = vidrask::parse_number_list(&count, &elements, text.c_str());
    if (result != 0 && result != -1) {
        vidrask_fuzz::fail("parse_number_list gave neither 0 nor -1");
    }
    if (count < 1 || static_cast<std::size_t>(count) > count_commas(text) + 1) {
        vidrask_fuzz::fail("element count out of range");
    }
    if (result == 0 && static_cast<std::size_t>(count) != count_commas(text) + 1) {
        vidrask_fuzz::fail("a list read whole has not one element more than commas");
    }
    if (elements == nullptr) {
        vidrask_fuzz::fail("no array");
    }
    if (result == 0 && !same_as_strtod(text, elements, count)) {
        vidrask_fuzz::fail("an element differs from strtod of its text");
    }
    volatile double sum = 0;
    for (int i = 0; i < count; ++i) {
        sum = sum + elements[i];
    }
    std::free(elements);
    return 0;
}
