// Black-box tests of the program: the built binary runs in a fresh folder,
// and its whole console output, its files and its exit status are compared.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::frame_bmp;
using vidrask_test::numbered;
using vidrask_test::list_dir;
using vidrask_test::read_file;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

using vidrask_test::count_line;
using vidrask_test::kBanner;
using vidrask_test::kSaving;
using vidrask_test::listing;
using vidrask_test::parameter_table;

// The closing text of each run that ends with status 2. It follows the banner whether the parser
// already named the fault or the words parsed and their values were refused.
const std::string kBadArguments = "Chyba: spatne argumenty\n\n";

// Builds one progress line from a count of tenths: percent(3) gives "30% hotovo" and a line break.
std::string percent(int tenths) {
    return std::to_string(tenths * 10) + "% hotovo\n";
}

// Runs the program with `dir` as its folder, so the bare file names in `words` and in the expected
// tables mean files inside it.
RunResult run(const ScopedTempDir& dir, const std::vector<std::string>& words) {
    vidrask_test::Launch launch;
    launch.words = words;
    launch.folder = dir.path();
    return vidrask_test::run_program(launch);
}

// With no words at all the program explains itself and ends with status 0, unlike a run with wrong
// words, which ends with 2. The table shows the defaults that later tests rely on when they leave
// an option out: in.avi, out000.bmp and -1 for all frames.
TEST(ProgramTest, WithoutArgumentsPrintsTheHelpScreen) {
    ScopedTempDir dir;
    RunResult r = run(dir, {});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output,
              kBanner +
                  "  Pouziti: vidrask -[parametr1] [argument1] -[parametr2] [argument2] ...\n\n" +
                  parameter_table("in.avi", "out000.bmp", "-1") +
                  "  Priklad: vidrask -fic in.avi -foc out000.bmp\n\n"
                  "Poznamky:\n"
                  "Vstupni soubor je typu '24-bit Uncompressed AVI' bez zvukove stopy, tj. "
                  "obsahuje sekvenci 24-bitovych BMP souboru shodneho formatu. Tento typ je "
                  "oznacen prazdnym retezcem nebo retezcem DIB nachazejicim se za navestim "
                  "'vids' v hlavicce souboru AVI.\n");
    EXPECT_EQ(r.errors, "");
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// The folder is empty in each case, so even the default in.avi is missing. Status 2 instead of the
// 1 of a missing input shows that the arguments are judged before the input is opened.
TEST(ProgramTest, RefusesBadArgumentsWithStatus2AndTouchesNoFile) {
    struct Case {
        std::vector<std::string> words;
        // Printed in front of the banner; empty where the words parse and only their values are
        // refused.
        std::string parser_message;
    };
    const std::string long_name(4096, 'n');
    // The last four rows parse but make no valid run. CLIP.AVI is refused against clip.avi, so a
    // difference in letter case alone does not count as another name; in.avi as output collides
    // with the default input; and frame numbers below -1 have no meaning, since -1 stands for all
    // frames.
    const std::vector<Case> cases = {
        {{"in.avi"}, "\nChyba: argument >in.avi< nema navesti\n\n"},
        {{"-x", "-fic", "a.avi"}, "\nChyba: nezname navesti >-x<\n\n"},
        {{"-FIC", "a.avi"}, "\nChyba: nezname navesti >-FIC<\n\n"},
        {{"-fic"}, "\nChyba: navesti >-fic< nema argument\n\n"},
        {{"-fic", "-foc", "b.bmp"}, "\nChyba: navesti >-fic< nema argument\n\n"},
        {{"-sl", "x"}, "Chyba: nespravny typ argumentu >x<, ocekavan typ long\n"},
        {{"-sl", "00"}, "Chyba: nespravny typ argumentu >00<, ocekavan typ long\n"},
        {{"-foc", long_name}, "\nChyba: argument >" + long_name + "< je prilis dlouhy\n\n"},
        {{"-fic", "clip.avi", "-foc", "CLIP.AVI"}, ""},
        {{"-foc", "in.avi"}, ""},
        {{"-sl", "-2"}, ""},
        {{"-sl", "-3000000000"}, ""},
    };
    for (const Case& c : cases) {
        // The option alone does not tell the rows apart, so its argument is added, cut to 20
        // characters to keep the 4096-character name from flooding a failure message.
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1].substr(0, 20) : ""));
        ScopedTempDir dir;
        RunResult r = run(dir, c.words);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.output, c.parser_message + kBanner + kBadArguments);
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
}

// No -foc is given, so the names count up from the default out000.bmp.
TEST(ProgramTest, StoresEveryFrameOfATenFrameVideo) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("clip.avi"), 5, 3, 10, 25);
    RunResult r = run(dir, {"-fic", "clip.avi"});
    std::string progress;
    // Ten frames end at 80%: the run prints no line for 90% or 100%. The number of lines depends
    // on the number of frames; three frames give two lines and a thousand give nine.
    for (int tenth = 1; tenth <= 8; ++tenth) {
        progress += percent(tenth);
    }
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, kBanner + parameter_table("clip.avi", "out000.bmp", "-1") +
                            listing(5, 3, 10, 25) + kSaving + progress + count_line(10));
    // The list is compared in order, so the names must be added sorted: clip.avi comes before the
    // out files.
    std::vector<std::string> expected_names = {"clip.avi"};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_file(dir.file(numbered(i))), frame_bmp(5, 3, i));
        expected_names.push_back(numbered(i));
    }
    EXPECT_EQ(list_dir(dir.path()), expected_names);
}

