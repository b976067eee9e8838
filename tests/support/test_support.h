// Shared helpers of the test suites: temporary folders, captured console
// output, whole-file reads and writes, the program's console texts and
// output names; runs of the built program are in program_run.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace vidrask_test {

using Bytes = std::vector<std::uint8_t>;

/// A memory page: the unit a pipe holds its bytes in and a tmpfs gives a
/// file room in.
inline constexpr std::int64_t kPage = 4096;

/// A fresh folder under $TMPDIR (or /tmp), removed with all it holds when
/// the object goes out of scope.
class ScopedTempDir {
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    const std::string& path() const { return path_; }
    /// path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

/// Runs `body` with file descriptor 1 redirected to a temporary file and
/// returns everything it printed to standard output.
std::string capture_stdout(const std::function<void()>& body);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
/// Names of the entries of a folder, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& path);

/// True in a CI run (VIDRASK_CI=1): a tool or device that a test needs and
/// does not find is then a failure, not a skip.
bool is_ci_run();

// The program's console texts, written out here from the program's manual
// so that a test compares its whole output.

/// The banner's three lines with their empty lines.
extern const std::string kBanner;
/// "Probiha ukladani..." with its empty line, and the 0 per cent line.
extern const std::string kSaving;
/// The parameter table showing the three values.
std::string parameter_table(const std::string& fic, const std::string& foc,
                            const std::string& sl);
/// The four-line listing of a video's properties.
std::string listing(int width, int height, int frames, int rate);
/// The progress lines that a run of `frames` frames prints after frames 0
/// to `last`: a line for each tenth d passed (10 x i > d x frames).
std::string progress_through(int last, int frames);
/// The count line that ends every run.
std::string count_line(int stored);
/// Banner and parameter table, as an accepted run prints them first.
std::string run_head(const std::string& fic, const std::string& foc, const std::string& sl);

/// The name of frame i's file after a run from out000.bmp ("out007.bmp"),
/// or of another `pattern` with one printf conversion for the number.
std::string numbered(int i, const char* pattern = "out%03d.bmp");

}  // namespace vidrask_test
