// Fuzz target: the fuzzed bytes, up to the first zero byte and at most
// name_capacity - 1 of them, are an output name. advance_output_name is
// called a few times in a row and compared with a plain model of the
// counting rule: the last run of digits in front of the last '.' of the
// file name (behind the last '/') counts up with carry; a carry with no room
// fails and leaves the name as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

constexpr int kAdvances = 3;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The next name, or false when the counter has no room.
bool model_advance(std::string* name) {
    std::size_t slash = name->rfind('/');
    std::string folder = slash == std::string::npos ? "" : name->substr(0, slash + 1);
    std::string file = name->substr(folder.size());
    std::size_t dot = file.rfind('.');
    std::string counted = folder + (dot == std::string::npos ? file : file.substr(0, dot));
    std::string extension = dot == std::string::npos ? "" : file.substr(dot);
    bool carrying = false;
    for (std::size_t i = counted.size(); i-- > 0;) {
        char& c = counted[i];
        if (i < folder.size()) {
            break;  // folder names are never counted
        }
        if (!is_digit(c)) {
            if (carrying) return false;
            continue;
        }
        if (c == '9') {
            c = '0';
            carrying = true;
            continue;
        }
        ++c;
        *name = counted + extension;
        return true;
    }
    if (carrying) return false;
    return true;  // no digit: the name stays
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t length = size < vidrask::name_capacity - 1 ? size : vidrask::name_capacity - 1;
    std::string expected(reinterpret_cast<const char*>(data), length);
    expected = expected.c_str();

    char name[vidrask::name_capacity];
    std::memcpy(name, expected.c_str(), expected.size() + 1);
    for (int round = 0; round < kAdvances; ++round) {
        bool model_ok = model_advance(&expected);
        int result = vidrask::advance_output_name(name);
        if (result != (model_ok ? 0 : -1)) {
            vidrask_fuzz::fail("advance_output_name gave the wrong result");
        }
        if (expected != name) {
            vidrask_fuzz::fail("advance_output_name made the wrong name");
        }
        if (!model_ok) {
            break;
        }
    }
    return 0;
}
