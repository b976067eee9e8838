// The program's fixed console texts: the banner, the parameter table with
// the current values, the usage line, and the example with the notes on the
// accepted input. The entry point composes its screens from these parts.
#include "cli/cli.h"

#include <cstdint>
#include <cstdio>

namespace vidrask {

namespace {

// Texts that end in "\n" are followed by an empty line, since puts adds one
// more line break.
constexpr const char* kBannerName =
    "Program VIDRASK, rozklad nekomprimovaneho AVI do BMP souboru\n";
constexpr const char* kBannerVersion = "    Verze: 1.2 (20061215 96768B)";
constexpr const char* kBannerPort = "    Prenositelna verze v C++\n";

// Table columns: name at 0, meaning at 8, value at 47.
constexpr const char* kParametersTitle = "Parametry:";
constexpr const char* kParametersHeading =
    "nazev   vyznam                                 aktualni hodnota";
constexpr const char* kParametersRule =
    "------------------------------------------------------------------------";
constexpr const char* kRowInput = "fic     jmeno vstupniho souboru                %s\n";
constexpr const char* kRowOutput = "foc     referencni jmeno vystupnich souboru    %s\n";
constexpr const char* kRowFrame = "sl      snimek k ulozeni (-1 vsechny)          %li\n\n";

constexpr const char* kUsage =
    "  Pouziti: vidrask -[parametr1] [argument1] -[parametr2] [argument2] ...\n";

constexpr const char* kExample = "  Priklad: vidrask -fic in.avi -foc out000.bmp\n";
constexpr const char* kNotesTitle = "Poznamky:";
constexpr const char* kNotes =
    "Vstupni soubor je typu '24-bit Uncompressed AVI' bez zvukove stopy, tj. "
    "obsahuje sekvenci 24-bitovych BMP souboru shodneho formatu. Tento typ je "
    "oznacen prazdnym retezcem nebo retezcem DIB nachazejicim se za navestim "
    "'vids' v hlavicce souboru AVI.";

void print_banner() {
    std::puts(kBannerName);
    std::puts(kBannerVersion);
    std::puts(kBannerPort);
}

void print_parameters(const char* fic, const char* foc, std::int32_t sl) {
    std::puts(kParametersTitle);
    std::puts(kParametersHeading);
    std::puts(kParametersRule);
    std::printf(kRowInput, fic);
    std::printf(kRowOutput, foc);
    std::printf(kRowFrame, static_cast<long>(sl));
}

void print_example() {
    std::puts(kExample);
    std::puts(kNotesTitle);
    std::puts(kNotes);
}

}  // namespace

void print_console_texts(int section, int tail, const char* fic, const char* foc,
                         std::int32_t sl) {
    if (section == kBannerSection) {
        print_banner();
    } else if (section == kParameterSection) {
        print_parameters(fic, foc, sl);
    }
    if (tail == kUsageTail) {
        std::puts(kUsage);
    } else if (tail == kExampleTail) {
        print_example();
    }
}

}  // namespace vidrask
