// Fault injection: the program meets a full disk, inputs it cannot read, an
// output folder it cannot write or that disappears, an input that shrinks
// while it is read, and unusual output names. Each test checks the whole
// console output, the exit status and every file in the folder afterwards.
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/pipeline.h"
#include "fault_support.h"
#include "support/avi_fixture.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_fault::kTimeoutSeconds;
using vidrask_test::Bytes;
using vidrask_test::count_line;
using vidrask_test::frame_bmp;
using vidrask_test::kSaving;
using vidrask_test::Launch;
using vidrask_test::listing;
using vidrask_test::numbered;
using vidrask_test::progress_through;
using vidrask_test::run_head;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::Snapshot;
using vidrask_test::snapshot;

constexpr int kRate = 25;
constexpr const char* kWriteFailed = "Chyba: nelze zapsat data\n";
constexpr const char* kCannotOpenInput = "Chyba: soubor nelze otevrit\n\n";
constexpr const char* kCannotOpenOutput = "Chyba: soubor nelze otevrit\n";
constexpr const char* kCannotReadHeader = "Chyba: nelze nacist hlavicku\n";

RunResult run(const ScopedTempDir& dir, const std::vector<std::string>& words) {
    return vidrask_fault::run_in(dir.path(), words);
}

// The tests that need a user without privileges run the program through
// setpriv; that user must be able to enter the folder and run the binary.
void open_to_others(const ScopedTempDir& dir) {
    ::chmod(dir.path().c_str(), 0755);
}

bool exec_failed(const RunResult& r) {
    return (r.exit_status == 126 || r.exit_status == 127) &&
           r.output.find("Program VIDRASK") == std::string::npos;
}

/// Runs `words` in `dir` as a user without privileges. False, with *why,
/// where this machine cannot run the program so.
bool run_unprivileged(const ScopedTempDir& dir, const std::vector<std::string>& words,
                      RunResult* r, std::string* why) {
    Launch launch = vidrask_fault::in_folder(dir.path(), words);
    if (!vidrask_fault::as_unprivileged(&launch, why)) {
        return false;
    }
    *r = vidrask_test::run_program(launch);
    if (exec_failed(*r)) {
        *why = "the program cannot be run as an unprivileged user here: " + r->output;
        return false;
    }
    return true;
}

// /dev/full takes no byte: every write to it fails as on a full disk.
bool full_disk_available() {
    return ::access("/dev/full", W_OK) == 0;
}

