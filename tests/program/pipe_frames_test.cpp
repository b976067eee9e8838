// The threaded run from a pipe, which moves each frame's bytes into pipes
// of the program's own and has the workers copy them into the frame
// images, against the serial loop on the same bytes: the console text,
// the exit status and every entry of the folder must be the serial loop's.
//
// Frames of two sizes: 64 x 48 (9,216 bytes, one own pipe of 16 KiB a
// slot) and 700 x 500 (1,050,000 bytes, more than the 1 MiB one own pipe
// holds: two a slot). Each stream comes through a FIFO and through a pipe,
// from a writer of 4 KiB or 64 KiB pieces and from one of odd pieces (1
// byte to 4 KiB, each into an emptied pipe, so that each lies on a page
// of its own: the own pipes fill with partly filled pages, roll over to
// the next, and the rest of a frame is read), and with seeded delays in
// the file interface of vidrask_seamed.
//
// The same bytes with the pipes refused, too few of them and the moves
// refused (the test seam's VIDRASK_SEAM_FAIL), and with a write that fails
// once; in-process, the seam's call counts show that the pipes carry the
// frames, or do not where they are refused, and a move that fails in the
// middle of a frame ends the run as the stream cut where that move began.
// Ctrl-C on a stream of large frames at seeded moments prints no failure,
// keeps whole frames only, and ends the run by SIGINT.
//
// VIDRASK_PIPE_ROUNDS sets the rounds with seeded delays per case (default
// 2); a failure names its seed, which VIDRASK_SEAM_DELAY_SEED replays.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/file_io_seam.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::Environment;
using vidrask_test::Layout;
using vidrask_test::numbered;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::Snapshot;
using vidrask_test::StreamKind;
using vidrask_test::Writing;
using vidrask_test::kChunkHeader;

struct FrameSize {
    std::int32_t width;
    std::int32_t height;
};

constexpr FrameSize kSmall{64, 48};
constexpr FrameSize kLarge{700, 500};
constexpr int kRate = 25;
constexpr int kTimeLimitSeconds = 60;
// A chunk of the movi list: frame i for i >= 0, else one of these.
constexpr int kDropped = -1;
constexpr int kWrongSize = -2;
const Bytes kKeep = {'k', 'e', 'e', 'p'};
const char* const kNoPipes = "open_own_pipe:EMFILE";
const char* const kNoMoves = "move_into_pipe:EIO";

std::int64_t frame_bytes(FrameSize size) {
    std::int64_t row = (3 * static_cast<std::int64_t>(size.width) + 3) / 4 * 4;
    return row * size.height;
}

/// Where a stream ends before its last byte.
enum class Cut { kNone, kInsideFrame, kInsideChunkHeader, kInsideHeader };

struct StreamCase {
    const char* name;
    FrameSize size;
    bool top_down;
    bool counted;             ///< the header gives the frame count; else 0, as from a pipe writer
    std::vector<int> chunks;  ///< the movi list
    Cut cut;
    int cut_frame;            ///< the chunk the cut lies in (kInsideFrame, kInsideChunkHeader)
    std::vector<std::string> options;  ///< behind "-fic <stream>"
    std::vector<int> existing;         ///< frames whose names exist before the run
    int exit_status;
    const char* message;      ///< a line of the serial loop's output, "" for none
};

void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

Layout build_stream(const StreamCase& c) {
    vidrask_test::HeaderSettings header = vidrask_test::video_header(
        c.size.width, c.size.height, c.counted ? static_cast<std::uint32_t>(c.chunks.size()) : 0);
    header.top_down = c.top_down;
    std::vector<vidrask_test::Chunk> movi;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
        int kind = c.chunks[i];
        movi.push_back(kind == kDropped     ? vidrask_test::dropped_frame()
                       : kind == kWrongSize ? vidrask_test::sized_frame(frame_bytes(c.size) - 16)
                                            : vidrask_test::frame_chunk(c.size.width,
                                                                        c.size.height, kind));
    }
    Layout layout = vidrask_test::build_layout({vidrask_test::avi_part(
        header, {vidrask_test::movi_list(movi), vidrask_test::idx1_chunk()})});
    std::int64_t end = static_cast<std::int64_t>(layout.bytes.size());
    if (c.cut == Cut::kInsideFrame) {
        end = layout.frame_headers[c.cut_frame] + kChunkHeader + frame_bytes(c.size) / 2;
    } else if (c.cut == Cut::kInsideChunkHeader) {
        end = layout.frame_headers[c.cut_frame] + 5;
    } else if (c.cut == Cut::kInsideHeader) {
        end = layout.frame_headers[0] / 2;
    }
    layout.bytes.resize(static_cast<size_t>(end));
    return layout;
}

