// Tests of the option parser: the label test, the conversion of the frame
// number, and whole command lines with the messages they print.
#include "cli/cli.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using vidrask_test::capture_stdout;

TEST(OptionParserTest, IsLabel) {
    // A dash starts a label unless a digit follows it directly, which lets "-5" serve as an
    // argument. The dash must be the first character, so " -fic" is no label, while "-.5" is one
    // because a point is not a digit.
    static const struct {
        const char* word;
        int expected;
    } cases[] = {
        {"-fic", 1}, {"-", 1},   {"--", 1},  {"-.5", 1}, {"-x", 1},   {"- ", 1},
        {"-5", 0},   {"-0", 0},  {"-9", 0},  {"fic", 0}, {"", 0},     {"5", 0},
        {"+5", 0},   {" -fic", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("word >") + c.word + "<");
        EXPECT_EQ(vidrask::is_label(c.word), c.expected);
    }
}

TEST(OptionParserTest, ReadLong) {
    // Values beyond 32 bits are clamped to the nearest limit and still accepted: 3000000000 gives
    // 2147483647. Zero is accepted only as "0". Reading is decimal, so "0x5" stops at the x with 0
    // and is rejected, whereas "5x" gives 5.
    static const struct {
        const char* text;
        int result;
        std::int32_t value;
    } cases[] = {
        {"0", 0, 0},
        {"3", 0, 3},
        {"+5", 0, 5},
        {"5x", 0, 5},
        {"-7", 0, -7},
        {"-1", 0, -1},
        {" 12", 0, 12},
        {"2147483647", 0, 2147483647},
        {"2147483648", 0, 2147483647},
        {"3000000000", 0, 2147483647},
        {"99999999999999999999999", 0, 2147483647},
        {"-2147483648", 0, INT32_MIN},
        {"-2147483649", 0, INT32_MIN},
        {"-3000000000", 0, INT32_MIN},
        {"-99999999999999999999999", 0, INT32_MIN},
        {"00", -1, 0},
        {"-0", -1, 0},
        {"+0", -1, 0},
        {"0x5", -1, 0},
        {"x", -1, 0},
        {"", -1, 0},
        {" 0", -1, 0},
        {"0 ", -1, 0},
        {"-", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("text >") + c.text + "<");
        // 99 is not among the expected values, so a target left unwritten shows up as a failure.
        std::int32_t target = 99;
        int result = 0;
        std::string output =
            capture_stdout([&] { result = vidrask::read_long(&target, c.text); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(target, c.value);  // stored also when rejected
        std::string expected_output =
            c.result == 0 ? ""
                          : std::string("Chyba: nespravny typ argumentu >") + c.text +
                                "<, ocekavan typ long\n";
        EXPECT_EQ(output, expected_output);
    }
}

TEST(OptionParserTest, RequireArgumentReadsNoWordBeyondTheLast) {
    // argv[argc] is left out of the array on purpose: the count is the only
    // guard, so a read of it would be caught by the sanitizers.
    std::vector<std::string> words = {"prog", "-fic"};
    std::vector<char*> argv;
    // The pointers lead into the strings of the vector, which must therefore not be changed or
    // resized while argv is in use.
    for (auto& w : words) argv.push_back(&w[0]);
    int result = 0;
    std::string output = capture_stdout(
        [&] { result = vidrask::require_argument(2, argv.data(), 2); });
    // Index 2 equals the count, so there is no argument to look at, and the message names the word
    // before it, "-fic".
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, "\nChyba: navesti >-fic< nema argument\n\n");
}

// One run of parse_options over `words` (the program's name is added in
// front), starting from the entry point's defaults.
struct ParseRun {
    int result;
    // Both names are copied out of the buffers after the run, so they outlive the buffers and
    // compare as text.
    std::string fic;
    std::string foc;
    std::int32_t sl;
    std::string output;
};

// Builds the argument vector the way main receives it and returns what the parser left in its
// three targets together with what it printed. The targets are filled in beforehand, so a case can
// tell a value that was set from one that was left alone.
ParseRun parse(const std::vector<std::string>& words) {
    std::vector<std::string> storage = {"vidrask"};
    // All words are in place before the first pointer is taken; adding a string later could move
    // the others and leave argv dangling.
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& w : storage) argv.push_back(&w[0]);
    // The closing null pointer matches what C promises for argv[argc]. It is not counted in the
    // size passed below.
    argv.push_back(nullptr);
    // The buffers are exactly name_capacity bytes, terminator included, so that the length limit
    // tested further down is the real size of the memory.
    std::vector<char> fic(vidrask::name_capacity, '\0');
    std::vector<char> foc(vidrask::name_capacity, '\0');
    std::strcpy(fic.data(), "in.avi");
    std::strcpy(foc.data(), "out000.bmp");
    ParseRun run;
    // This value stays when no -sl is given, or when the scan stops before reaching one.
    run.sl = -1;
    run.output = capture_stdout([&] {
        run.result = vidrask::parse_options(static_cast<int>(storage.size()), argv.data(),
                                            fic.data(), foc.data(), &run.sl);
    });
    run.fic = fic.data();
    run.foc = foc.data();
    return run;
}

