// The threaded run of all frames against the serial loop: each case runs the
// built program twice, in two folders prepared alike, once with
// VIDRASK_THREADS=1 and once with VIDRASK_THREADS=4, and the console text,
// the exit status and every file left in the folder must be the same. The
// cases are those only a run with frames in flight can get wrong: a failure
// while later frames are read and written, files that exist already among
// the names, one name for every frame, a name that runs out. None of them
// depends on timing: whatever the threads do first, the result is fixed.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/pipeline.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

// 40 x 30 pixels: rows of 120 bytes without padding, 3600 bytes a frame.
constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr int kFrames = 16;
constexpr int kRate = 25;
constexpr std::int64_t kFrameBytes = 3600;
constexpr std::int64_t kSizeField = 4;   // the chunk's size, in front of its data
constexpr std::int64_t kChunkHeader = 8;

const Bytes kKeep = {'k', 'e', 'e', 'p'};

void put32(Bytes* bytes, std::int64_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[static_cast<size_t>(offset + i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

/// Gives frame `frame`'s chunk the size `size` and makes the rest of its
/// old data a "JUNK" chunk, so that the walk still finds every later frame.
void resize_frame(Bytes* avi, int frame, std::uint32_t size) {
    std::int64_t data = vidrask_test::fixture_frame_offset(kWidth, kHeight, frame);
    put32(avi, data - kSizeField, size);
    std::int64_t junk = data + size;
    const char tag[] = "JUNK";
    for (int i = 0; i < 4; ++i) {
        (*avi)[static_cast<size_t>(junk + i)] = static_cast<std::uint8_t>(tag[i]);
    }
    put32(avi, junk + kSizeField, static_cast<std::uint32_t>(kFrameBytes - size - kChunkHeader));
}

Bytes video() {
    return vidrask_test::make_avi(kWidth, kHeight, kFrames, kRate);
}

std::string numbered(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "out%03d.bmp", i);
    return name;
}

/// Every entry of a folder: name -> content; a symbolic link as "-> target".
std::map<std::string, Bytes> snapshot(const std::string& folder) {
    std::map<std::string, Bytes> entries;
    for (const std::string& name : vidrask_test::list_dir(folder)) {
        std::string path = folder + "/" + name;
        struct stat info;
        ::lstat(path.c_str(), &info);
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            std::string text = "-> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
            entries[name] = Bytes(text.begin(), text.end());
        } else {
            entries[name] = vidrask_test::read_file(path);
        }
    }
    return entries;
}

struct Outcome {
    RunResult run;
    std::map<std::string, Bytes> files;
};

Outcome run_with_threads(const char* threads, const std::function<void(const ScopedTempDir&)>& make,
                         const std::vector<std::string>& words) {
    ScopedTempDir dir;
    make(dir);
    std::vector<std::string> argv{vidrask_test::vidrask_binary()};
    argv.insert(argv.end(), words.begin(), words.end());
    const char* before = std::getenv("VIDRASK_THREADS");
    std::string saved = before != nullptr ? before : "";
    ::setenv("VIDRASK_THREADS", threads, 1);
    Outcome outcome{vidrask_test::run_program(argv, dir.path()), {}};
    if (before != nullptr) {
        ::setenv("VIDRASK_THREADS", saved.c_str(), 1);
    } else {
        ::unsetenv("VIDRASK_THREADS");
    }
    outcome.files = snapshot(dir.path());
    return outcome;
}

bool full_disk_available() {
    return ::access("/dev/full", W_OK) == 0;
}

struct Case {
    const char* what;
    std::function<void(const ScopedTempDir&)> make;
    std::vector<std::string> words;
    int exit_status;            ///< of both runs
    std::string message;        ///< the failure's message in both outputs, "" for none
    std::vector<std::string> kept;  ///< names whose content must be kKeep afterwards
};

void write_video(const ScopedTempDir& dir, const Bytes& avi) {
    vidrask_test::write_file(dir.file("in.avi"), avi);
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"a frame of the wrong size while later frames are in flight, files after it exist",
         [](const ScopedTempDir& dir) {
             Bytes avi = video();
             resize_frame(&avi, 5, static_cast<std::uint32_t>(kFrameBytes - 16));
             write_video(dir, avi);
             vidrask_test::write_file(dir.file(numbered(7)), kKeep);
             vidrask_test::write_file(dir.file(numbered(12)), kKeep);
         },
         {"-fic", "in.avi"}, 1, "Chyba: nelze nacist snimek #5\n", {numbered(7), numbered(12)}},
        {"the file ends inside frame 9",
         [](const ScopedTempDir& dir) {
             Bytes avi = video();
             avi.resize(static_cast<size_t>(
                 vidrask_test::fixture_frame_offset(kWidth, kHeight, 9) + kFrameBytes / 2));
             write_video(dir, avi);
         },
         {"-fic", "in.avi"}, 1, "Chyba: nelze nacist snimek #9\n", {}},
        {"dropped frames repeat the frame before, frame 0 all zero",
         [](const ScopedTempDir& dir) {
             Bytes avi = video();
             for (int frame : {0, 6, 7, 15}) {
                 resize_frame(&avi, frame, 0);
             }
             write_video(dir, avi);
         },
         {"-fic", "in.avi"}, 0, "", {}},
        {"one name for every frame",
         [](const ScopedTempDir& dir) { write_video(dir, video()); },
         {"-fic", "in.avi", "-foc", "frame.bmp"}, 0, "", {}},
        {"every name exists already",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             for (int i = 0; i < kFrames; ++i) {
                 vidrask_test::write_file(dir.file(numbered(i)), kKeep);
             }
         },
         {"-fic", "in.avi"}, 0, "", {}},
        {"symbolic links among the names, to a later name and to an earlier one",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             // Frame 1 writes frame 4's file: frame 4 is in flight by then.
             ASSERT_EQ(::symlink(numbered(4).c_str(), dir.file(numbered(1)).c_str()), 0);
             ASSERT_EQ(::symlink(numbered(1).c_str(), dir.file(numbered(6)).c_str()), 0);
         },
         {"-fic", "in.avi"}, 0, "", {}},
        {"a hard link to the input among the names",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             ASSERT_EQ(::link(dir.file("in.avi").c_str(), dir.file(numbered(6)).c_str()), 0);
             vidrask_test::write_file(dir.file(numbered(9)), kKeep);
         },
         {"-fic", "in.avi"}, 1, "Chyba: vystupni soubor je totozny se vstupnim\n",
         {numbered(9)}},
        {"the name counts onto the input",
         [](const ScopedTempDir& dir) {
             vidrask_test::write_file(dir.file("out004.avi"), video());
         },
         {"-fic", "out004.avi", "-foc", "out000.avi"}, 1,
         "Chyba: vystupni soubor je totozny se vstupnim\n", {}},
        {"the name runs out after out9",
         [](const ScopedTempDir& dir) { write_video(dir, video()); },
         {"-fic", "in.avi", "-foc", "out6.bmp"}, 1,
         "Chyba: nelze generovat dalsi jmeno souboru\n", {}},
        {"a full disk at frame 4, a file after it exists",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             ASSERT_EQ(::symlink("/dev/full", dir.file(numbered(4)).c_str()), 0);
             vidrask_test::write_file(dir.file(numbered(11)), kKeep);
         },
         {"-fic", "in.avi"}, 1, "Chyba: nelze zapsat data\n", {numbered(11)}},
        {"a name in a folder that is not there, from frame 3 on",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             ASSERT_EQ(::symlink("missing/out.bmp", dir.file(numbered(3)).c_str()), 0);
         },
         {"-fic", "in.avi"}, 1, "Chyba: soubor nelze otevrit\n", {}},
    };
    return table;
}

