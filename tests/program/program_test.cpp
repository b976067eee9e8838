// Black-box tests of the program: the built binary runs in a fresh folder,
// and its whole console output, its files and its exit status are compared.
#include <functional>
#include <thread>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/program_run.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::frame_bmp;
using vidrask_test::list_dir;
using vidrask_test::numbered;
using vidrask_test::read_file;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::Snapshot;

using vidrask_test::count_line;
using vidrask_test::kBanner;
using vidrask_test::kSaving;
using vidrask_test::listing;
using vidrask_test::parameter_table;

const std::string kBadArguments = "Chyba: spatne argumenty\n\n";

/// The progress lines from 10% to `last` x 10%.
std::string tenths(int last) {
    std::string lines;
    for (int tenth = 1; tenth <= last; ++tenth) {
        lines += std::to_string(tenth * 10) + "% hotovo\n";
    }
    return lines;
}

RunResult run(const ScopedTempDir& dir, const std::vector<std::string>& words) {
    vidrask_test::Launch launch;
    launch.words = words;
    launch.folder = dir.path();
    return vidrask_test::run_program(launch);
}

/// A run in a folder that `make` prepares: its console text, its exit
/// status, nothing on standard error, and the folder afterwards as before
/// but for the files `added` (name -> content).
struct RunCase {
    const char* name;
    std::function<void(const ScopedTempDir&)> make;
    std::vector<std::string> words;
    int exit_status;
    std::string output;
    std::function<Snapshot()> added;
};

/// A fixture video of `frames` frames written as `name`.
std::function<void(const ScopedTempDir&)> video(const char* name, int width, int height,
                                                  int frames, int rate) {
    return [=](const ScopedTempDir& dir) {
        vidrask_test::write_avi(dir.file(name), width, height, frames, rate);
    };
}

/// Frames first to last (both included) of a width x height video as
/// out000.bmp and on.
Snapshot numbered_frames(int width, int height, int first, int last) {
    Snapshot files;
    for (int i = first; i <= last; ++i) {
        files[numbered(i)] = frame_bmp(width, height, i);
    }
    return files;
}

std::string help_screen() {
    return kBanner +
           "  Pouziti: vidrask -[parametr1] [argument1] -[parametr2] [argument2] ...\n\n" +
           parameter_table("in.avi", "out000.bmp", "-1") +
           "  Priklad: vidrask -fic in.avi -foc out000.bmp\n\n"
           "Poznamky:\n"
           "Vstupni soubor je typu '24-bit Uncompressed AVI' bez zvukove stopy, tj. "
           "obsahuje sekvenci 24-bitovych BMP souboru shodneho formatu. Tento typ je "
           "oznacen prazdnym retezcem nebo retezcem DIB nachazejicim se za navestim "
           "'vids' v hlavicce souboru AVI.\n";
}