const std::vector<StreamCase>& stream_cases() {
    const int D = kDropped;
    const int W = kWrongSize;
    static const std::vector<StreamCase> cases = {
        {"LargeBottomUp", kLarge, false, true, {0, 1, 2, 3}, Cut::kNone, 0, {}, {}, 0, ""},
        {"LargeTopDown", kLarge, true, true, {0, 1, 2}, Cut::kNone, 0, {}, {}, 0, ""},
        {"SmallBottomUpLongerThanTheRing", kSmall, false, true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, Cut::kNone, 0, {}, {}, 0, ""},
        {"SmallTopDownLongerThanTheRing", kSmall, true, true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, Cut::kNone, 0, {}, {}, 0, ""},
        {"LargeDroppedRightAfterMovedFramesSeveralInARow", kLarge, false, true,
         {0, D, D, 3, D, 5}, Cut::kNone, 0, {}, {}, 0, ""},
        {"SmallDroppedFirstAndAfterMovedFrames", kSmall, false, true,
         {D, 1, D, D, D, 5, 6, D, 8, 9, D, 11, 12, 13}, Cut::kNone, 0, {}, {}, 0, ""},
        {"LargeTopDownDroppedFirstAndAfterAMovedFrame", kLarge, true, true, {D, 1, D, 3},
         Cut::kNone, 0, {}, {}, 0, ""},
        {"LargeWrongSizeFrame", kLarge, false, true, {0, 1, W, 3}, Cut::kNone, 0, {}, {}, 1,
         "Chyba: nelze nacist snimek #2"},
        {"SmallTopDownWrongSizeFrameBehindADrop", kSmall, true, true, {0, 1, 2, 3, D, W, 6, 7},
         Cut::kNone, 0, {}, {}, 1, "Chyba: nelze nacist snimek #5"},
        {"LargeCutInsideAFrame", kLarge, false, true, {0, 1, 2, 3}, Cut::kInsideFrame, 2, {}, {},
         1, "Chyba: nelze nacist snimek #2"},
        {"SmallCutInsideAChunkHeader", kSmall, false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         Cut::kInsideChunkHeader, 9, {}, {}, 1, "Chyba: nelze nacist snimek #9"},
        {"SmallCutInsideTheHeader", kSmall, false, true, {0, 1, 2}, Cut::kInsideHeader, 0, {}, {},
         1, "Chyba: nelze nacist hlavicku"},
        {"LargeNoCountWithADrop", kLarge, false, false, {0, D, 2}, Cut::kNone, 0, {}, {}, 0, ""},
        {"SmallNoCountCutInsideAFrame", kSmall, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8},
         Cut::kInsideFrame, 7, {}, {}, 1, "Chyba: nelze nacist snimek #7"},
        {"LargeOneFrame", kLarge, false, true, {0, 1, 2, 3}, Cut::kNone, 0, {"-sl", "2"}, {}, 0,
         ""},
        {"SmallOneFrameNoCount", kSmall, false, false, {0, 1, D, 3, 4, 5, 6}, Cut::kNone, 0,
         {"-sl", "2"}, {}, 0, ""},
        {"LargeExistingNamesADropBehindOne", kLarge, false, true, {0, 1, 2, 3, D, 5},
         Cut::kNone, 0, {}, {1, 3}, 0, ""},
        {"SmallExistingNamesDropsBehindThem", kSmall, false, true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, D, D, 12, 13}, Cut::kNone, 0, {}, {0, 1, 2, 3, 9}, 0,
         ""},
    };
    return cases;
}

/// The first difference between two runs' exit status, texts and folders,
/// "" when there is none.
std::string how_it_differs(const RunResult& got, const RunResult& want) {
    std::string difference;
    if (got.timed_out || got.exit_status != want.exit_status) {
        difference += vidrask_test::how_it_ended(got) + " against " +
                      vidrask_test::how_it_ended(want) + "; ";
    }
    if (got.output != want.output) {
        difference += "the output is\n" + got.output + "\nagainst\n" + want.output + "\n";
    }
    if (got.errors != want.errors) {
        difference += "standard error is \"" + got.errors + "\" against \"" + want.errors + "\"; ";
    }
    for (const auto& entry : want.files) {
        auto found = got.files.find(entry.first);
        if (found == got.files.end()) {
            difference += entry.first + " is missing; ";
        } else if (found->second != entry.second) {
            difference += entry.first + " differs (" + std::to_string(found->second.size()) +
                          " bytes against " + std::to_string(entry.second.size()) + "); ";
        }
    }
    for (const auto& entry : got.files) {
        if (want.files.count(entry.first) == 0) {
            difference += entry.first + " should not be there; ";
        }
    }
    return difference;
}