TEST(OptionParserTest, CommandLines) {
    // Labels may come in any order, and a repeated one overrides the earlier value. The scan stops
    // at the first error but keeps what the pairs before it set: "-foc b.bmp -sl" fails with b.bmp
    // stored. An argument that looks like a label counts as missing, so "-fic -foc b.bmp"
    // complains about -fic, while "-sl -7" is fine.
    static const struct {
        std::vector<std::string> words;
        int result;
        const char* fic;
        const char* foc;
        std::int32_t sl;
        const char* output;
    } cases[] = {
        {{}, 0, "in.avi", "out000.bmp", -1, ""},
        {{"-fic", "a.avi", "-foc", "b.bmp", "-sl", "3"}, 0, "a.avi", "b.bmp", 3, ""},
        {{"-sl", "3", "-fic", "a.avi", "-foc", "b.bmp"}, 0, "a.avi", "b.bmp", 3, ""},
        {{"-foc", "b.bmp", "-sl", "3", "-fic", "a.avi"}, 0, "a.avi", "b.bmp", 3, ""},
        {{"-fic", "x.avi"}, 0, "x.avi", "out000.bmp", -1, ""},
        {{"-sl", "0"}, 0, "in.avi", "out000.bmp", 0, ""},
        {{"-sl", "-7"}, 0, "in.avi", "out000.bmp", -7, ""},
        {{"-sl", "1", "-sl", "2"}, 0, "in.avi", "out000.bmp", 2, ""},
        {{"-fic", "a.avi", "-fic", "c.avi"}, 0, "c.avi", "out000.bmp", -1, ""},
        {{"-sl", "3000000000"}, 0, "in.avi", "out000.bmp", 2147483647, ""},
        {{"-sl", "-3000000000"}, 0, "in.avi", "out000.bmp", INT32_MIN, ""},
        {{"-fic", "-5"}, 0, "-5", "out000.bmp", -1, ""},
        {{"-fic", ""}, 0, "", "out000.bmp", -1, ""},
        {{"-fic"}, -1, "in.avi", "out000.bmp", -1,
         "\nChyba: navesti >-fic< nema argument\n\n"},
        {{"-fic", "-foc", "b.bmp"}, -1, "in.avi", "out000.bmp", -1,
         "\nChyba: navesti >-fic< nema argument\n\n"},
        {{"-fic", "-"}, -1, "in.avi", "out000.bmp", -1,
         "\nChyba: navesti >-fic< nema argument\n\n"},
        {{"-sl"}, -1, "in.avi", "out000.bmp", -1, "\nChyba: navesti >-sl< nema argument\n\n"},
        {{"-foc", "b.bmp", "-sl"}, -1, "in.avi", "b.bmp", -1,
         "\nChyba: navesti >-sl< nema argument\n\n"},
        {{"in.avi"}, -1, "in.avi", "out000.bmp", -1,
         "\nChyba: argument >in.avi< nema navesti\n\n"},
        {{""}, -1, "in.avi", "out000.bmp", -1, "\nChyba: argument >< nema navesti\n\n"},
        {{"-5", "x"}, -1, "in.avi", "out000.bmp", -1, "\nChyba: argument >-5< nema navesti\n\n"},
        {{"-FIC", "a.avi"}, -1, "in.avi", "out000.bmp", -1, "\nChyba: nezname navesti >-FIC<\n\n"},
        {{"-fica", "a.avi"}, -1, "in.avi", "out000.bmp", -1,
         "\nChyba: nezname navesti >-fica<\n\n"},
        {{"-"}, -1, "in.avi", "out000.bmp", -1, "\nChyba: nezname navesti >-<\n\n"},
        {{"-x", "-fic", "a.avi"}, -1, "in.avi", "out000.bmp", -1,
         "\nChyba: nezname navesti >-x<\n\n"},
        {{"-fic", "a.avi", "b"}, -1, "a.avi", "out000.bmp", -1,
         "\nChyba: argument >b< nema navesti\n\n"},
        // A rejected number leaves 0 in sl, and the scan stops there.
        {{"-sl", "00", "-fic", "a.avi"}, -1, "in.avi", "out000.bmp", 0,
         "Chyba: nespravny typ argumentu >00<, ocekavan typ long\n"},
        {{"-sl", "5", "-sl", "x"}, -1, "in.avi", "out000.bmp", 0,
         "Chyba: nespravny typ argumentu >x<, ocekavan typ long\n"},
        {{"-sl", ""}, -1, "in.avi", "out000.bmp", 0,
         "Chyba: nespravny typ argumentu ><, ocekavan typ long\n"},
        // A label stands where an argument is expected after a pair.
        {{"-fic", "a.avi", "-foc"}, -1, "a.avi", "out000.bmp", -1,
         "\nChyba: navesti >-foc< nema argument\n\n"},
    };
    for (const auto& c : cases) {
        std::string trace;
        // The table rows have no names, so the words themselves identify a failing case; the marks
        // around each word make an empty one visible.
        for (const auto& w : c.words) trace += " >" + w + "<";
        SCOPED_TRACE("words" + trace);
        ParseRun run = parse(c.words);
        EXPECT_EQ(run.result, c.result);
        // The left side is a std::string, so this compares characters and not the addresses of the
        // literals.
        EXPECT_EQ(run.fic, c.fic);
        EXPECT_EQ(run.foc, c.foc);
        EXPECT_EQ(run.sl, c.sl);
        // The whole output is compared, blank lines included: messages about labels and missing
        // arguments are framed by empty lines, whereas those about a rejected number are not.
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(OptionParserTest, NameOfFullCapacityIsRefused) {
    // One byte is left for the terminator, so a name of capacity minus one characters is the
    // longest that fits, and one of full capacity is the shortest that must be refused.
    const std::string longest(vidrask::name_capacity - 1, 'a');
    const std::string too_long(vidrask::name_capacity, 'b');

    // Adding one character to the longest name gives exactly the full capacity. The first pair is
    // stored before the second is refused, and foc keeps its default instead of a shortened name.
    ParseRun fits = parse({"-fic", longest, "-foc", longest + "x"});
    EXPECT_EQ(fits.result, -1);
    EXPECT_EQ(fits.fic, longest);
    EXPECT_EQ(fits.foc, "out000.bmp");
    EXPECT_EQ(fits.output, "\nChyba: argument >" + longest + "x< je prilis dlouhy\n\n");

    // The refusal ends the scan, so the 4 that follows never reaches sl.
    ParseRun refused = parse({"-fic", too_long, "-sl", "4"});
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.fic, "in.avi");
    EXPECT_EQ(refused.sl, -1);
    EXPECT_EQ(refused.output, "\nChyba: argument >" + too_long + "< je prilis dlouhy\n\n");

    // The limit must be the same for both names, so the longest one is also tried as foc.
    ParseRun output = parse({"-foc", longest});
    EXPECT_EQ(output.result, 0);
    EXPECT_EQ(output.foc, longest);
}

}  // namespace