const std::vector<RunCase>& run_cases() {
    static const std::vector<RunCase> cases = {
        {"WithoutArgumentsPrintsTheHelpScreen", [](const ScopedTempDir&) {}, {}, 0, help_screen(),
         [] { return Snapshot(); }},
        {"StoresEveryFrameOfATenFrameVideo", video("clip.avi", 5, 3, 10, 25), {"-fic", "clip.avi"},
         0,
         kBanner + parameter_table("clip.avi", "out000.bmp", "-1") + listing(5, 3, 10, 25) +
             kSaving + tenths(8) + count_line(10),
         [] { return numbered_frames(5, 3, 0, 9); }},
        {"StoresOneFrameWithoutProgress", video("in.avi", 4, 2, 6, 30),
         {"-sl", "5", "-foc", "last.bmp"}, 0,
         kBanner + parameter_table("in.avi", "last.bmp", "5") + listing(4, 2, 6, 30) +
             count_line(1),
         [] { return Snapshot{{"last.bmp", frame_bmp(4, 2, 5)}}; }},
        {"AVideoWithoutFramesStoresNothing", video("in.avi", 8, 8, 0, 25),
         {"-fic", "in.avi", "-foc", "o0.bmp"}, 0,
         kBanner + parameter_table("in.avi", "o0.bmp", "-1") + listing(8, 8, 0, 25) + kSaving +
             count_line(0),
         [] { return Snapshot(); }},
        {"RefusesAFrameOutOfRangeAfterTheListing", video("in.avi", 2, 2, 10, 25), {"-sl", "10"}, 1,
         kBanner + parameter_table("in.avi", "out000.bmp", "10") + listing(2, 2, 10, 25) +
             "Chyba: zadani snimku mimo rozsah\n" + count_line(0),
         [] { return Snapshot(); }},
        {"AMissingInputEndsWithStatus1", [](const ScopedTempDir&) {}, {"-fic", "missing.avi"}, 1,
         kBanner + parameter_table("missing.avi", "out000.bmp", "-1") +
             "Chyba: soubor nelze otevrit\n\n" + count_line(0),
         [] { return Snapshot(); }},
        {"ADirectoryAsInputIsAnUnreadableHeader",
         [](const ScopedTempDir& dir) {
             ASSERT_EQ(::mkdir(dir.file("clip.avi").c_str(), 0700), 0);
         },
         {"-fic", "clip.avi"}, 1,
         kBanner + parameter_table("clip.avi", "out000.bmp", "-1") +
             "Chyba: nelze nacist hlavicku\n" + count_line(0),
         [] { return Snapshot(); }},
        {"AnOutputInAMissingFolderCannotBeOpened", video("in.avi", 2, 2, 3, 25),
         {"-foc", "nowhere/out000.bmp"}, 1,
         kBanner + parameter_table("in.avi", "nowhere/out000.bmp", "-1") + listing(2, 2, 3, 25) +
             kSaving + "Chyba: soubor nelze otevrit\n" + count_line(0),
         [] { return Snapshot(); }},
        // The file is cut in the middle of frame 5's pixel data.
        {"AFrameThatCannotBeReadEndsTheRunAndKeepsTheFramesBefore",
         [](const ScopedTempDir& dir) {
             Bytes avi = vidrask_test::make_avi(3, 2, 8, 25);
             avi.resize(static_cast<size_t>(vidrask_test::fixture_frame_offset(3, 2, 5)) + 3);
             vidrask_test::write_file(dir.file("in.avi"), avi);
         },
         {"-fic", "in.avi"}, 1,
         kBanner + parameter_table("in.avi", "out000.bmp", "-1") + listing(3, 2, 8, 25) +
             kSaving + tenths(4) + "Chyba: nelze nacist snimek #5\n" + count_line(5),
         [] { return numbered_frames(3, 2, 0, 4); }},
        {"TheNameRunsOutAfterOut999", video("in.avi", 1, 1, 1000, 25), {"-sl", "-1"}, 1,
         kBanner + parameter_table("in.avi", "out000.bmp", "-1") + listing(1, 1, 1000, 25) +
             kSaving + tenths(9) + "Chyba: nelze generovat dalsi jmeno souboru\n" +
             count_line(1000),
         [] { return numbered_frames(1, 1, 0, 999); }},
        {"AOneFrameRunWhoseNameCannotAdvanceFailsAfterWritingIt", video("in.avi", 2, 1, 3, 25),
         {"-foc", "999.bmp", "-sl", "1"}, 1,
         kBanner + parameter_table("in.avi", "999.bmp", "1") + listing(2, 1, 3, 25) +
             "Chyba: nelze generovat dalsi jmeno souboru\n" + count_line(1),
         [] { return Snapshot{{"999.bmp", frame_bmp(2, 1, 1)}}; }},
        {"ANameWithoutDigitsKeepsTheLastFrame", video("in.avi", 2, 2, 3, 25),
         {"-foc", "frame.bmp"}, 0,
         kBanner + parameter_table("in.avi", "frame.bmp", "-1") + listing(2, 2, 3, 25) + kSaving +
             tenths(2) + count_line(3),
         [] { return Snapshot{{"frame.bmp", frame_bmp(2, 2, 2)}}; }},
        {"ADigitInAFolderNameIsNeverCounted",
         [](const ScopedTempDir& dir) {
             vidrask_test::write_avi(dir.file("in.avi"), 2, 2, 3, 25);
             ASSERT_EQ(::mkdir(dir.file("run5").c_str(), 0700), 0);
             ASSERT_EQ(::mkdir(dir.file("run6").c_str(), 0700), 0);
             vidrask_test::write_file(dir.file("run6/frame.bmp"), Bytes{1, 2, 3});
         },
         {"-foc", "run5/frame.bmp"}, 0,
         kBanner + parameter_table("in.avi", "run5/frame.bmp", "-1") + listing(2, 2, 3, 25) +
             kSaving + tenths(2) + count_line(3),
         [] { return Snapshot{{"run5/frame.bmp", frame_bmp(2, 2, 2)}}; }},
    };
    return cases;
}

