// Fuzz target: the fuzzed bytes, split at zero bytes, are the user's
// argument words. They go through the entry point's reading of the command
// line (defaults, help, the parser, the checks of equal names and of a frame
// below -1, the console texts), and the parser alone is compared with a
// plain model of it. No file is opened: the run itself is the other
// targets' concern, and fuzzed output names must not write anywhere.
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kProgramName = "vidrask";
constexpr const char* kDefaultInput = "in.avi";
constexpr const char* kDefaultOutput = "out000.bmp";
constexpr std::int32_t kAllFrames = -1;

std::vector<std::string> split_words(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{kProgramName};
    if (size == 0) {
        return words;
    }
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    return words;
}

// The names compared with A-Z taken as a-z, as the entry point compares them.
std::string model_fold(const char* name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

bool model_is_label(const std::string& word) {
    return !word.empty() && word[0] == '-' &&
           !(word.size() >= 2 && word[1] >= '0' && word[1] <= '9');
}

struct Parameters {
    std::string fic = kDefaultInput;
    std::string foc = kDefaultOutput;
    std::int32_t sl = kAllFrames;
};

// A plain model of the parser: label and argument pairs, the last one of a
// label counts, the first bad word ends the scan with -1.
int model_parse(const std::vector<std::string>& words, Parameters* p) {
    std::size_t count = words.size();
    for (std::size_t position = 1; position < count; ++position) {
        const std::string& word = words[position];
        if (!model_is_label(word)) return -1;
        bool input = word == "-fic", output = word == "-foc", frame = word == "-sl";
        if (!input && !output && !frame) return -1;
        ++position;
        if (position == count || model_is_label(words[position])) return -1;
        const std::string& argument = words[position];
        if (frame) {
            long value = std::strtol(argument.c_str(), nullptr, 10);
            p->sl = value > INT32_MAX   ? INT32_MAX
                    : value < INT32_MIN ? INT32_MIN
                                        : static_cast<std::int32_t>(value);
            if (p->sl == 0 && argument != "0") return -1;
        } else if (argument.size() >= static_cast<std::size_t>(vidrask::name_capacity)) {
            return -1;
        } else {
            (input ? p->fic : p->foc) = argument;
        }
    }
    return 0;
}

bool terminated(const char* buffer) {
    return std::memchr(buffer, '\0', vidrask::name_capacity) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = split_words(data, size);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    char fic[vidrask::name_capacity];
    char foc[vidrask::name_capacity];
    std::int32_t sl = kAllFrames;
    int verdict = vidrask::read_arguments(argc, argv.data(), fic, foc, &sl);
    if (argc == 1) {
        if (verdict != 1) {
            vidrask_fuzz::fail("no user words, but no help screen");
        }
        return 0;
    }
    std::strcpy(fic, kDefaultInput);
    std::strcpy(foc, kDefaultOutput);
    sl = kAllFrames;
    int result = vidrask::parse_options(argc, argv.data(), fic, foc, &sl);
    if (result != 0 && result != -1) {
        vidrask_fuzz::fail("parse_options gave neither 0 nor -1");
    }
    if (!terminated(fic) || !terminated(foc)) {
        vidrask_fuzz::fail("a name buffer lost its terminating zero");
    }
    Parameters expected;
    if (model_parse(words, &expected) != result) {
        vidrask_fuzz::fail("parse_options accepts or refuses otherwise than the model");
    }
    if (expected.fic != fic || expected.foc != foc || expected.sl != sl) {
        vidrask_fuzz::fail("parse_options stores other values than the model");
    }
    bool refused = result != 0 || model_fold(fic) == model_fold(foc) || sl < kAllFrames;
    if (verdict != (refused ? -1 : 0)) {
        vidrask_fuzz::fail("the entry point accepts or refuses otherwise than the model");
    }
    return 0;
}