TEST(DiskFullTest, TheFirstFrameOnAFullDiskEndsTheRun) {
    if (!full_disk_available()) {
        GTEST_SKIP() << "no /dev/full that this user may write here";
    }
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 4, 3, 3, kRate);
    Snapshot before = snapshot(dir.path());
    RunResult r = run(dir, {"-fic", "in.avi", "-foc", "/dev/full"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, run_head("in.avi", "/dev/full", "-1") + listing(4, 3, 3, kRate) +
                            kSaving + kWriteFailed + count_line(0));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// out002.bmp leads to /dev/full, so the disk fills up at the third frame.
TEST(DiskFullTest, FramesWrittenBeforeTheDiskFilledUpStayIntact) {
    if (!full_disk_available()) {
        GTEST_SKIP() << "no /dev/full that this user may write here";
    }
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 5, 2, 5, kRate);
    ASSERT_EQ(::symlink("/dev/full", dir.file("out002.bmp").c_str()), 0);
    Snapshot expected = snapshot(dir.path());
    expected["out000.bmp"] = frame_bmp(5, 2, 0);
    expected["out001.bmp"] = frame_bmp(5, 2, 1);
    RunResult r = run(dir, {"-fic", "in.avi"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, run_head("in.avi", "out000.bmp", "-1") + listing(5, 2, 5, kRate) +
                            kSaving + progress_through(1, 5) + kWriteFailed + count_line(2));
    EXPECT_EQ(snapshot(dir.path()), expected);
}

TEST(UnreadableInputTest, ADirectoryEndsAtTheHeaderWithoutHanging) {
    ScopedTempDir dir;
    ::mkdir(dir.file("in.avi").c_str(), 0755);
    Snapshot before = snapshot(dir.path());
    RunResult r = run(dir, {"-fic", "in.avi"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, run_head("in.avi", "out000.bmp", "-1") + kCannotReadHeader + count_line(0));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// --- a FIFO opened before its writer -------------------------------------
//
// The program is started on a FIFO that nobody writes yet, as in
// `mkfifo v.avi; (writer > v.avi &); vidrask -fic v.avi`. It waits for the
// writer as any reader of a FIFO does. The writer here opens the FIFO only
// well after the program has started, so a program that read at once
// would meet the end of the data before any byte.

constexpr auto kWriterDelay = std::chrono::milliseconds(300);

TEST(FifoInputTest, AFifoOpenedBeforeItsWriterIsReadOnceTheWriterComes) {
    struct Case {
        const char* name;
        Bytes bytes;        ///< what the writer writes
        const char* sl;
        std::size_t stored;  ///< files the run on the file stores
    };
    const Bytes video = vidrask_test::make_avi(5, 3, 4, kRate);
    const std::vector<Case> cases = {
        {"every frame", video, "-1", 4},
        {"one frame", video, "2", 1},
        {"a writer that writes nothing", Bytes{}, "-1", 0},
        {"cut inside frame 2",
         Bytes(video.begin(),
               video.begin() + vidrask_test::fixture_frame_offset(5, 3, 2) + 7),
         "-1", 2},
    };
    // The writer opens the FIFO kWriterDelay late, once a reader has it
    // open, writes the bytes and closes it.
    vidrask_test::Writing late = vidrask_test::plain_writer();
    late.delay = kWriterDelay;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes in a regular file of the same name give the
        // expected run, console text and files.
        ScopedTempDir on_file;
        vidrask_test::write_file(on_file.file("in.avi"), c.bytes);
        RunResult expected = run(on_file, {"-fic", "in.avi", "-sl", c.sl});
        ScopedTempDir dir;
        ASSERT_EQ(::mkfifo(dir.file("in.avi").c_str(), 0600), 0);
        vidrask_test::StreamWriter writer(c.bytes, late, dir.file("in.avi"));
        RunResult r = run(dir, {"-fic", "in.avi", "-sl", c.sl});
        writer.join();
        EXPECT_TRUE(writer.opened()) << "no reader opened the FIFO";
        EXPECT_EQ(r.exit_status, expected.exit_status);
        EXPECT_EQ(r.output, expected.output);
        Snapshot files = snapshot(dir.path());
        Snapshot expected_files = snapshot(on_file.path());
        files.erase("in.avi");
        expected_files.erase("in.avi");
        EXPECT_EQ(expected_files.size(), c.stored);
        EXPECT_EQ(files, expected_files);
    }
}

// Ctrl-C while the program waits for a writer that never comes: no input
// failed, so the run prints only its count line and ends by the signal.
TEST(FifoInputTest, AnInterruptionEndsTheWaitForAWriter) {
    ScopedTempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("in.avi").c_str(), 0600), 0);
    Snapshot before = snapshot(dir.path());
    vidrask_test::Child child =
        vidrask_test::start_program(vidrask_fault::in_folder(dir.path(), {"-fic", "in.avi"}));
    // The parameter table is printed once the handlers are in place.
    const std::string head = run_head("in.avi", "out000.bmp", "-1");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (vidrask_test::output_so_far(child).size() < head.size() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(kWriterDelay);
    ::kill(child.pid, SIGINT);
    RunResult r = vidrask_test::finish_program(&child);  // a run that goes on waiting fails
    EXPECT_EQ(r.exit_status, 128 + SIGINT);
    EXPECT_EQ(r.output, head + count_line(0));
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(UnreadableInputTest, AFileWithoutReadPermissionCannotBeOpened) {
    ScopedTempDir dir;
    open_to_others(dir);
    vidrask_test::write_avi(dir.file("in.avi"), 4, 3, 2, kRate);
    ::chmod(dir.file("in.avi").c_str(), 0);
    Snapshot before = snapshot(dir.path());
    RunResult r;
    std::string why;
    if (!run_unprivileged(dir, {"-fic", "in.avi"}, &r, &why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output,
              run_head("in.avi", "out000.bmp", "-1") + kCannotOpenInput + count_line(0));
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST(OutputFolderTest, AFolderWithoutWritePermissionTakesNoFile) {
    ScopedTempDir dir;
    open_to_others(dir);
    vidrask_test::write_avi(dir.file("in.avi"), 4, 3, 2, kRate);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0555), 0);
    ::chmod(dir.file("out").c_str(), 0555);
    Snapshot before = snapshot(dir.path());
    RunResult r;
    std::string why;
    if (!run_unprivileged(dir, {"-fic", "in.avi", "-foc", "out/f000.bmp"}, &r, &why)) {
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.output, run_head("in.avi", "out/f000.bmp", "-1") + listing(4, 3, 2, kRate) +
                            kSaving + kCannotOpenOutput + count_line(0));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// Runs the program and, as soon as `first_output` exists, stops it, calls
// `interfere` and lets it go on. False when the run ended before it could
// be stopped (the video was too short for this machine).
bool run_interrupted(const ScopedTempDir& dir, const std::vector<std::string>& words,
                     const std::string& first_output, const std::function<void()>& interfere,
                     RunResult* result) {
    vidrask_test::Child child =
        vidrask_test::start_program(vidrask_fault::in_folder(dir.path(), words));
    bool stopped = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (vidrask_test::file_exists(first_output)) {
            ::kill(child.pid, SIGSTOP);
            int status = 0;
            ::waitpid(child.pid, &status, WUNTRACED);
            if (WIFSTOPPED(status)) {
                stopped = true;
                interfere();
                ::kill(child.pid, SIGCONT);
            } else {
                // It ended on its own; hand its status to finish_program.
                child.ended = true;
                child.status = status;
                *result = vidrask_test::finish_program(&child);
                return false;
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    *result = vidrask_test::finish_program(&child);
    return stopped;
}

// Frames of 320 x 240 take long enough to write that the run is caught
// after its first file; on a machine too fast for that, the video grows.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFirstFrameCount = 150;
constexpr int kLargestFrameCount = 2400;
// Frames read but not yet stored at any moment: the threaded run's slots.
constexpr int kMostFramesInFlight = vidrask::kMaxSlots;

// The run makes its files relative to the folder it opened at the start: a
// folder renamed mid-run keeps receiving them under its new name, and
// nothing appears under the old one.
TEST(OutputFolderTest, AFolderRenamedMidRunReceivesEveryFile) {
    for (int frames = kFirstFrameCount; frames <= kLargestFrameCount; frames *= 2) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        ScopedTempDir dir;
        vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, frames, kRate);
        ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
        RunResult r;
        bool caught = run_interrupted(
            dir, {"-fic", "in.avi", "-foc", "sub/out0000.bmp"},
            dir.file("sub/out0000.bmp"),
            [&] { ASSERT_EQ(::rename(dir.file("sub").c_str(), dir.file("gone").c_str()), 0); },
            &r);
        if (!caught) {
            continue;
        }
        std::vector<std::string> kept = vidrask_test::list_dir(dir.file("gone"));
        ASSERT_EQ(static_cast<int>(kept.size()), frames);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.output, run_head("in.avi", "sub/out0000.bmp", "-1") +
                                listing(kWidth, kHeight, frames, kRate) + kSaving +
                                progress_through(frames - 1, frames) + count_line(frames));
        for (int i = 0; i < frames; ++i) {
            std::string name = numbered(i, "out%04d.bmp");
            ASSERT_EQ(kept[i], name);
            EXPECT_TRUE(vidrask_test::read_file(dir.file("gone/" + name)) ==
                        frame_bmp(kWidth, kHeight, i))
                << name << " differs";
        }
        EXPECT_FALSE(vidrask_test::file_exists(dir.file("sub")));
        EXPECT_EQ(vidrask_test::list_dir(dir.path()),
                  (std::vector<std::string>{"gone", "in.avi"}));
        return;
    }
    FAIL() << "every run ended before it could be stopped after its first frame";
}

// The input is cut short while the run reads it. When the run is stopped,
// n files exist. Every frame read but not yet stored holds one of the
// threaded run's slots (at most kMaxSlots; the serial loop has one), and a
// stored frame has its file, so no frame from n + kMaxSlots on has been
// read. The file is cut in the middle of that frame: the frames before it
// are whole whenever they are read, and it is the first that cannot be
// read; no file is written for it, nor for any frame after it.
TEST(ShrinkingInputTest, AFrameCutShortWhileReadingEndsTheRun) {
    for (int frames = kFirstFrameCount; frames <= kLargestFrameCount; frames *= 2) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        ScopedTempDir dir;
        vidrask_test::write_avi(dir.file("in.avi"), kWidth, kHeight, frames, kRate);
        const std::int64_t frame_size = vidrask_test::frame_pixels(kWidth, kHeight, 0).size();
        int cut_frame = -1;
        RunResult r;
        bool caught = run_interrupted(
            dir, {"-fic", "in.avi", "-foc", "out0000.bmp"},
            dir.file("out0000.bmp"),
            [&] {
                int present = static_cast<int>(vidrask_test::list_dir(dir.path()).size()) - 1;
                cut_frame = present + kMostFramesInFlight;
                off_t cut = vidrask_test::fixture_frame_offset(kWidth, kHeight, cut_frame) +
                            frame_size / 2;
                ASSERT_EQ(::truncate(dir.file("in.avi").c_str(), cut), 0);
            },
            &r);
        if (!caught || cut_frame >= frames) {
            continue;
        }
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, run_head("in.avi", "out0000.bmp", "-1") +
                                listing(kWidth, kHeight, frames, kRate) + kSaving +
                                progress_through(cut_frame - 1, frames) +
                                "Chyba: nelze nacist snimek #" + std::to_string(cut_frame) +
                                "\n" + count_line(cut_frame));
        std::vector<std::string> names = vidrask_test::list_dir(dir.path());
        ASSERT_EQ(names.size(), static_cast<size_t>(cut_frame) + 1);  // and in.avi
        for (int i = 0; i < cut_frame; ++i) {
            std::string name = numbered(i, "out%04d.bmp");
            ASSERT_EQ(names[i + 1], name);
            EXPECT_TRUE(vidrask_test::read_file(dir.file(name)) == frame_bmp(kWidth, kHeight, i))
                << name << " differs";
        }
        return;
    }
    FAIL() << "every run ended before it could be stopped after its first frame";
}