class ProgramRunTest : public testing::TestWithParam<size_t> {};

TEST_P(ProgramRunTest, PrintsItsTextEndsWithItsStatusAndLeavesItsFiles) {
    const RunCase& c = run_cases()[GetParam()];
    ScopedTempDir dir;
    c.make(dir);
    Snapshot expected = vidrask_test::snapshot(dir.path());
    for (const auto& file : c.added()) {
        expected[file.first] = file.second;
    }
    RunResult r = run(dir, c.words);
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.errors, "");
    Snapshot files = vidrask_test::snapshot(dir.path());
    for (const auto& file : expected) {
        auto found = files.find(file.first);
        EXPECT_TRUE(found != files.end() && found->second == file.second)
            << file.first << (found == files.end() ? " is missing" : " differs");
    }
    EXPECT_TRUE(files == expected) << "the folder holds other entries";
}

std::string run_case_name(const testing::TestParamInfo<size_t>& info) {
    return run_cases()[info.param].name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramRunTest, testing::Range<size_t>(0, run_cases().size()),
                         run_case_name);

TEST(ProgramTest, RefusesBadArgumentsWithStatus2AndTouchesNoFile) {
    struct Case {
        std::vector<std::string> words;
        std::string parser_message;
    };
    const std::string long_name(4096, 'n');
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
        SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1].substr(0, 20) : ""));
        ScopedTempDir dir;
        RunResult r = run(dir, c.words);
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.output, c.parser_message + kBanner + kBadArguments);
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
}

TEST(ProgramTest, NeverOverwritesTheInput) {
    const std::string kSame = "Chyba: vystupni soubor je totozny se vstupnim\n";
    struct Case {
        const char* what;
        std::vector<std::string> words;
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
        ASSERT_EQ(::link(dir.file("out001.avi").c_str(), dir.file("alias.bmp").c_str()), 0);
        RunResult r = run(dir, c.words);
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

namespace {

/// The run of `words` (with "-fic /dev/stdin") on the bytes of `video`:
/// from the file itself as standard input, or from a pipe a writer fills.
RunResult run_on_standard_input(const Bytes& video, const std::vector<std::string>& words,
                                bool pipe) {
    ScopedTempDir dir;
    vidrask_test::write_file(dir.file("in.avi"), video);
    vidrask_test::Launch launch;
    launch.words = words;
    launch.folder = dir.path();
    launch.collect_files = true;
    if (pipe) {
        vidrask_test::StreamWriter writer(video, vidrask_test::plain_writer());
        launch.input = writer.read_end();
        return vidrask_test::run_program(launch);
    }
    launch.input = ::open(dir.file("in.avi").c_str(), O_RDONLY);
    RunResult r = vidrask_test::run_program(launch);
    ::close(launch.input);
    return r;
}

/// What a file's run of the same bytes prints without its listing: the
/// lines before it, then the lines from its first failure on.
std::string without_listing(const std::string& file_output) {
    std::size_t listing_at = file_output.find("   Sirka obrazku");
    std::size_t failure_at = file_output.find("Chyba");
    return file_output.substr(0, listing_at) + file_output.substr(failure_at);
}

/// A video of four frames of 4 x 2 whose header gives no frame count, as a
/// writer into a pipe leaves it.
Bytes uncounted_video() {
    vidrask_test::HeaderSettings settings = vidrask_test::video_header(4, 2, 0);
    std::vector<vidrask_test::Chunk> movi = {
        vidrask_test::sized_frame(24), vidrask_test::sized_frame(24),
        vidrask_test::sized_frame(24), vidrask_test::sized_frame(24)};
    return vidrask_test::build_layout(
               {vidrask_test::avi_part(settings, {vidrask_test::movi_list(std::move(movi)),
                                                  vidrask_test::idx1_chunk()})})
        .bytes;
}

// A stream whose header has no frame count stores first and prints the
// listing once its end has come, as the same bytes in a file print it; its
// first failure ends the run at once, with that failure's message and no
// listing (its count never came). Names that run out, a folder that is not
// there, a frame of a wrong size; one frame alone. Each with one thread and
// with the threaded run.
TEST(ProgramTest, AStreamWithoutACountTellsItsFirstFailureAtOnce) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"the names run out", {"-fic", "/dev/stdin", "-foc", "out8.bmp"}, true},
        {"no such folder", {"-fic", "/dev/stdin", "-foc", "nodir/f0.bmp"}, true},
        {"every frame", {"-fic", "/dev/stdin"}, false},
        {"one frame", {"-fic", "/dev/stdin", "-sl", "3"}, false},
        {"one frame, no such folder", {"-fic", "/dev/stdin", "-sl", "3", "-foc", "nodir/f.bmp"},
         true},
        {"one frame beyond the last", {"-fic", "/dev/stdin", "-sl", "4"}, true},
    };
    Bytes video = uncounted_video();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult file = run_on_standard_input(video, c.words, false);
        RunResult stream = run_on_standard_input(video, c.words, true);
        EXPECT_EQ(file.output.find("Chyba") != std::string::npos, c.fails) << file.output;
        bool early = c.fails && std::string(c.what) != "one frame beyond the last";
        EXPECT_EQ(stream.output, early ? without_listing(file.output) : file.output);
        EXPECT_EQ(stream.exit_status, file.exit_status);
        EXPECT_TRUE(stream.files == file.files) << "the folders differ";
    }
}

