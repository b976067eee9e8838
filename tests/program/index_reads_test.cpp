// How many reads a run costs, counted by the test seam of the file
// interface (support/file_io_seam.h): `-sl K` on a file with an index finds
// frame K through it, so its reads do not grow with K; a run over a file of
// back-to-back frames costs one read per frame, serial or threaded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/file_io_seam.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::Chunk;

constexpr std::int32_t kFrames = 100000;
constexpr std::int32_t kSide = 8;  // 8 x 8 frames of 192 bytes
constexpr std::int64_t kTotalFramesOffset = 48;
// The reads of reading the header, creating the image and storing one
// frame through an index stay well under this.
constexpr std::int64_t kFewReads = 64;

/// The positioned reads since the last reset of the seam's counts.
std::int64_t positioned_reads() {
    return vidrask_test::seam::calls("read_at") + vidrask_test::seam::calls("read_at_scattered");
}

struct OneFrameRun {
    std::int64_t reads;
    std::string output;
    Bytes stored;
};

OneFrameRun store_one_frame(const vidrask_test::ScopedTempDir& dir, const std::string& input,
                            std::int32_t sl) {
    static char foc[vidrask::name_capacity];
    std::string output = dir.file("frame.bmp");
    std::strcpy(foc, output.c_str());
    OneFrameRun run{0, "", {}};
    run.output = vidrask_test::capture_stdout([&] {
        vidrask_test::seam::reset_calls();
        EXPECT_EQ(vidrask::extract_frames(input.c_str(), foc, sl), 0);
        run.reads = positioned_reads();
    });
    run.stored = vidrask_test::read_file(output);
    return run;
}

/// Stores frames 0, the middle one and the last one; each is the right
/// frame, and each costs the same few reads.
void expect_reads_independent_of_the_frame(const std::string& input) {
    vidrask_test::ScopedTempDir dir;
    std::vector<std::int64_t> reads;
    for (std::int32_t sl : {0, kFrames / 2, kFrames - 1}) {
        SCOPED_TRACE("-sl " + std::to_string(sl));
        OneFrameRun run = store_one_frame(dir, input, sl);
        EXPECT_NE(run.output.find("Snimku: " + std::to_string(kFrames) + " \n"),
                  std::string::npos);
        EXPECT_NE(run.output.find(vidrask_test::count_line(1)), std::string::npos);
        EXPECT_TRUE(run.stored == vidrask_test::expected_bmp(
                                      kSide, kSide, vidrask_test::frame_pixels(kSide, kSide, sl)));
        reads.push_back(run.reads);
    }
    EXPECT_GT(reads[0], 0);
    EXPECT_LT(reads[0], kFewReads);
    EXPECT_EQ(reads[1], reads[0]);
    EXPECT_EQ(reads[2], reads[0]);
}

TEST(IndexReadsTest, OneFrameThroughAnIdx1CostsTheSameReadsForEveryFrame) {
    vidrask_test::ScopedTempDir dir;
    // The writer's file with its idx1; the count in all 4 bytes at 48.
    Bytes avi = vidrask_test::make_avi(kSide, kSide, kFrames, 25);
    vidrask_test::put_u32(avi, kTotalFramesOffset, kFrames);
    vidrask_test::write_file(dir.file("in.avi"), avi);
    expect_reads_independent_of_the_frame(dir.file("in.avi"));
}

TEST(IndexReadsTest, OneFrameThroughIndxAndIx00CostsTheSameReadsForEveryFrame) {
    // OpenDML: four parts of 25000 frames, an ix00 in each, the indx in
    // the header; the header count is the first part's, dmlh the total.
    constexpr std::int32_t kParts = 4;
    constexpr std::int32_t kPerPart = kFrames / kParts;
    vidrask_test::HeaderSettings settings = vidrask_test::video_header(kSide, kSide, kPerPart);
    settings.dmlh_total = kFrames;
    settings.super_index_entries = kParts;
    std::vector<Chunk> parts;
    for (std::int32_t p = 0; p < kParts; ++p) {
        std::vector<Chunk> movi = vidrask_test::frame_chunks(kSide, kSide, p * kPerPart, kPerPart);
        movi.push_back(vidrask_test::ix00_chunk(p * kPerPart, kPerPart));
        parts.push_back(p == 0 ? vidrask_test::avi_part(settings, {vidrask_test::movi_list(movi)})
                               : vidrask_test::avix_part(movi));
    }
    vidrask_test::ScopedTempDir dir;
    vidrask_test::write_file(dir.file("in.avi"), vidrask_test::build_layout(parts).bytes);
    expect_reads_independent_of_the_frame(dir.file("in.avi"));
}