TEST(PipelineTest, EndsWithTheSerialLoopsFilesOutputAndStatus) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what).find("full disk") != std::string::npos && !full_disk_available()) {
            continue;
        }
        Outcome serial = run_with_threads("1", c.make, c.words);
        Outcome threaded = run_with_threads("4", c.make, c.words);
        EXPECT_EQ(serial.run.exit_status, c.exit_status) << serial.run.output;
        EXPECT_EQ(threaded.run.exit_status, serial.run.exit_status);
        EXPECT_EQ(threaded.run.output, serial.run.output);
        EXPECT_TRUE(threaded.files == serial.files) << "the folders differ";
        if (!c.message.empty()) {
            EXPECT_NE(serial.run.output.find(c.message), std::string::npos) << serial.run.output;
        }
        for (const std::string& name : c.kept) {
            EXPECT_TRUE(threaded.files[name] == kKeep) << name << " was touched";
        }
    }
}

// The pixels behind the serial run's files: the folders are the same, but
// are they right? One case of each kind is checked against the fixture.
TEST(PipelineTest, TheThreadedFilesHoldTheirFrames) {
    Outcome threaded = run_with_threads(
        "4", [](const ScopedTempDir& dir) { write_video(dir, video()); }, {"-fic", "in.avi"});
    EXPECT_EQ(threaded.run.exit_status, 0);
    ASSERT_EQ(threaded.files.size(), static_cast<size_t>(kFrames) + 1);
    for (int i = 0; i < kFrames; ++i) {
        EXPECT_TRUE(threaded.files[numbered(i)] ==
                    vidrask_test::expected_bmp(kWidth, kHeight,
                                               vidrask_test::frame_pixels(kWidth, kHeight, i)))
            << numbered(i);
    }
}

TEST(PipelineTest, WorkersFromTheSettingOrFromTheFrameSizeAndTheCores) {
    struct Choice {
        std::int32_t image_length;
        const char* setting;
        unsigned cores;
        std::int32_t workers;
    };
    const std::int32_t tiny = 2358;      // 32 x 24
    const std::int32_t small = 20790;    // 96 x 72
    const std::int32_t large = 921654;   // 640 x 480
    const std::int32_t most = vidrask::kMaxWorkers;
    const Choice choices[] = {
        {tiny, "1", 15, 1},       {large, "1", 15, 1},       {tiny, "4", 15, 4},
        {large, "3", 1, 3},       {large, "99", 15, most},   {large, "0", 15, most},
        {large, "x", 15, most},   {large, "", 15, most},     {large, "4 ", 15, most},
        {large, nullptr, 15, most}, {large, nullptr, 3, 2},  {large, nullptr, 1, 1},
        {large, nullptr, 0, 1},   {small, nullptr, 15, 3},   {small, nullptr, 2, 1},
        {tiny, nullptr, 15, 1},
        // Settings that are no whole number of 1 or more count as unset;
        // a tiny frame then runs the serial loop. Large numbers count as 6.
        {tiny, "abc", 15, 1},     {tiny, "0", 15, 1},        {tiny, "-3", 15, 1},
        {tiny, "100", 15, most},
    };
    for (const Choice& c : choices) {
        SCOPED_TRACE(std::to_string(c.image_length) + " " + (c.setting ? c.setting : "(unset)") +
                     " " + std::to_string(c.cores));
        EXPECT_EQ(vidrask::choose_workers(c.image_length, c.setting, c.cores), c.workers);
    }
}

}  // namespace