// The first failure of a stream without a frame count ends the run while
// its writer, as a live capture, goes on sending frames without end: the
// run does not wait for an end that does not come. The writer's header
// is as ffmpeg writes into a pipe: no count, a "movi" list of unknown size.
TEST(ProgramTest, AStreamWithoutACountStopsAtItsFirstFailureWhileTheWriterGoesOn) {
    constexpr std::int64_t kMoviSizeField = 2040;  // "LIST" at 2036, "movi" at 2044
    constexpr std::int64_t kFirstFrameChunk = 2048;
    constexpr std::int64_t kFrameCountField = 48;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        ScopedTempDir dir;
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        Bytes video = vidrask_test::make_avi(64, 48, 1, 25);
        vidrask_test::put_u32(video, kFrameCountField, 0);
        vidrask_test::put_u32(video, kMoviSizeField, 0xFFFFFFFF);
        // The header, then its one frame chunk again and again.
        Bytes stream(video.begin(), video.begin() + kFirstFrameChunk + 8 + 64 * 48 * 3);
        vidrask_test::Writing live = vidrask_test::plain_writer();
        live.repeat_from = kFirstFrameChunk;
        vidrask_test::StreamWriter writer(stream, live, ends[1]);
        vidrask_test::Launch launch;
        launch.words = {"-fic", "/dev/stdin", "-foc", "nodir/f0.bmp"};
        launch.folder = dir.path();
        launch.input = ends[0];
        launch.environment = {{"VIDRASK_THREADS", threads}};
        launch.timeout_seconds = 20;
        RunResult r = vidrask_test::run_program(launch);
        ::close(ends[0]);  // the writer now fails and ends
        writer.join();
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, kBanner + parameter_table("/dev/stdin", "nodir/f0.bmp", "-1") +
                                "Chyba: soubor nelze otevrit\n" + count_line(0));
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{});
    }
}