TEST(IndexReadsTest, OneFrameWithSoundEntriesSearchesTheIndexNotTheChunks) {
    // Sound chunks between the frames: entry K of the idx1 is not frame K,
    // so the index is searched, in blocks of many entries: 100 times fewer
    // reads than the 200000 chunks in front of the last frame.
    vidrask_test::HeaderSettings settings =
        vidrask_test::with_sound(vidrask_test::video_header(kSide, kSide, kFrames));
    std::vector<Chunk> movi;
    for (std::int32_t i = 0; i < kFrames; ++i) {
        movi.push_back(vidrask_test::sound_chunk(4));
        movi.push_back(vidrask_test::frame_chunk(kSide, kSide, i));
    }
    vidrask_test::ScopedTempDir dir;
    vidrask_test::write_file(
        dir.file("in.avi"),
        vidrask_test::build_layout({vidrask_test::avi_part(
                                       settings, {vidrask_test::movi_list(std::move(movi)),
                                              vidrask_test::idx1_chunk()})})
            .bytes);
    OneFrameRun last = store_one_frame(dir, dir.file("in.avi"), kFrames - 1);
    EXPECT_TRUE(last.stored == vidrask_test::expected_bmp(
                                   kSide, kSide,
                                   vidrask_test::frame_pixels(kSide, kSide, kFrames - 1)));
    EXPECT_LT(last.reads, 2 * kFrames / 100);
}

// A run of all frames: the serial loop reads each frame with the header
// behind it, one read a frame; the threaded run's walk reads each header
// and a worker the frame, two reads a frame, with or without a chunk
// between the frames.
TEST(IndexReadsTest, BackToBackFramesCostOneReadEachInTheSerialLoop) {
    constexpr std::int32_t kRunFrames = 500;
    constexpr std::int32_t kJunkBehind = 8;
    struct Case {
        const char* what;
        const char* threads;
        bool junk;             ///< a "JUNK" chunk behind frame kJunkBehind
        std::int64_t at_least; ///< reads
        std::int64_t at_most;
    };
    const Case cases[] = {
        {"the serial loop", "1", false, kRunFrames, kRunFrames + kFewReads},
        {"the threaded run", "4", false, 2 * kRunFrames, 2 * kRunFrames + kFewReads},
        {"the threaded run with a chunk between frames", "4", true, 2 * kRunFrames,
         2 * kRunFrames + kFewReads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vidrask_test::ScopedTempDir dir;
        vidrask_test::write_file(
            dir.file("in.avi"),
            c.junk ? vidrask_test::one_movi_video(kSide, kSide, 25, kRunFrames,
                                                  vidrask_test::frames_with_junk_behind(
                                                      kSide, kSide, kRunFrames, kJunkBehind))
                   : vidrask_test::make_avi(kSide, kSide, kRunFrames, 25));
        static char foc[vidrask::name_capacity];
        std::strcpy(foc, dir.file("out000.bmp").c_str());
        ::setenv("VIDRASK_THREADS", c.threads, 1);
        std::int64_t reads = 0;
        std::string output = vidrask_test::capture_stdout([&] {
            vidrask_test::seam::reset_calls();
            EXPECT_EQ(vidrask::extract_frames(dir.file("in.avi").c_str(), foc, -1), 0);
            reads = positioned_reads();
        });
        ::unsetenv("VIDRASK_THREADS");
        EXPECT_NE(output.find(vidrask_test::count_line(kRunFrames)), std::string::npos);
        EXPECT_GE(reads, c.at_least);
        EXPECT_LE(reads, c.at_most);
    }
}

}  // namespace
