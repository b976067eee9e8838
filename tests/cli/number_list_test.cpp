// Tests of the floating-point conversion and of the number list parser,
// including lists whose array cannot be obtained or grown. This executable
// is linked with --wrap=malloc and --wrap=realloc, so that a test can make
// the n-th allocation after arming fail.
#include "cli/cli.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Calls to let through before the armed allocation fails; -1 when disarmed.
int malloc_calls_before_failure = -1;
// This counter is kept apart from the malloc one, so that a test can let the first array be
// obtained and fail only a later growth.
int realloc_calls_before_failure = -1;

// Counts down to a single failure. Armed with 2, the first two calls return false and leave 1 and
// then 0; the third returns true and stores -1, so calls after it pass again until a test arms the
// counter anew.
bool should_fail(int* calls_before_failure) {
    if (*calls_before_failure < 0) return false;
    if (*calls_before_failure == 0) {
        *calls_before_failure = -1;
        return true;
    }
    --*calls_before_failure;
    return false;
}

}  // namespace

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_realloc(void* pointer, std::size_t size);

// With --wrap the linker sends references to malloc in the linked objects here and resolves
// __real_malloc to the library's own function. An armed count is used up by whichever wrapped call
// comes first, not by the parser's calls alone.
void* __wrap_malloc(std::size_t size) {
    return should_fail(&malloc_calls_before_failure) ? nullptr : __real_malloc(size);
}

void* __wrap_realloc(void* pointer, std::size_t size) {
    // When failing, the real function is not called, so the old block stays allocated with its
    // contents, as the C standard demands of a failed realloc. The growth tests below rely on
    // this.
    return should_fail(&realloc_calls_before_failure) ? nullptr
                                                      : __real_realloc(pointer, size);
}
}

