// The parts of the test support that the POSIX and the Windows builds
// share: whole-file reads and writes with standard C streams, the
// program's console texts, written out here from the program's manual so
// that a test compares its whole output, and numbered output names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

namespace vidrask_test {

// Set to exactly "1"; any other value, such as "true" or an empty one, counts as no.
bool is_ci_run() {
    const char* flag = std::getenv("VIDRASK_CI");
    return flag != nullptr && std::string(flag) == "1";
}

void write_file(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    // An empty vector may have a null data(), so nothing is written then; fopen has already
    // created the file or emptied an old one.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

// A file that cannot be opened gives the same empty result as an empty file, so a test that must
// tell them apart has to check for the file itself.
Bytes read_file(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    std::uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    std::fclose(file);
    return bytes;
}

// Tests compare these texts byte for byte, so spaces and blank lines count as much as the words.
const std::string kBanner =
    "Program VIDRASK, rozklad nekomprimovaneho AVI do BMP souboru\n"
    "\n"
    "    Verze: 1.2 (20061215 96768B)\n"
    "    Prenositelna verze v C++\n"
    "\n";

// Holds the 0% line already, which is why progress_through() begins at 10%.
const std::string kSaving = "Probiha ukladani...\n\n 0% hotovo\n";

std::string parameter_table(const std::string& fic, const std::string& foc,
                            const std::string& sl) {
    return "Parametry:\n"
           "nazev   vyznam                                 aktualni hodnota\n"
           "------------------------------------------------------------------------\n"
           "fic     jmeno vstupniho souboru                " + fic + "\n"
           "foc     referencni jmeno vystupnich souboru    " + foc + "\n"
           "sl      snimek k ulozeni (-1 vsechny)          " + sl + "\n\n";
}

// The frame count is followed by a space before the line break, unlike the other lines; it belongs
// to the expected text.
std::string listing(int width, int height, int frames, int rate) {
    return "   Sirka obrazku: " + std::to_string(width) + " pixelu\n" +
           "   Vyska obrazku: " + std::to_string(height) + " pixelu\n" +
           "          Snimku: " + std::to_string(frames) + " \n" +
           "       Frekvence: " + std::to_string(rate) + " snimku/sekundu\n\n";
}

// The lines printed up to and including frame `last`, counted from 0. A tenth is reported at the
// first frame past it: of 20 frames, frame 3 gives 10% (30 > 20) and frame 5 gives 20% (50 > 40).
// A frame gives at most one line, so 3 frames end at 20%, and 100% is not reached while `last` is
// below `frames`.
std::string progress_through(int last, int frames) {
    std::string lines;
    int tenth = 1;
    for (int i = 0; i <= last; ++i) {
        // Multiplied in 64 bits, so that large frame counts do not overflow an int.
        if (10LL * i > static_cast<long long>(tenth) * frames) {
            lines += std::to_string(tenth * 10) + "% hotovo\n";
            ++tenth;
        }
    }
    return lines;
}

std::string count_line(int stored) {
    return "\nUlozeno snimku: " + std::to_string(stored) + "\n";
}

std::string run_head(const std::string& fic, const std::string& foc, const std::string& sl) {
    return kBanner + parameter_table(fic, foc, sl);
}

// The pattern must hold one conversion for an int: "out%03d.bmp" with 5 gives "out005.bmp". Names
// longer than 255 characters are cut.
std::string numbered(int i, const char* pattern) {
    char name[256];
    std::snprintf(name, sizeof name, pattern, i);
    return name;
}

}  // namespace vidrask_test