/// Fails, with the first difference, when two runs differ.
void expect_same(const RunResult& got, const RunResult& want) {
    std::string difference = how_it_differs(got, want);
    EXPECT_TRUE(difference.empty()) << difference;
}

/// A run of `program` on the case's stream of `kind`, written by `writer`,
/// in a fresh folder where the case's existing names are.
RunResult run_case(const StreamCase& c, const Bytes& stream, const std::string& program,
                   const char* threads, StreamKind kind, const Writing& writer,
                   const Environment& environment = {}) {
    ScopedTempDir dir;
    for (int frame : c.existing) {
        vidrask_test::write_file(dir.file(numbered(frame)), kKeep);
    }
    vidrask_test::Launch launch;
    launch.program = program;
    launch.words = {"-fic", vidrask_test::stream_argument(kind)};
    launch.words.insert(launch.words.end(), c.options.begin(), c.options.end());
    launch.folder = dir.path();
    launch.environment = environment;
    launch.environment.emplace_back("VIDRASK_THREADS", threads);
    launch.timeout_seconds = kTimeLimitSeconds;
    launch.collect_files = true;
    return vidrask_test::run_on_stream(launch, kind, stream, writer);
}

/// The serial loop's run on the case's stream of each kind, checked
/// against what the case says it ends with.
struct SerialRuns {
    RunResult fifo;
    RunResult pipe;
    const RunResult& of(StreamKind kind) const { return kind == StreamKind::kFifo ? fifo : pipe; }
};

SerialRuns serial_runs(const StreamCase& c, const Bytes& stream) {
    SerialRuns serial;
    serial.fifo = run_case(c, stream, vidrask_test::vidrask_binary(), "1", StreamKind::kFifo,
                           vidrask_test::plain_writer(64 * 1024));
    serial.pipe = run_case(c, stream, vidrask_test::vidrask_binary(), "1", StreamKind::kPipe,
                           vidrask_test::plain_writer(64 * 1024));
    for (const RunResult* run : {&serial.fifo, &serial.pipe}) {
        EXPECT_EQ(run->exit_status, c.exit_status) << run->output;
        EXPECT_NE(run->output.find(c.message), std::string::npos) << run->output;
    }
    return serial;
}

int delay_rounds() {
    const char* setting = std::getenv("VIDRASK_PIPE_ROUNDS");
    int value = setting != nullptr ? std::atoi(setting) : 0;
    return value > 0 ? value : 2;
}

StreamKind kind_of_round(int round) {
    return round % 2 == 0 ? StreamKind::kFifo : StreamKind::kPipe;
}

const char* describe(StreamKind kind) {
    return kind == StreamKind::kFifo ? "a FIFO" : "a pipe";
}

class PipeFramesTest : public testing::TestWithParam<StreamCase> {};

TEST_P(PipeFramesTest, EveryWriterAndScheduleLeavesTheSerialLoopsTextStatusAndFiles) {
    const StreamCase& c = GetParam();
    Bytes stream = build_stream(c).bytes;
    SerialRuns serial = serial_runs(c, stream);
    unsigned seed = 0;
    for (const char* at = c.name; *at != '\0'; ++at) {
        seed = (seed * 31 + static_cast<unsigned char>(*at)) % 100000;
    }
    struct Threaded {
        std::string what;
        StreamKind kind;
        Writing writer;
    };
    const Threaded runs[] = {
        {"64 KiB writes", StreamKind::kFifo, vidrask_test::plain_writer(64 * 1024)},
        {"4 KiB writes", StreamKind::kPipe, vidrask_test::plain_writer(4 * 1024)},
        {"odd pieces", StreamKind::kFifo, vidrask_test::odd_piece_writer(stream.size(), seed)},
        {"odd pieces", StreamKind::kPipe,
         vidrask_test::odd_piece_writer(stream.size(), seed + 1)},
    };
    for (const Threaded& run : runs) {
        SCOPED_TRACE(run.what + " through " + describe(run.kind));
        RunResult threaded = run_case(c, stream, vidrask_test::vidrask_binary(), "4", run.kind,
                                      run.writer);
        expect_same(threaded, serial.of(run.kind));
    }
    for (int round = 0; round < delay_rounds(); ++round) {
        std::string delay_seed = std::to_string(seed * 10 + static_cast<unsigned>(round));
        StreamKind kind = kind_of_round(round);
        // Large frames get 64 KiB writes here: in odd pieces, with every
        // call delayed, a round takes about a third of a second.
        Writing writer = c.size.width == kLarge.width || round % 2 == 0
                            ? vidrask_test::plain_writer(64 * 1024)
                            : vidrask_test::odd_piece_writer(stream.size(), seed + 2 + round);
        SCOPED_TRACE("VIDRASK_SEAM_DELAY_SEED=" + delay_seed + " through " + describe(kind));
        RunResult threaded = run_case(c, stream, vidrask_test::seamed_binary(), "4", kind, writer,
                                      {{"VIDRASK_SEAM_DELAY_SEED", delay_seed}});
        expect_same(threaded, serial.of(kind));
    }
}