// Frames count from 0, so 5 is the last of the six. A run of one frame prints neither the saving
// line nor percentages, and last.bmp has no counter that could run out, so the status stays 0.
TEST(ProgramTest, StoresOneFrameWithoutProgress) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 4, 2, 6, 30);
    RunResult r = run(dir, {"-sl", "5", "-foc", "last.bmp"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "last.bmp", "5") +
                            listing(4, 2, 6, 30) + count_line(1));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.avi", "last.bmp"}));
    EXPECT_EQ(read_file(dir.file("last.bmp")), frame_bmp(4, 2, 5));
}

// An empty video is no error: the saving line still appears, the count is 0, and no file is made
// under the first name.
TEST(ProgramTest, AVideoWithoutFramesStoresNothing) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 8, 8, 0, 25);
    RunResult r = run(dir, {"-fic", "in.avi", "-foc", "o0.bmp"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "o0.bmp", "-1") +
                            listing(8, 8, 0, 25) + kSaving + count_line(0));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.avi"});
}

// Ten frames are numbered 0 to 9, so 10 is the first number out of range. Only the header tells
// that, which is why the listing comes first and the status is 1, not the 2 of bad arguments.
TEST(ProgramTest, RefusesAFrameOutOfRangeAfterTheListing) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 2, 2, 10, 25);
    RunResult r = run(dir, {"-sl", "10"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "out000.bmp", "10") +
                            listing(2, 2, 10, 25) + "Chyba: zadani snimku mimo rozsah\n" +
                            count_line(0));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.avi"});
}

// The count line closes a failed run too, here with 0 and without a listing, because no header was
// read.
TEST(ProgramTest, AMissingInputEndsWithStatus1) {
    ScopedTempDir dir;
    RunResult r = run(dir, {"-fic", "missing.avi"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("missing.avi", "out000.bmp", "-1") +
                            "Chyba: soubor nelze otevrit\n\n" + count_line(0));
    EXPECT_TRUE(list_dir(dir.path()).empty());
}

// A folder can be opened for reading, but not read, so the failure shows up at the header and not
// at the opening as for a missing file.
TEST(ProgramTest, ADirectoryAsInputIsAnUnreadableHeader) {
    ScopedTempDir dir;
    ASSERT_EQ(::mkdir(dir.file("clip.avi").c_str(), 0700), 0);
    RunResult r = run(dir, {"-fic", "clip.avi"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("clip.avi", "out000.bmp", "-1") +
                            "Chyba: nelze nacist hlavicku\n" + count_line(0));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"clip.avi"});
}

// The output is opened only when the first frame is stored, so the listing and the saving line
// come before the error. The missing folder is not created.
TEST(ProgramTest, AnOutputInAMissingFolderCannotBeOpened) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 2, 2, 3, 25);
    RunResult r = run(dir, {"-foc", "nowhere/out000.bmp"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "nowhere/out000.bmp", "-1") +
                            listing(2, 2, 3, 25) + kSaving + "Chyba: soubor nelze otevrit\n" +
                            count_line(0));
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.avi"});
}

// The header still promises eight frames; only the data ends early. The message names the frame by
// its number from 0, so #5 is the sixth frame, and the count of 5 is the frames 0 to 4 stored
// before it.
TEST(ProgramTest, AFrameThatCannotBeReadEndsTheRunAndKeepsTheFramesBefore) {
    ScopedTempDir dir;
    const int width = 3, height = 2, frames = 8, cut_frame = 5;
    Bytes avi = vidrask_test::make_avi(width, height, frames, 25);
    // Cut the file in the middle of frame 5's pixel data.
    avi.resize(static_cast<size_t>(vidrask_test::fixture_frame_offset(width, height, cut_frame)) +
               3);
    vidrask_test::write_file(dir.file("in.avi"), avi);
    RunResult r = run(dir, {"-fic", "in.avi"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "out000.bmp", "-1") +
                            listing(width, height, frames, 25) + kSaving + percent(1) +
                            percent(2) + percent(3) + percent(4) + "Chyba: nelze nacist snimek #5\n" +
                            count_line(cut_frame));
    for (int i = 0; i < cut_frame; ++i) {
        EXPECT_EQ(read_file(dir.file(numbered(i))), frame_bmp(width, height, i));
    }
    // Five frames and in.avi make six entries: the unreadable frame leaves no file of its own, not
    // even an empty one.
    EXPECT_EQ(list_dir(dir.path()).size(), static_cast<size_t>(cut_frame + 1));
}