// Names are used as given: blanks, bytes above 127 and a leading minus sign
// (no label when a digit follows it) pass through to the files.
TEST(UnusualNameTest, NamesWithBlanksHighBytesAndLeadingDashesNameTheFiles) {
    struct Case {
        const char* fic;
        const char* foc;
        std::vector<std::string> outputs;
    };
    const std::vector<Case> cases = {
        {"in.avi", "my out 000.bmp", {"my out 000.bmp", "my out 001.bmp", "my out 002.bmp"}},
        {"in.avi", "\xc3\xa9t\xc3\xa9 08.bmp",
         {"\xc3\xa9t\xc3\xa9 08.bmp", "\xc3\xa9t\xc3\xa9 09.bmp", "\xc3\xa9t\xc3\xa9 10.bmp"}},
        {"in.avi", "-5.bmp", {"-5.bmp", "-6.bmp", "-7.bmp"}},
        {"in.avi", "-08 x.bmp", {"-08 x.bmp", "-09 x.bmp", "-10 x.bmp"}},
        {"in.avi", "\xff\xfe 1.BMP", {"\xff\xfe 1.BMP", "\xff\xfe 2.BMP", "\xff\xfe 3.BMP"}},
        {"-1 vid\xc3\xa9o .avi", " 0.bmp", {" 0.bmp", " 1.bmp", " 2.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.foc);
        ScopedTempDir dir;
        vidrask_test::write_avi(dir.file(c.fic), 3, 2, 3, kRate);
        Snapshot expected = snapshot(dir.path());
        for (int i = 0; i < 3; ++i) {
            expected[c.outputs[i]] = frame_bmp(3, 2, i);
        }
        RunResult r = run(dir, {"-fic", c.fic, "-foc", c.foc});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.output, run_head(c.fic, c.foc, "-1") + listing(3, 2, 3, kRate) + kSaving +
                                progress_through(2, 3) + count_line(3));
        EXPECT_EQ(snapshot(dir.path()), expected);
    }
}

}  // namespace