std::string case_name(const testing::TestParamInfo<StreamCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Streams, PipeFramesTest, testing::ValuesIn(stream_cases()), case_name);

// --- pipes refused, too few of them, moves refused -------------------------

const StreamCase& stream_case(const std::string& name) {
    for (const StreamCase& c : stream_cases()) {
        if (name == c.name) {
            return c;
        }
    }
    ADD_FAILURE() << "no case " << name;
    return stream_cases().front();
}

std::vector<StreamCase> fallback_cases() {
    std::vector<StreamCase> cases;
    for (const char* name :
         {"LargeBottomUp", "LargeTopDown", "LargeDroppedRightAfterMovedFramesSeveralInARow",
          "SmallDroppedFirstAndAfterMovedFrames", "LargeWrongSizeFrame", "LargeCutInsideAFrame",
          "LargeExistingNamesADropBehindOne", "SmallExistingNamesDropsBehindThem"}) {
        cases.push_back(stream_case(name));
    }
    return cases;
}

class PipeFallbackTest : public testing::TestWithParam<StreamCase> {};

// Two own pipes a slot for large frames, one for small ones: after 1 call
// no slot has all its pipes (large) or only the first has (small); after
// 2 and 5, the first slots have theirs and the later ones read. Unnamed
// files that cannot be made from the fourth (or third) on leave frames in
// their pipes for their turns.
TEST_P(PipeFallbackTest, PipesRefusedTooFewOrMovesRefusedLeaveTheSerialLoopsRun) {
    const StreamCase& c = GetParam();
    Bytes stream = build_stream(c).bytes;
    SerialRuns serial = serial_runs(c, stream);
    const std::string rules[] = {
        kNoPipes,
        "open_own_pipe:EMFILE_after_calls=1",
        "open_own_pipe:EMFILE_after_calls=2",
        "open_own_pipe:EMFILE_after_calls=5",
        kNoMoves,
        "create_unnamed_in:EMFILE_after_calls=3",
        // In the large cut case, the cut frame's own file is the first that
        // cannot be made: its worker leaves it at once, while the run's
        // thread still takes it.
        "create_unnamed_in:EMFILE_after_calls=2",
    };
    int round = 0;
    for (const std::string& rule : rules) {
        StreamKind kind = kind_of_round(round);
        Writing writer = round % 2 == 0 ? vidrask_test::plain_writer(64 * 1024)
                                       : vidrask_test::odd_piece_writer(stream.size(), 77 + round);
        ++round;
        SCOPED_TRACE("VIDRASK_SEAM_FAIL=" + rule + " through " + describe(kind));
        RunResult threaded = run_case(c, stream, vidrask_test::seamed_binary(), "4", kind, writer,
                                      {{"VIDRASK_SEAM_FAIL", rule}});
        expect_same(threaded, serial.of(kind));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, PipeFallbackTest, testing::ValuesIn(fallback_cases()),
                         case_name);

// The write into the first file made fails once, and every write takes 20
// ms, so that by then the run has given out as many frames as it has
// slots: the last of them still waits in its pipes, queued, when the run
// takes the frames back and stores them again with the serial steps. The
// serial loop then goes on, with dropped frames among the next ones. The
// run stores what a run without the failure stores.
TEST(PipeFramesWriteFailureTest, FramesTakenBackFromTheirPipesAreStoredAgain) {
    const int D = kDropped;
    StreamCase c = {"LargeDropsBehindAFailedWrite", kLarge, false, true,
                    {0, 1, 2, 3, 4, 5, 6, D, 8, D}, Cut::kNone, 0, {}, {}, 0, ""};
    Bytes stream = build_stream(c).bytes;
    SerialRuns serial = serial_runs(c, stream);
    for (int round = 0; round < 2; ++round) {
        StreamKind kind = kind_of_round(round);
        SCOPED_TRACE(describe(kind));
        RunResult threaded =
            run_case(c, stream, vidrask_test::seamed_binary(), "4", kind,
                     vidrask_test::plain_writer(64 * 1024),
                     {{"VIDRASK_SEAM_FAIL", "write_all:EIO_created=0"},
                      {"VIDRASK_SEAM_SLOW", "write_all:20000"}});
        expect_same(threaded, serial.of(kind));
    }
}

// A writer that stalls now and then, between frames and inside them, while
// the workers' writes are slow and one file made ahead fails (in a folder
// with unnamed files, and in one without): the run's thread takes the
// turns of the frames done while it waits, redoes the failed one then, and
// goes on with the frame it was taking. Every case and schedule must leave
// what the serial loop leaves without the failure.
class StalledWriterTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StalledWriterTest, TurnsTakenWhileTheWriterStallsLeaveTheSerialLoopsRun) {
    const StreamCase& c = GetParam();
    Bytes stream = build_stream(c).bytes;
    SerialRuns serial = serial_runs(c, stream);
    std::int64_t most_piece = c.size.width == kLarge.width ? 256 * 1024 : 16 * 1024;
    for (int round = 0; round < delay_rounds(); ++round) {
        unsigned seed = 7919 * static_cast<unsigned>(round + 1) +
                        static_cast<unsigned>(std::string(c.name).size());
        StreamKind kind = kind_of_round(round);
        // Half the rounds of each case run in a folder without unnamed files:
        // through a FIFO for some cases, through a pipe for others.
        std::string failing = "write_all:EIO_created=" + std::to_string(seed % 3) +
                              (seed % 2 == 1 ? ";create_unnamed_in:EOPNOTSUPP" : "");
        SCOPED_TRACE("VIDRASK_SEAM_DELAY_SEED=" + std::to_string(seed) + ", " + failing +
                     " through " + describe(kind));
        Writing writer = vidrask_test::stalling_writer(static_cast<std::int64_t>(stream.size()),
                                                       seed, most_piece,
                                                       std::chrono::milliseconds(15), 4);
        RunResult threaded =
            run_case(c, stream, vidrask_test::seamed_binary(), "4", kind, writer,
                     {{"VIDRASK_SEAM_DELAY_SEED", std::to_string(seed)},
                      {"VIDRASK_SEAM_FAIL", failing},
                      {"VIDRASK_SEAM_SLOW", "write_all:3000"}});
        expect_same(threaded, serial.of(kind));
    }
}

