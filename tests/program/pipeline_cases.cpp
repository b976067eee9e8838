/*
 * Builds a table of end-to-end cases for a program that writes an AVI video's frames to image
 * files, and runs one case at a time against it. Each entry pairs a step that fills a folder with
 * the command line to use there and the exit status, error text and file names that go with it.
 * run_case() fills a fresh folder before it starts the program, and does not ask can_run() itself,
 * so its caller has to. The helpers ahead of the table make damaged videos by patching bytes of a
 * valid one at computed offsets.
 */
#include "pipeline_cases.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/avi_layout.h"

namespace vidrask_pipeline {

using vidrask_test::numbered;

// Content of files put in place before a run. It is far shorter than one frame's pixels, so an
// untouched file is easy to tell from an overwritten one.
const Bytes kKeep = {'k', 'e', 'e', 'p'};

namespace {

// 40 x 30 pixels: rows of 120 bytes without padding, 3600 bytes a frame.
constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr int kFrames = 16;
// Longer than the threaded run's ring of frames (8), three times over.
constexpr int kLongFrames = 40;
constexpr int kRate = 25;
// Has to follow kWidth and kHeight by hand: 40 * 3 * 30 = 3600.
constexpr std::int64_t kFrameBytes = 3600;
constexpr std::int64_t kSizeField = 4;  // the chunk's size, in front of its data
constexpr std::int64_t kChunkHeader = 8;

/// Gives frame `frame`'s chunk the size `size` and makes the rest of its
/// old data a "JUNK" chunk, so that the walk still finds every later frame.
void resize_frame(Bytes* avi, int frame, std::uint32_t size) {
    std::int64_t data = vidrask_test::fixture_frame_offset(kWidth, kHeight, frame);
    vidrask_test::put_u32(*avi, data - kSizeField, size);
    std::int64_t junk = data + size;
    const char tag[] = "JUNK";
    // Stops at 4 to leave out the literal's terminating zero.
    for (int i = 0; i < 4; ++i) {
        (*avi)[static_cast<size_t>(junk + i)] = static_cast<std::uint8_t>(tag[i]);
    }
    // A chunk's tag is 4 bytes long as well, so kSizeField also leads from the chunk's start
    // forward to its size.
    vidrask_test::put_u32(*avi, junk + kSizeField, static_cast<std::uint32_t>(kFrameBytes - size - kChunkHeader));
}

Bytes video(int frames = kFrames) {
    return vidrask_test::make_avi(kWidth, kHeight, frames, kRate);
}

// The name has to match the "in.avi" in the cases' words, which the program resolves in the folder
// it is started in.
void write_video(const ScopedTempDir& dir, const Bytes& avi) {
    vidrask_test::write_file(dir.file("in.avi"), avi);
}

/// A video whose frames are back to back but for a "JUNK" chunk of 4 bytes
/// behind frame 8, so that frame 9 is not where frame 8 ends. With
/// `fake_header`, frame 9's pixels end in the chunk header of a frame of the
/// right size, 4 bytes before where frame 10 lies: a walk that took frames
/// to lie back to back would find a frame there.
Bytes video_with_junk_behind_frame_8(bool fake_header) {
    std::vector<vidrask_test::Chunk> movi =
        vidrask_test::frames_with_junk_behind(kWidth, kHeight, kFrames, 8);
    if (fake_header) {
        Bytes& pixels = movi[10].data;  // frame 9's, behind the JUNK chunk
        // The JUNK chunk takes 8 + 4 = 12 bytes, so frame 9's pixels begin 20 bytes behind the end
        // of frame 8. Taking frames as back to back puts frame 10's header 3608 bytes behind that
        // end, which is byte 3608 - 20 = 3588 of these pixels, the same as 3600 - 4 - 8.
        std::int64_t at = kFrameBytes - 4 - kChunkHeader;
        const char tag[] = "00db";
        for (int i = 0; i < 4; ++i) {
            pixels[static_cast<size_t>(at + i)] = static_cast<std::uint8_t>(tag[i]);
        }
        vidrask_test::put_u32(pixels, at + kSizeField, static_cast<std::uint32_t>(kFrameBytes));
    }
    return vidrask_test::one_movi_video(kWidth, kHeight, kRate, kFrames, std::move(movi));
}

/// Frames first to last (both included) of a video of `frames` frames
/// have files already.
Case existing_run(const char* what, int frames, int first, int last) {
    std::vector<std::string> kept;
    // The runs in the table are 12 names long, for example 14 to 25, so more frames in a row meet
    // an existing file than the ring of 8 can hold.
    for (int i = first; i <= last; ++i) {
        kept.push_back(numbered(i));
    }
    return {what,
            [frames, kept](const ScopedTempDir& dir) {
                write_video(dir, video(frames));
                for (const std::string& name : kept) {
                    vidrask_test::write_file(dir.file(name), kKeep);
                }
            },
            {"-fic", "in.avi"}, 0, "", {}};
}

/// Each frame's file exists already with a chance of one in three, drawn
/// from `seed`.
Case existing_at_random(const char* what, unsigned seed) {
    // The standard fixes the numbers mt19937 yields for a seed, and a plain remainder avoids the
    // library-dependent results of a distribution. The draw happens here rather than in the
    // lambda, so repeated runs of a case start from the same files.
    std::mt19937 draw(seed);
    std::vector<std::string> present;
    for (int i = 0; i < kLongFrames; ++i) {
        if (draw() % 3 == 0) {
            present.push_back(numbered(i));
        }
    }
    return {what,
            [present](const ScopedTempDir& dir) {
                write_video(dir, video(kLongFrames));
                for (const std::string& name : present) {
                    vidrask_test::write_file(dir.file(name), kKeep);
                }
            },
            {"-fic", "in.avi"}, 0, "", {}};
}

}  // namespace

vidrask_test::RunResult run_case(const std::string& program, const char* threads, const Case& c,
                                 const vidrask_test::Environment& environment) {
    ScopedTempDir dir;
    // Must come before the launch, as the program finds its input and the existing files in this
    // folder. A failed ASSERT in there leaves only the lambda: the test is marked as failed, but
    // the launch still follows.
    c.make(dir);
    vidrask_test::Launch launch;
    launch.program = program;
    launch.words = c.words;
    launch.folder = dir.path();
    launch.environment = environment;
    launch.environment.emplace_back("VIDRASK_THREADS", threads);
    // The folder object ends with this function, so the files have to travel back in the result.
    launch.collect_files = true;
    return vidrask_test::run_program(launch);
}

bool can_run(const Case& c) {
    // The case is recognised by its text alone: an entry that needs /dev/full must have "full
    // disk" in its description.
    bool needs_full_disk = std::string(c.what).find("full disk") != std::string::npos;
    bool runs = !needs_full_disk || ::access("/dev/full", W_OK) == 0;
    // Elsewhere the case can be left out quietly, but in CI that would hide lost coverage, so it
    // counts as a failure.
    if (!runs && vidrask_test::is_ci_run()) {
        ADD_FAILURE() << "no writable /dev/full in CI for: " << c.what;
    }
    return runs;
}

const std::vector<Case>& cases() {
    // Built on the first call and kept until the program ends, so references to entries stay
    // valid. Building it touches no disk; that waits for each entry's make.
    static const std::vector<Case> table = {
        {"a frame of the wrong size while later frames are in flight, files after it exist",
         [](const ScopedTempDir& dir) {
             Bytes avi = video();
             // Taking off 16 bytes leaves room for the JUNK header and 8 bytes of data.
             resize_frame(&avi, 5, static_cast<std::uint32_t>(kFrameBytes - 16));
             write_video(dir, avi);
             // With a ring of 8, frames 5 to 12 can be in flight together, so both files may
             // belong to frames already under way when frame 5 fails.
             vidrask_test::write_file(dir.file(numbered(7)), kKeep);
             vidrask_test::write_file(dir.file(numbered(12)), kKeep);
         },
         {"-fic", "in.avi"}, 1, "Chyba: nelze nacist snimek #5\n", {numbered(7), numbered(12)}},
        {"the file ends inside frame 9",
         [](const ScopedTempDir& dir) {
             Bytes avi = video();
             // Frame 9 keeps its header and full stated size, but only 1800 of its 3600 bytes are
             // there.
             avi.resize(static_cast<size_t>(
                 vidrask_test::fixture_frame_offset(kWidth, kHeight, 9) + kFrameBytes / 2));
             write_video(dir, avi);
         },
         {"-fic", "in.avi"}, 1, "Chyba: nelze nacist snimek #9\n", {}},
        {"dropped frames repeat the frame before, frame 0 all zero",
         [](const ScopedTempDir& dir) {
             Bytes avi = video();
             // Frame 0 has no frame before it, 7 follows a frame that is itself dropped, and 15 is
             // the last.
             for (int frame : {0, 6, 7, 15}) {
                 resize_frame(&avi, frame, 0);
             }
             write_video(dir, avi);
         },
         {"-fic", "in.avi"}, 0, "", {}},
        {"a chunk between frames that are otherwise back to back",
         [](const ScopedTempDir& dir) { write_video(dir, video_with_junk_behind_frame_8(false)); },
         {"-fic", "in.avi"}, 0, "", {}},
        {"a chunk between frames, and behind it pixels that look like the next frame's header",
         [](const ScopedTempDir& dir) { write_video(dir, video_with_junk_behind_frame_8(true)); },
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
        existing_run("existing names from frame 0 to 11, longer than the ring", kLongFrames, 0, 11),
        existing_run("existing names from frame 14 to 25, longer than the ring", kLongFrames, 14,
                     25),
        existing_run("existing names from frame 28 to the last, longer than the ring",
                     kLongFrames, 28, kLongFrames - 1),
        existing_run("existing names from frame 3 to 14 only", kFrames, 3, 14),
        existing_at_random("existing names at random places, draw 1", 1),
        existing_at_random("existing names at random places, draw 2", 2),
        existing_at_random("existing names at random places, draw 3", 3),
        {"symbolic links among the names, to a later name and to an earlier one",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             // Frame 1 writes frame 4's file: frame 4 is in flight by then.
             ASSERT_EQ(::symlink(numbered(4).c_str(), dir.file(numbered(1)).c_str()), 0);
             // This makes a chain: name 6 leads to name 1, which leads on to name 4, so frames 1,
             // 4 and 6 share one file.
             ASSERT_EQ(::symlink(numbered(1).c_str(), dir.file(numbered(6)).c_str()), 0);
         },
         {"-fic", "in.avi"}, 0, "", {}},
        {"dangling symbolic links among the names: to a later frame's name, to another name",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             // Frame 2 makes frame 9's file, which frame 9 then finds existing.
             ASSERT_EQ(::symlink(numbered(9).c_str(), dir.file(numbered(2)).c_str()), 0);
             ASSERT_EQ(::symlink("elsewhere.bmp", dir.file(numbered(5)).c_str()), 0);
             // Shares its target with frame 5, so the file is missing for the first of the two and
             // present for the second.
             ASSERT_EQ(::symlink("elsewhere.bmp", dir.file(numbered(11)).c_str()), 0);
         },
         {"-fic", "in.avi"}, 0, "", {}},
        {"a hard link to the input among the names",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             // A hard link has a path of its own and is no symbolic link, so only the file's
             // identity, not its name, shows that it is the input.
             ASSERT_EQ(::link(dir.file("in.avi").c_str(), dir.file(numbered(6)).c_str()), 0);
             vidrask_test::write_file(dir.file(numbered(9)), kKeep);
         },
         {"-fic", "in.avi"}, 1, "Chyba: vystupni soubor je totozny se vstupnim\n",
         {numbered(9)}},
        {"the name counts onto the input",
         [](const ScopedTempDir& dir) {
             // Counting up from out000.avi, frame 4 is the one that arrives at this name.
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
             // /dev/full opens normally and fails on writing with "no space left", hence the
             // message about writing data rather than opening.
             ASSERT_EQ(::symlink("/dev/full", dir.file(numbered(4)).c_str()), 0);
             vidrask_test::write_file(dir.file(numbered(11)), kKeep);
         },
         {"-fic", "in.avi"}, 1, "Chyba: nelze zapsat data\n", {numbered(11)}},
        {"a name in a folder that is not there, from frame 3 on",
         [](const ScopedTempDir& dir) {
             write_video(dir, video());
             // The link's folder is never made, so here the opening itself fails, unlike with
             // /dev/full.
             ASSERT_EQ(::symlink("missing/out.bmp", dir.file(numbered(3)).c_str()), 0);
         },
         {"-fic", "in.avi"}, 1, "Chyba: soubor nelze otevrit\n", {}},
    };
    return table;
}

}  // namespace vidrask_pipeline