namespace {

using vidrask_test::capture_stdout;

const std::string kEmptyMessage = "Chyba: retezec prvku pole nulove delky\n";
const std::string kNoMemoryMessage = "Chyba: nelze alokovat pamet\n";

std::string not_double(const std::string& text) {
    return "Chyba: nespravny typ argumentu >" + text + "<, ocekavan typ double\n";
}

TEST(NumberListTest, ReadDouble) {
    // Zero is accepted only when the text is exactly "0". Other spellings of zero, text without a
    // number and an underflow such as "1e-400" all store 0.0 and are rejected. After a nonzero
    // number, trailing characters are ignored: "1;2" gives 1.
    static const struct {
        const char* text;
        int result;
        double value;
    } cases[] = {
        {"0", 0, 0.0},      {"2.5", 0, 2.5},   {"-7", 0, -7.0},   {"+3", 0, 3.0},
        {" 1", 0, 1.0},     {"1;2", 0, 1.0},   {"1e3", 0, 1000.0}, {".5", 0, 0.5},
        {"1e", 0, 1.0},     {"0x10", 0, 16.0},
        {"0.0", -1, 0.0},   {"0.", -1, 0.0},   {"-0", -1, 0.0},   {"+0", -1, 0.0},
        {"00", -1, 0.0},    {"0e5", -1, 0.0},  {" 0", -1, 0.0},   {"0 ", -1, 0.0},
        {"x", -1, 0.0},     {"", -1, 0.0},     {"-", -1, 0.0},    {"1e-400", -1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text >") + c.text + "<");
        // No case expects 99, so a target that was never written fails the comparison below.
        double target = 99.0;
        int result = 0;
        std::string output =
            capture_stdout([&] { result = vidrask::read_double(&target, c.text); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(target, c.value);  // stored also when rejected
        EXPECT_EQ(output, c.result == 0 ? "" : not_double(c.text));
    }
}

struct ListRun {
    int result;
    std::vector<double> elements;
    std::string output;
};

// Parses `text` and frees the array, as every caller must; the count must
// never exceed the array, which the sanitizer build would catch here.
ListRun parse(const char* text, int fail_malloc = -1, int fail_realloc = -1) {
    // A negative start value makes the check below fail if the parser returns without setting the
    // count.
    int count = -5;
    double* array = nullptr;
    ListRun run;
    run.output = capture_stdout([&] {
        // Arming happens inside the captured call, directly before the parser, so that setting up
        // the capture uses up no count. Disarming directly after it keeps an unused count from
        // failing an allocation of later code.
        malloc_calls_before_failure = fail_malloc;
        realloc_calls_before_failure = fail_realloc;
        run.result = vidrask::parse_number_list(&count, &array, text);
        malloc_calls_before_failure = -1;
        realloc_calls_before_failure = -1;
    });
    EXPECT_GE(count, 0);
    // An array must exist exactly when at least one element is counted, for rejected lists as
    // well.
    EXPECT_EQ(array == nullptr, count == 0);
    // With a null array and count 0 this is an empty range. A negative count, already reported
    // above, is treated as 0 so that no invalid range is built.
    run.elements.assign(array, array + (count > 0 ? count : 0));
    std::free(array);
    return run;
}

TEST(NumberListTest, Lists) {
    // A rejected element still takes a place, as 0.0. When a comma follows it, the array grows by
    // one more 0.0 before the parser gives up: "1,x,3" leaves 1, 0, 0, and the 3 does not appear.
    static const struct {
        const char* text;
        int result;
        std::vector<double> elements;
        std::string output;
    } cases[] = {
        {"1,2,3", 0, {1.0, 2.0, 3.0}, ""},
        {"2.5", 0, {2.5}, ""},
        {"0", 0, {0.0}, ""},
        {"-1.5,1e2,0,+4", 0, {-1.5, 100.0, 0.0, 4.0}, ""},
        {" 1, 2", 0, {1.0, 2.0}, ""},
        {"1;2", 0, {1.0}, ""},
        {"1e,2", 0, {1.0, 2.0}, ""},
        {"0.0", -1, {0.0}, not_double("0.0")},
        {"-0", -1, {0.0}, not_double("-0")},
        // The message names the element alone, not the rest of the list.
        {"5,0.0,7", -1, {5.0, 0.0, 0.0}, not_double("0.0")},
        {"1,x,3", -1, {1.0, 0.0, 0.0}, not_double("x")},
        {"1, ,3", -1, {1.0, 0.0, 0.0}, not_double(" ")},
        {"", -1, {0.0}, kEmptyMessage},
        {",1", -1, {0.0}, kEmptyMessage},
        {"1,", -1, {1.0, 0.0}, kEmptyMessage},
        {"1,,2", -1, {1.0, 0.0}, kEmptyMessage},
        {",", -1, {0.0}, kEmptyMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("list >") + c.text + "<");
        ListRun run = parse(c.text);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.elements, c.elements);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(NumberListTest, LongListGrowsOneElementAtATime) {
    std::string text;
    std::vector<double> expected;
    for (int i = 1; i <= 5000; ++i) {
        // A fraction of .25 is exact in binary, so the parsed values can be compared with i + 0.25
        // without a tolerance.
        text += (i > 1 ? "," : "") + std::to_string(i) + ".25";
        expected.push_back(i + 0.25);
    }
    ListRun run = parse(text.c_str());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.elements, expected);
    EXPECT_EQ(run.output, "");
}

TEST(NumberListTest, LongElementIsReadWhole) {
    // An element longer than any fixed buffer: 20000 digits after "0.".
    std::string element = "0." + std::string(20000, '0') + "1";
    // Ordinary elements on both sides make the parser find the long one's end by its comma; the
    // message must then repeat all 20003 characters.
    std::string text = "3," + element + ",4";
    ListRun run = parse(text.c_str());
    EXPECT_EQ(run.result, -1);  // 1e-20001 underflows to zero
    EXPECT_EQ(run.output, not_double(element));

    std::string digits = std::string(20000, '1');
    // 20000 ones exceed the largest double, so the conversion gives infinity. Unlike the underflow
    // above, this overflow is accepted.
    ListRun big = parse(("2," + digits).c_str());
    EXPECT_EQ(big.result, 0);
    ASSERT_EQ(big.elements.size(), 2u);
    EXPECT_TRUE(std::isinf(big.elements[1]));
}

TEST(NumberListTest, FirstArrayCannotBeObtained) {
    // A count of 0 fails the first malloc after arming, while -1 leaves realloc alone.
    ListRun run = parse("1,2", 0, -1);
    EXPECT_EQ(run.result, -1);
    EXPECT_TRUE(run.elements.empty());
    EXPECT_EQ(run.output, kNoMemoryMessage);
}

TEST(NumberListTest, FailedGrowthKeepsTheElementsRead) {
    // The number is how many resizes succeed first. With 0, making room for the second element
    // fails and only 1.0 remains; four elements need three resizes, so 2 fails the last one.
    static const struct {
        int fail_realloc;
        std::vector<double> elements;
    } cases[] = {
        {0, {1.0}},
        {1, {1.0, 2.0}},
        {2, {1.0, 2.0, 3.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("resize " + std::to_string(c.fail_realloc + 1) + " fails");
        ListRun run = parse("1,2,3,4", -1, c.fail_realloc);
        EXPECT_EQ(run.result, -1);
        EXPECT_EQ(run.elements, c.elements);
        EXPECT_EQ(run.output, kNoMemoryMessage);
    }
    // The resize follows a rejected element; its failure adds its own message.
    ListRun rejected = parse("1,x,3", -1, 1);
    EXPECT_EQ(rejected.result, -1);
    // The first resize made room for x, stored as 0.0; the second failed, so the third place seen
    // in the Lists test is absent.
    EXPECT_EQ(rejected.elements, (std::vector<double>{1.0, 0.0}));
    EXPECT_EQ(rejected.output, not_double("x") + kNoMemoryMessage);
}

}  // namespace