/// The cases of every frame, which the threaded run stores (one frame is
/// stored by the serial steps alone).
std::vector<StreamCase> all_frame_cases() {
    std::vector<StreamCase> cases;
    for (const StreamCase& c : stream_cases()) {
        if (c.options.empty()) {
            cases.push_back(c);
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Streams, StalledWriterTest, testing::ValuesIn(all_frame_cases()),
                         case_name);

// --- in-process, with the seam's call counts ------------------------------

// VIDRASK_THREADS=4: four workers and a ring of six slots.
constexpr std::int32_t kThreads = 4;
constexpr std::int32_t kSlots = 6;

struct CountedRun {
    RunResult result;        ///< exit_status is extract_frames' result; files: the output folder
    std::int64_t moves;      ///< move_into_pipe calls
    std::int64_t own_reads;  ///< read_own_pipe calls
    std::int64_t opened;     ///< open_own_pipe calls
    std::int64_t reads;      ///< read_next_scattered calls: reads of the stream
};

/// Every frame of `stream`, from a FIFO that `writer` writes, extracted
/// in-process with `threads` and the seam's failure rules `rules`.
CountedRun run_counted(const Bytes& stream, std::int32_t threads, const std::string& rules,
                       const Writing& writer) {
    ScopedTempDir dir;
    std::string fifo = dir.file("in.fifo");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string out = dir.file("out");
    EXPECT_EQ(::mkdir(out.c_str(), 0700), 0);
    static char foc[vidrask::name_capacity];
    std::strcpy(foc, (out + "/out000.bmp").c_str());
    EXPECT_TRUE(vidrask_test::seam::set_failures(rules)) << rules;
    CountedRun run{};
    {
        vidrask_test::StreamWriter fifo_writer(stream, writer, fifo);
        run.result.output = vidrask_test::capture_stdout([&] {
            vidrask_test::seam::reset_calls();
            run.result.exit_status =
                vidrask::extract_frames_with_threads(fifo.c_str(), foc, -1, threads);
            run.moves = vidrask_test::seam::calls("move_into_pipe");
            run.own_reads = vidrask_test::seam::calls("read_own_pipe");
            run.opened = vidrask_test::seam::calls("open_own_pipe");
            run.reads = vidrask_test::seam::calls("read_next_scattered");
        });
    }
    vidrask_test::seam::set_failures("");
    run.result.files = vidrask_test::snapshot(out);
    return run;
}

Bytes counted_stream(FrameSize size, int frames) {
    std::vector<int> chunks;
    for (int i = 0; i < frames; ++i) {
        chunks.push_back(i);
    }
    StreamCase c = {"", size, false, true, chunks, Cut::kNone, 0, {}, {}, 0, ""};
    return build_stream(c).bytes;
}

// Odd pieces of at most this many bytes, each on a page of its own: the two
// own pipes of a large frame (256 pages each) then hold at most 1 MiB of
// its 1,050,000 bytes, the one of a small frame (4 pages) at most 4 KiB of
// its 9,216, and the rest of every frame is read.
std::int64_t odd_most(FrameSize size) {
    return size.width == kLarge.width ? 2048 : 1024;
}

TEST(PipeCountsTest, TheOwnPipesCarryTheFramesAndRollOverAndTheRestIsRead) {
    for (FrameSize size : {kLarge, kSmall}) {
        int frames = size.width == kLarge.width ? 4 : 24;
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        Bytes stream = counted_stream(size, frames);
        CountedRun serial = run_counted(stream, 1, "", vidrask_test::plain_writer(64 * 1024));
        CountedRun plain =
            run_counted(stream, kThreads, "", vidrask_test::plain_writer(64 * 1024));
        CountedRun odd = run_counted(
            stream, kThreads, "",
            vidrask_test::odd_piece_writer(stream.size(), 5, odd_most(size)));
        ASSERT_EQ(serial.result.exit_status, 0) << serial.result.output;
        EXPECT_EQ(serial.moves, 0);
        for (const CountedRun* run : {&plain, &odd}) {
            expect_same(run->result, serial.result);
            EXPECT_GE(run->moves, frames);
            EXPECT_GE(run->own_reads, frames);
        }
        // Full pages: each frame fits in its pipes, a large one in both.
        // Pages partly filled do not, and each frame's rest is read: one
        // read of the stream more a frame.
        EXPECT_GE(odd.reads, plain.reads + frames);
    }
}

TEST(PipeCountsTest, RefusedPipesAndRefusedMovesCarryNoFrame) {
    Bytes stream = counted_stream(kLarge, 4);
    CountedRun serial = run_counted(stream, 1, "", vidrask_test::plain_writer(64 * 1024));
    CountedRun no_pipes =
        run_counted(stream, kThreads, kNoPipes, vidrask_test::plain_writer(64 * 1024));
    CountedRun no_moves =
        run_counted(stream, kThreads, kNoMoves, vidrask_test::plain_writer(64 * 1024));
    expect_same(no_pipes.result, serial.result);
    expect_same(no_moves.result, serial.result);
    // The first pipe refused: no slot gets any, and nothing is moved.
    EXPECT_EQ(no_pipes.opened, 1);
    EXPECT_EQ(no_pipes.moves, 0);
    EXPECT_EQ(no_pipes.own_reads, 0);
    // Each frame's first move refused: the frame is read instead.
    EXPECT_EQ(no_moves.moves, 4);
    EXPECT_EQ(no_moves.own_reads, 0);
}

TEST(PipeCountsTest, TooFewPipesLeaveTheLaterSlotsReading) {
    struct Row {
        FrameSize size;
        int frames;
        int pipes_given;
        int slots_with_pipes;
    };
    // Large frames: after 3 pipes the second slot has one of its two, and
    // closes it.
    const Row rows[] = {{kSmall, 24, 2, 2}, {kLarge, 8, 3, 1}};
    for (const Row& row : rows) {
        std::string rule = "open_own_pipe:EMFILE_after_calls=" + std::to_string(row.pipes_given);
        SCOPED_TRACE(std::to_string(row.size.width) + " x " + std::to_string(row.size.height) +
                     ", " + rule);
        Bytes stream = counted_stream(row.size, row.frames);
        CountedRun serial = run_counted(stream, 1, "", vidrask_test::plain_writer(64 * 1024));
        CountedRun few =
            run_counted(stream, kThreads, rule, vidrask_test::plain_writer(64 * 1024));
        expect_same(few.result, serial.result);
        EXPECT_GT(few.own_reads, 0);
        // With every move refused as well, a frame tries one move where its
        // slot in the ring has pipes, and none where it reads.
        CountedRun refused = run_counted(stream, kThreads, rule + ";" + kNoMoves,
                                         vidrask_test::plain_writer(64 * 1024));
        expect_same(refused.result, serial.result);
        int moved = 0;
        for (int i = 0; i < row.frames; ++i) {
            moved += i % kSlots < row.slots_with_pipes ? 1 : 0;
        }
        EXPECT_EQ(refused.moves, moved);
    }
}

// A writer whose pieces end 1032 bytes into each small frame, each written
// once the one before is taken: every frame is moved in exactly two moves,
// the first from the end of its piece, the second from the next piece. The
// move numbered N (from 0) is then the second of frame N / 2 when N is odd,
// and it begins 1032 bytes into it; when N is even, the first of frame N / 2.
constexpr std::int64_t kFirstPiece = 1032;

TEST(PipeCountsTest, AMoveThatFailsInAFrameEndsTheRunAsTheStreamCutWhereItBegan) {
    constexpr int kFrames = 8;
    for (bool top_down : {false, true}) {
        SCOPED_TRACE(top_down ? "top-down frames" : "bottom-up frames");
        std::vector<int> chunks;
        for (int i = 0; i < kFrames; ++i) {
            chunks.push_back(i);
        }
        Layout layout = build_stream(
            {"", kSmall, top_down, true, chunks, Cut::kNone, 0, {}, {}, 0, ""});
        std::vector<std::int64_t> piece_ends;
        for (std::int64_t header : layout.frame_headers) {
            piece_ends.push_back(header + kChunkHeader + kFirstPiece);
        }
        piece_ends.push_back(static_cast<std::int64_t>(layout.bytes.size()));
        Writing writer = vidrask_test::piece_end_writer(piece_ends);
        CountedRun unfailed = run_counted(layout.bytes, kThreads, "", writer);
        CountedRun serial =
            run_counted(layout.bytes, 1, "", vidrask_test::plain_writer(64 * 1024));
        ASSERT_EQ(unfailed.moves, 2 * kFrames) << "the writer does not cut where it should";
        expect_same(unfailed.result, serial.result);
        for (int failing : {1, 4, 7, 10, 15}) {
            SCOPED_TRACE("move_into_pipe:EIO_after_calls=" + std::to_string(failing));
            CountedRun failed =
                run_counted(layout.bytes, kThreads,
                            "move_into_pipe:EIO_after_calls=" + std::to_string(failing), writer);
            int frame = failing / 2;
            if (failing % 2 == 0) {
                // Refused on the frame's first byte: it and every later frame
                // are read, each with one move tried.
                EXPECT_EQ(failed.moves, failing + kFrames - frame);
                expect_same(failed.result, serial.result);
                continue;
            }
            EXPECT_EQ(failed.moves, failing + 1);
            std::int64_t began = layout.frame_headers[static_cast<size_t>(frame)] +
                                 kChunkHeader + kFirstPiece;
            Bytes cut(layout.bytes.begin(), layout.bytes.begin() + began);
            CountedRun on_cut = run_counted(cut, 1, "", vidrask_test::plain_writer(64 * 1024));
            EXPECT_NE(on_cut.result.output.find("Chyba: nelze nacist snimek #" +
                                                std::to_string(frame) + "\n"),
                      std::string::npos)
                << on_cut.result.output;
            expect_same(failed.result, on_cut.result);
        }
    }
}

TEST(PipeCountsTest, AMoveThatFailsInsideALargeFrameEndsTheRunThere) {
    // The input pipe holds at most 1 MiB, less than a large frame: the
    // frame's first move leaves some of it, which the second, failing,
    // would have moved.
    Layout layout = build_stream(
        {"", kLarge, false, true, {0, 1, 2}, Cut::kNone, 0, {}, {}, 0, ""});
    CountedRun failed = run_counted(layout.bytes, kThreads, "move_into_pipe:EIO_after_calls=1",
                                    vidrask_test::plain_writer(64 * 1024));
    Bytes cut(layout.bytes.begin(),
              layout.bytes.begin() + layout.frame_headers[0] + kChunkHeader + 4096);
    CountedRun on_cut = run_counted(cut, 1, "", vidrask_test::plain_writer(64 * 1024));
    EXPECT_EQ(failed.moves, 2);
    EXPECT_NE(on_cut.result.output.find("Chyba: nelze nacist snimek #0\n"), std::string::npos)
        << on_cut.result.output;
    expect_same(failed.result, on_cut.result);
}

// --- Ctrl-C among large frames --------------------------------------------

TEST(PipeFramesInterruptionTest, CtrlCAmongLargeFramesKeepsWholeFramesAndPrintsNoFailure) {
    const int D = kDropped;
    StreamCase c = {"LargeInterrupted", kLarge, false, true, {0, 1, D, 3, 4, D, 6},
                    Cut::kNone, 0, {}, {}, 0, ""};
    const int frames = static_cast<int>(c.chunks.size());
    Layout layout = build_stream(c);
    const Bytes& stream = layout.bytes;
    RunResult whole = run_case(c, stream, vidrask_test::vidrask_binary(), "1", StreamKind::kPipe,
                               vidrask_test::plain_writer(64 * 1024));
    ASSERT_EQ(whole.exit_status, 0) << whole.output;
    // From the first frame's chunk on, the header has been read and listed;
    // a counted stream is read up to its last frame's end.
    std::int64_t header_end = layout.frame_headers.front();
    std::int64_t read_end = layout.frame_headers.back() + kChunkHeader + frame_bytes(kLarge);
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        unsigned seed = static_cast<unsigned>(4242 + round * 7919);
        std::mt19937 draw(seed);
        StreamKind kind = kind_of_round(round);
        Writing writer = round / 2 % 2 == 0
                            ? vidrask_test::plain_writer(64 * 1024)
                            : vidrask_test::odd_piece_writer(stream.size(), seed);
        writer.stall_at =
            header_end + static_cast<std::int64_t>(draw() % static_cast<std::uint64_t>(
                                                               read_end - header_end));
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed) +
                     ", through " + describe(kind) + ", the writer stops at byte " +
                     std::to_string(writer.stall_at));
        ScopedTempDir dir;
        vidrask_test::Launch launch;
        launch.words = {"-fic", vidrask_test::stream_argument(kind)};
        launch.folder = dir.path();
        launch.environment = {{"VIDRASK_THREADS", "4"}};
        launch.timeout_seconds = kTimeLimitSeconds;
        launch.collect_files = true;
        vidrask_test::StreamChild run = vidrask_test::start_on_stream(launch, kind, stream, writer);
        ASSERT_NE(run.writer, nullptr);
        ASSERT_TRUE(run.writer->wait_until_stalled(kTimeLimitSeconds));
        std::this_thread::sleep_for(std::chrono::microseconds(draw() % 3000));
        ::kill(run.child.pid, SIGINT);
        run.writer->go_on();
        RunResult r = vidrask_test::finish_on_stream(&run);
        ASSERT_FALSE(r.timed_out) << "the run went on after the signal";
        EXPECT_EQ(r.signal, SIGINT) << vidrask_test::how_it_ended(r) << "\n" << r.output;
        EXPECT_EQ(r.output.find("Chyba"), std::string::npos) << r.output;
        Snapshot files = r.files;
        files.erase(vidrask_test::stream_argument(StreamKind::kFifo));
        int stored = 0;
        while (files.count(numbered(stored)) != 0) {
            EXPECT_TRUE(files[numbered(stored)] == whole.files[numbered(stored)])
                << numbered(stored) << " is not the frame whole";
            files.erase(numbered(stored));
            ++stored;
        }
        EXPECT_TRUE(files.empty()) << files.begin()->first << " should not be there";
        std::string expected =
            vidrask_test::run_head(vidrask_test::stream_argument(kind), "out000.bmp", "-1") +
            vidrask_test::listing(kLarge.width, kLarge.height, frames, kRate) +
            vidrask_test::kSaving + vidrask_test::progress_through(stored - 1, frames) +
            vidrask_test::count_line(stored);
        EXPECT_EQ(r.output, expected);
        if (HasFailure()) {
            return;
        }
    }
}

}  // namespace