// The name is advanced after each stored frame, the last one included. Frame 999 is therefore
// written to out999.bmp and counted, and the run still ends with status 1 because three digits
// cannot hold 1000. An explicit -1 means the same as leaving -sl out.
TEST(ProgramTest, TheNameRunsOutAfterOut999) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 1, 1, 1000, 25);
    RunResult r = run(dir, {"-sl", "-1"});
    std::string progress;
    for (int tenth = 1; tenth <= 9; ++tenth) {
        progress += percent(tenth);
    }
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "out000.bmp", "-1") +
                            listing(1, 1, 1000, 25) + kSaving + progress +
                            "Chyba: nelze generovat dalsi jmeno souboru\n" + count_line(1000));
    EXPECT_EQ(list_dir(dir.path()).size(), 1001u);
    EXPECT_EQ(read_file(dir.file("out999.bmp")), frame_bmp(1, 1, 999));
}

// The name is advanced even when no further frame follows, so 999.bmp fails here although the one
// frame asked for is stored and counted.
TEST(ProgramTest, AOneFrameRunWhoseNameCannotAdvanceFailsAfterWritingIt) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 2, 1, 3, 25);
    RunResult r = run(dir, {"-foc", "999.bmp", "-sl", "1"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "999.bmp", "1") +
                            listing(2, 1, 3, 25) + "Chyba: nelze generovat dalsi jmeno souboru\n" +
                            count_line(1));
    EXPECT_EQ(read_file(dir.file("999.bmp")), frame_bmp(2, 1, 1));
}

// Without a counter the name stays as it is, which is no error. Each frame rewrites the same file:
// the count says 3 frames, but one file remains, holding frame 2.
TEST(ProgramTest, ANameWithoutDigitsKeepsTheLastFrame) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 2, 2, 3, 25);
    RunResult r = run(dir, {"-foc", "frame.bmp"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "frame.bmp", "-1") +
                            listing(2, 2, 3, 25) + kSaving + percent(1) + percent(2) +
                            count_line(3));
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"frame.bmp", "in.avi"}));
    EXPECT_EQ(read_file(dir.file("frame.bmp")), frame_bmp(2, 2, 2));
}

TEST(ProgramTest, ADigitInAFolderNameIsNeverCounted) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 2, 2, 3, 25);
    ASSERT_EQ(::mkdir(dir.file("run5").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("run6").c_str(), 0700), 0);
    // If the 5 in run5 were taken as the counter, the second frame would go to run6/frame.bmp.
    // That file exists beforehand with known bytes, so such a write would show.
    vidrask_test::write_file(dir.file("run6/frame.bmp"), Bytes{1, 2, 3});
    RunResult r = run(dir, {"-foc", "run5/frame.bmp"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, kBanner + parameter_table("in.avi", "run5/frame.bmp", "-1") +
                            listing(2, 2, 3, 25) + kSaving + percent(1) + percent(2) +
                            count_line(3));
    EXPECT_EQ(read_file(dir.file("run5/frame.bmp")), frame_bmp(2, 2, 2));
    EXPECT_EQ(read_file(dir.file("run6/frame.bmp")), (Bytes{1, 2, 3}));
}

// These names pass the argument check, which would end with status 2; the clash is found when the
// output is about to be written, hence status 1 after the listing.
TEST(ProgramTest, NeverOverwritesTheInput) {
    const std::string kSame = "Chyba: vystupni soubor je totozny se vstupnim\n";
    struct Case {
        const char* what;
        std::vector<std::string> words;
        // Frames written before the refusal, as the count line reports them.
        int stored;
        std::string progress;
    };
    const std::vector<Case> cases = {
        // out000.avi is written, then the name advances onto the input.
        {"counted onto the input", {"-fic", "out001.avi", "-foc", "out000.avi"}, 1, ""},
        {"the same file by another path", {"-fic", "out001.avi", "-foc", "./out001.avi"}, 0, ""},
        {"a hard link", {"-fic", "out001.avi", "-foc", "alias.bmp"}, 0, ""},
        {"one frame", {"-fic", "out001.avi", "-foc", "alias.bmp", "-sl", "2"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTempDir dir;
        Bytes avi = vidrask_test::make_avi(2, 2, 3, 25);
        vidrask_test::write_file(dir.file("out001.avi"), avi);
        // A second name for the same file: comparing names cannot tell that alias.bmp is the
        // input, only the identity of the file can.
        ASSERT_EQ(::link(dir.file("out001.avi").c_str(), dir.file("alias.bmp").c_str()), 0);
        RunResult r = run(dir, c.words);
        // Six words mean that -sl is among them. The rows must keep -fic first and -foc second,
        // since words 1 and 3 are used below as the two file names.
        bool one_frame = c.words.size() == 6;
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, kBanner +
                                parameter_table(c.words[1], c.words[3], one_frame ? "2" : "-1") +
                                listing(2, 2, 3, 25) + (one_frame ? "" : kSaving) + kSame +
                                count_line(c.stored));
        EXPECT_EQ(read_file(dir.file("out001.avi")), avi);
    }
}

}  // namespace
