// Tests of the fixed console texts: every section and tail alone and
// together, compared whole with the bytes the program must print.
#include "cli/cli.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using vidrask_test::capture_stdout;
using vidrask_test::kBanner;


const std::string kUsage =
    "  Pouziti: vidrask -[parametr1] [argument1] -[parametr2] [argument2] ...\n"
    "\n";

const std::string kNotesText =
    "Vstupni soubor je typu '24-bit Uncompressed AVI' bez zvukove stopy, tj. obsahuje "
    "sekvenci 24-bitovych BMP souboru shodneho formatu. Tento typ je oznacen prazdnym "
    "retezcem nebo retezcem DIB nachazejicim se za navestim 'vids' v hlavicce souboru AVI.";

// This string is built from kNotesText when the program starts, so it must stay below it: objects
// in one source file are initialised in the order of their definitions.
const std::string kExample =
    "  Priklad: vidrask -fic in.avi -foc out000.bmp\n"
    "\n"
    "Poznamky:\n" +
    kNotesText + "\n";

// The table built column by column: name at 0, meaning at 8, value at 47.
std::string row(const std::string& name, const std::string& meaning, const std::string& value) {
    std::string line = name;
    // resize pads with spaces but would also cut a longer text, so a name must fit 8 characters
    // and name and meaning together 47. The value is appended afterwards and keeps its full
    // length.
    line.resize(8, ' ');
    line += meaning;
    line.resize(47, ' ');
    return line + value + "\n";
}

std::string table(const std::string& fic, const std::string& foc, const std::string& sl) {
    return "Parametry:\n" + row("nazev", "vyznam", "aktualni hodnota") +
           std::string(72, '-') + "\n" +
           row("fic", "jmeno vstupniho souboru", fic) +
           row("foc", "referencni jmeno vystupnich souboru", foc) +
           row("sl", "snimek k ulozeni (-1 vsechny)", sl) + "\n";
}

// The defaults match the values used in the help screen, so tests that concern just the section
// and tail can leave them out.
std::string print(int section, int tail, const char* fic = "in.avi",
                  const char* foc = "out000.bmp", std::int32_t sl = -1) {
    return capture_stdout([&] { vidrask::print_console_texts(section, tail, fic, foc, sl); });
}

TEST(ConsoleTextsTest, NotesAreOneLineOf247Characters) {
    // Guards the expected text itself, which is joined from several literals where a lost or
    // doubled space would be easy to miss.
    EXPECT_EQ(kNotesText.size(), 247u);
}

// The two numbers work independently, with the section printed before the tail. Section 0 is the
// banner and 1 the table; tail 1 is the usage line and 2 the example with notes. Other numbers
// print nothing for their half and do not suppress the other one.
TEST(ConsoleTextsTest, EverySectionWithEveryTail) {
    const std::string parameters = table("in.avi", "out000.bmp", "-1");
    const struct {
        int section;
        std::string head;
    } sections[] = {{0, kBanner}, {1, parameters}, {2, ""}, {-1, ""}};
    const struct {
        int tail;
        std::string text;
    } tails[] = {{0, ""}, {1, kUsage}, {2, kExample}, {3, ""}, {-1, ""}};
    for (const auto& s : sections) {
        for (const auto& t : tails) {
            SCOPED_TRACE("section " + std::to_string(s.section) + ", tail " +
                         std::to_string(t.tail));
            EXPECT_EQ(print(s.section, t.tail), s.head + t.text);
        }
    }
}

// The full screen takes two calls, banner with usage and then table with example. It is spelled
// out here rather than built with table(), so a mistake in the row helper cannot hide in both the
// expected and the printed text.
TEST(ConsoleTextsTest, HelpScreen) {
    std::string screen = print(0, 1) + print(1, 2);
    const std::string expected =
        "Program VIDRASK, rozklad nekomprimovaneho AVI do BMP souboru\n"
        "\n"
        "    Verze: 1.2 (20061215 96768B)\n"
        "    Prenositelna verze v C++\n"
        "\n"
        "  Pouziti: vidrask -[parametr1] [argument1] -[parametr2] [argument2] ...\n"
        "\n"
        "Parametry:\n"
        "nazev   vyznam                                 aktualni hodnota\n"
        "------------------------------------------------------------------------\n"
        "fic     jmeno vstupniho souboru                in.avi\n"
        "foc     referencni jmeno vystupnich souboru    out000.bmp\n"
        "sl      snimek k ulozeni (-1 vsechny)          -1\n"
        "\n"
        "  Priklad: vidrask -fic in.avi -foc out000.bmp\n"
        "\n"
        "Poznamky:\n" +
        kNotesText + "\n";
    EXPECT_EQ(screen, expected);
}

// Values must appear unaltered: the %s inside a name has to come out as typed, an empty name
// leaves its column blank, and the number is tried at both ends of its 32-bit range.
TEST(ConsoleTextsTest, TableShowsValuesAsGiven) {
    const std::string long_name(300, 'n');
    static const struct {
        const char* fic;
        const char* foc;
        std::int32_t sl;
        const char* sl_text;
    } cases[] = {
        {"clip.avi", "frame.bmp", 0, "0"},
        {"clip.avi", "frame.bmp", -1, "-1"},
        {"clip.avi", "frame.bmp", 2147483647, "2147483647"},
        {"clip.avi", "frame.bmp", INT32_MIN, "-2147483648"},
        {"", "out000.bmp", 7, "7"},
        {"a b%s.avi", "", 12, "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("fic >") + c.fic + "<, sl " + c.sl_text);
        EXPECT_EQ(print(1, 0, c.fic, c.foc, c.sl), table(c.fic, c.foc, c.sl_text));
    }
    // A name of 300 characters must be printed whole, neither cut nor wrapped.
    EXPECT_EQ(print(1, 0, long_name.c_str(), "x", 1), table(long_name, "x", "1"));
}

TEST(ConsoleTextsTest, EmptyInputNameEndsRowAtValueColumn) {
    // With no name the row still carries its padding up to column 47 and then ends, so trailing
    // spaces are part of the output. Matching the start of the next row shows that no extra line
    // slips in.
    std::string text = print(1, 0, "", "out000.bmp", -1);
    EXPECT_NE(text.find("\nfic     jmeno vstupniho souboru                \nfoc "),
              std::string::npos);
}

}  // namespace