// A failure while the writer has stalled, its pipe open and nothing more
// sent: the one-thread loop tells it at once, also for the last frame the
// writer sent, which is read whole without waiting for the next one. So
// does the threaded run (Linux), whether the writer stalls between
// frames, inside a chunk's header or inside a frame, and whether the
// frames move through the program's own pipes or, with those refused, are
// read into images. A file that fails once is written again by the redo
// rule while the writer stalls, and the run goes on once the stream does.
// Each run prints and leaves what the same program does on the same bytes
// sent without a stall.
TEST(ProgramTest, AFailureWhileTheWriterHasStalledIsToldAtOnce) {
    constexpr std::int64_t kFrameCountField = 48;
    constexpr std::int64_t kChunkHeader = 8;
    constexpr int kStalledFrame = 3;
    constexpr int kWaitSeconds = 10;
    struct Case {
        const char* threads;
        int width;
        int height;
        const char* first_name;
        const char* seam_fail;   ///< VIDRASK_SEAM_FAIL of the seamed program; "" for the program
        bool slow_writes;        ///< the seamed program's writes take 20 ms more each
        std::int64_t stall_behind_frame_start;  ///< bytes behind frame 3's chunk header
        bool ends_in_the_stall;
    };
    const Case cases[] = {
        {"1", 64, 48, "nodir/f0.bmp", "", false, 0, true},
        {"1", 64, 48, "nodir/f0.bmp", "", false, 100, true},
        // The names run out at frame 2, the last one sent.
        {"1", 32, 24, "out7.bmp", "", false, 0, true},
        {"4", 64, 48, "nodir/f0.bmp", "", false, 0, true},
        {"4", 64, 48, "nodir/f0.bmp", "open_own_pipe:EMFILE", false, 0, true},
        {"4", 64, 48, "nodir/f0.bmp", "", false, 4, true},
        {"4", 64, 48, "nodir/f0.bmp", "", false, 100, true},
        {"4", 64, 48, "nodir/f0.bmp", "open_own_pipe:EMFILE", true, 100, true},
        {"4", 320, 240, "nodir/f0.bmp", "", false, 100000, true},
        // Frame 0's file made ahead fails; written again, it is stored.
        {"4", 64, 48, "f0.bmp", "write_all:EIO_created=0", true, 100, false},
        {"4", 64, 48, "f0.bmp", "write_all:EIO_created=0;open_own_pipe:EMFILE", true, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.threads) + " threads, " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + ", " + c.first_name + ", seam \"" +
                     c.seam_fail + (c.slow_writes ? "\", slow" : "\"") + ", stalled " +
                     std::to_string(c.stall_behind_frame_start) +
                     " bytes into frame 3");
        Bytes video = vidrask_test::make_avi(c.width, c.height, 6, 25);
        vidrask_test::put_u32(video, kFrameCountField, 0);
        vidrask_test::Launch launch;
        launch.words = {"-fic", "/dev/stdin", "-foc", c.first_name};
        launch.environment = {{"VIDRASK_THREADS", c.threads}};
        if (c.seam_fail[0] != '\0') {
            launch.program = vidrask_test::seamed_binary();
            launch.environment.push_back({"VIDRASK_SEAM_FAIL", c.seam_fail});
        }
        if (c.slow_writes) {
            launch.environment.push_back({"VIDRASK_SEAM_SLOW", "write_all:20000"});
        }
        launch.timeout_seconds = kWaitSeconds;
        launch.collect_files = true;
        RunResult want;
        {
            ScopedTempDir dir;
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            vidrask_test::StreamWriter writer(video, vidrask_test::plain_writer(), ends[1]);
            launch.folder = dir.path();
            launch.input = ends[0];
            want = vidrask_test::run_program(launch);
            ::close(ends[0]);
            writer.join();
        }
        ScopedTempDir dir;
        vidrask_test::Writing stalling = vidrask_test::plain_writer();
        stalling.stall_at = vidrask_test::fixture_frame_offset(c.width, c.height, kStalledFrame) -
                            kChunkHeader + c.stall_behind_frame_start;
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        launch.folder = dir.path();
        launch.input = ends[0];
        vidrask_test::Child child = vidrask_test::start_program(launch);
        ::close(ends[0]);
        vidrask_test::StreamWriter writer(video, stalling, ends[1]);
        ASSERT_TRUE(writer.wait_until_stalled(kWaitSeconds));
        // A run that goes on has stored the frames before the stalled one
        // by then, each in its turn.
        const std::vector<std::string> sent_whole = {"f0.bmp", "f1.bmp", "f2.bmp"};
        bool ended_in_the_stall = false;
        bool stored_in_the_stall = false;
        for (int i = 0; i < 2000 && !ended_in_the_stall && !stored_in_the_stall; ++i) {
            ended_in_the_stall = vidrask_test::has_ended(&child);
            stored_in_the_stall = !c.ends_in_the_stall && list_dir(dir.path()) == sent_whole;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (c.ends_in_the_stall) {
            EXPECT_TRUE(ended_in_the_stall) << "the run waited for the stalled writer";
        } else {
            EXPECT_TRUE(stored_in_the_stall) << "the run waited for the stalled writer";
        }
        writer.go_on();  // the rest of the stream, then its end
        RunResult r = vidrask_test::finish_program(&child);
        writer.join();
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, c.ends_in_the_stall ? 1 : 0);
        EXPECT_EQ(r.output.find("Chyba") != std::string::npos, c.ends_in_the_stall) << r.output;
        EXPECT_EQ(r.exit_status, want.exit_status);
        EXPECT_EQ(r.output, want.output);
        EXPECT_TRUE(r.files == want.files) << "the folders differ";
    }
}

}  // namespace
