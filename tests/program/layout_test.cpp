// Black-box tests of the program on small files of other layouts than the
// program's own writer's: "rec " lists, chunks of other kinds and other
// streams between the frames, odd sizes, dropped and wrong-size frames,
// frame counts from every source, OpenDML parts and indexes that point
// right or wrong. Each case is a file built chunk by chunk; the whole
// console output, the exit status and every BMP file are compared.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/avi_fixture.h"
#include "support/avi_layout.h"
#include "support/stream_writer.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::Chunk;
using vidrask_test::HeaderSettings;
using vidrask_test::Layout;
using vidrask_test::Writing;

using vidrask_test::dropped_frame;
using vidrask_test::frame_chunk;
using vidrask_test::frame_chunks;
using vidrask_test::junk_chunk;
using vidrask_test::leaf;
using vidrask_test::rec_list;
using vidrask_test::sized_frame;
using vidrask_test::sound_chunk;
using vidrask_test::two_part_video;
using vidrask_test::with_sound;
using vidrask_test::kChunkHeader;

constexpr int kWidth = 5;   // rows of 15 bytes and 1 byte of padding
constexpr int kHeight = 3;
constexpr int kFrameSize = 48;
constexpr int kRate = 25;
constexpr int kAllZero = -1;  // a stored file whose pixels are all zero
constexpr int kNone = -1;
// Fields of an idx1 entry and of an ix00 entry, from the entry's start.
constexpr std::int64_t kIdx1EntrySize = 16;
constexpr std::int64_t kIdx1OffsetField = 8;
constexpr std::int64_t kIx00FirstEntry = 8 + 24;
constexpr std::int64_t kIx00EntrySize = 8;
constexpr std::int64_t kIndxFirstEntry = 8 + 24;

const std::string kWrongFormat = "Chyba: spatny format souboru\n";

struct Case {
    std::string what;
    Bytes file;
    int sl;                   ///< -1: every frame
    int listed;               ///< the frame count of the listing
    std::vector<int> stored;  ///< for each file written, the frame whose pixels it holds
    int failed;               ///< the frame of "nelze nacist snimek", or kNone
    std::string refusal;      ///< a header refusal, printed instead of the listing
    int width;
    int height;
    bool top_down;
    /// The header gives no frame count: through a FIFO, its first failure
    /// is told at once, without the listing, which needs the count.
    bool no_count = false;
};

HeaderSettings header(std::uint32_t total_frames) {
    HeaderSettings settings = vidrask_test::video_header(kWidth, kHeight, total_frames);
    settings.frames_per_second = kRate;
    return settings;
}

/// A one-part file: header list, JUNK, the "movi" list, optionally an idx1.
Layout one_part(const HeaderSettings& settings, std::vector<Chunk> movi, bool idx1 = false,
                bool absolute_idx1 = false) {
    std::vector<Chunk> rest = {junk_chunk(100), vidrask_test::movi_list(std::move(movi))};
    if (idx1) {
        rest.push_back(vidrask_test::idx1_chunk());
    }
    return vidrask_test::build_layout({vidrask_test::avi_part(settings, rest)}, absolute_idx1);
}

std::vector<int> sequence(int first, int count) {
    std::vector<int> frames;
    for (int i = 0; i < count; ++i) {
        frames.push_back(first + i);
    }
    return frames;
}

Case stores(std::string what, const Layout& file, int sl, int listed, std::vector<int> stored,
            int failed = kNone) {
    return Case{std::move(what), file.bytes, sl, listed, std::move(stored), failed, "",
                kWidth, kHeight, false};
}

Case refused(std::string what, const Layout& file) {
    return Case{std::move(what), file.bytes, -1, 0, {}, kNone, kWrongFormat, kWidth, kHeight,
                false};
}

/// A fake frame chunk header inside the data of a JUNK chunk: the walk
/// never sees it, an index may point at it.
Chunk junk_holding_frame_header(std::uint32_t size) {
    Chunk junk = junk_chunk(kChunkHeader + kFrameSize);
    std::copy_n("00db", 4, junk.data.begin());
    vidrask_test::put_u32(junk.data, 4, size);
    return junk;
}

// --- the cases -----------------------------------------------------------

std::vector<Case> chunk_layout_cases() {
    std::vector<Case> cases;
    cases.push_back(stores(
        "rec lists, one inside another",
        one_part(header(5), {rec_list({frame_chunk(kWidth, kHeight, 0), sound_chunk(6)}),
                             rec_list({frame_chunk(kWidth, kHeight, 1)}),
                             frame_chunk(kWidth, kHeight, 2),
                             rec_list({rec_list({frame_chunk(kWidth, kHeight, 3)}),
                                       frame_chunk(kWidth, kHeight, 4)})}),
        -1, 5, sequence(0, 5)));
    cases.push_back(stores(
        "JUNK and ix00 inside movi",
        one_part(header(3), {frame_chunk(kWidth, kHeight, 0), junk_chunk(20),
                             vidrask_test::ix00_chunk(0, 1), frame_chunk(kWidth, kHeight, 1),
                             junk_chunk(0), frame_chunk(kWidth, kHeight, 2)}),
        -1, 3, sequence(0, 3)));
    cases.push_back(stores(
        "odd-size chunks with their pad byte",
        one_part(header(3), {junk_chunk(1), frame_chunk(kWidth, kHeight, 0), junk_chunk(7),
                             rec_list({junk_chunk(3), frame_chunk(kWidth, kHeight, 1)}),
                             sound_chunk(5), frame_chunk(kWidth, kHeight, 2), junk_chunk(9)}),
        -1, 3, sequence(0, 3)));
    cases.push_back(stores(
        "frame tags in upper case",
        one_part(header(3), {frame_chunk(kWidth, kHeight, 0, "00DC"),
                             frame_chunk(kWidth, kHeight, 1, "00Db"),
                             frame_chunk(kWidth, kHeight, 2, "00dB")}),
        -1, 3, sequence(0, 3)));
    cases.push_back(stores(
        "another stream's video chunks are passed over",
        one_part(header(2), {frame_chunk(kWidth, kHeight, 0), sized_frame(kFrameSize, "01dc"),
                             sized_frame(7, "01db"), frame_chunk(kWidth, kHeight, 1)}),
        -1, 2, sequence(0, 2)));
    {
        // The list ends inside frame 2's data: a frame whose header fits is
        // read whole.
        Chunk movi = vidrask_test::movi_list(frame_chunks(kWidth, kHeight, 0, 3));
        movi.declared_size = 4 + 2 * (kChunkHeader + kFrameSize) + kChunkHeader + 10;
        cases.push_back(stores(
            "a movi list that ends inside its last frame",
            vidrask_test::build_layout({vidrask_test::avi_part(header(3), {movi})}), -1, 3,
            sequence(0, 3)));
    }
    {
        // A rec list that claims more than its movi list holds ends with
        // it: the chunk behind the movi list is no frame.
        Chunk rec = rec_list({frame_chunk(kWidth, kHeight, 1)});
        rec.declared_size = 0x1000;
        std::vector<Chunk> top = {vidrask_test::movi_list({frame_chunk(kWidth, kHeight, 0), rec}),
                                  sized_frame(kFrameSize)};
        cases.push_back(stores("a rec list running past the end of movi",
                               vidrask_test::build_layout({vidrask_test::avi_part(header(0), top)}),
                               -1, 2, sequence(0, 2)));
    }
    {
        // As a writer that could not go back to the sizes leaves them.
        Chunk movi = vidrask_test::movi_list(frame_chunks(kWidth, kHeight, 0, 4));
        movi.declared_size = 0xFFFFFFF0;
        Chunk riff = vidrask_test::avi_part(header(4), {movi});
        riff.declared_size = 0xFFFFFFF0;
        cases.push_back(stores("list sizes beyond the end of the file",
                               vidrask_test::build_layout({riff}), -1, 4, sequence(0, 4)));
    }
    {
        HeaderSettings settings = header(2);
        settings.top_down = true;
        Case c = stores("rows stored top first, in rec lists",
                        one_part(settings, {rec_list({frame_chunk(kWidth, kHeight, 0)}),
                                        rec_list({frame_chunk(kWidth, kHeight, 1)})},
                                 true),
                        -1, 2, sequence(0, 2));
        c.top_down = true;
        cases.push_back(c);
        c.what += ", -sl 1";
        c.sl = 1;
        c.stored = {1};
        cases.push_back(c);
    }
    return cases;
}

std::vector<Case> frame_size_cases() {
    std::vector<Case> cases;
    cases.push_back(stores(
        "zero-size frames repeat the frame before",
        one_part(header(6), {frame_chunk(kWidth, kHeight, 0), dropped_frame(),
                             frame_chunk(kWidth, kHeight, 2), dropped_frame("00DC"),
                             dropped_frame(), frame_chunk(kWidth, kHeight, 5)}),
        -1, 6, {0, 0, 2, 2, 2, 5}));
    cases.push_back(stores("a dropped frame 0 is all zero",
                           one_part(header(3), {dropped_frame(), dropped_frame(),
                                                frame_chunk(kWidth, kHeight, 2)}),
                           -1, 3, {kAllZero, kAllZero, 2}));
    cases.push_back(stores(
        "a frame one row short ends the run there",
        one_part(header(4), {frame_chunk(kWidth, kHeight, 0), frame_chunk(kWidth, kHeight, 1),
                             sized_frame(kFrameSize - 16), frame_chunk(kWidth, kHeight, 3)}),
        -1, 4, {0, 1}, 2));
    cases.push_back(stores("a frame longer than the frame size ends the run there",
                           one_part(header(2), {frame_chunk(kWidth, kHeight, 0),
                                                sized_frame(kFrameSize + 2)}),
                           -1, 2, {0}, 1));
    cases.push_back(stores("a frame without its row padding ends the run at frame 0",
                           one_part(header(2), {sized_frame(45), sized_frame(45)}), -1, 2, {},
                           0));
    {
        Layout file = one_part(header(3), frame_chunks(kWidth, kHeight, 0, 3));
        file.bytes.resize(file.bytes.size() - 5);
        cases.push_back(stores("a frame cut by the end of the file", file, -1, 3, {0, 1}, 2));
    }
    cases.push_back(stores("fewer frames than the count: an error at the first missing one",
                           one_part(header(5), frame_chunks(kWidth, kHeight, 0, 3)), -1, 5,
                           {0, 1, 2}, 3));
    return cases;
}

std::vector<Case> frame_count_cases() {
    std::vector<Case> cases;
    cases.push_back(stores(
        "header count 0: every frame chunk counts, whatever its size",
        one_part(header(0), {frame_chunk(kWidth, kHeight, 0), dropped_frame(), sound_chunk(4),
                             rec_list({frame_chunk(kWidth, kHeight, 2)}),
                             sized_frame(kFrameSize + 4)}),
        -1, 4, {0, 0, 2}, 3));
    cases.back().no_count = true;
    cases.push_back(stores("header count 0 and no frame chunk",
                           one_part(header(0), {junk_chunk(8)}), -1, 0, {}));
    {
        HeaderSettings settings = header(3);
        settings.dmlh_total = 4;
        cases.push_back(stores("a dmlh total wins over the header count",
                               one_part(settings, frame_chunks(kWidth, kHeight, 0, 4)), -1, 4,
                               sequence(0, 4)));
        settings.dmlh_total = 0;
        cases.push_back(stores("a dmlh total of 0 leaves the header count",
                               one_part(settings, frame_chunks(kWidth, kHeight, 0, 4)), -1, 3,
                               sequence(0, 3)));
        settings.total_frames = 0;
        cases.push_back(stores("dmlh and header count 0: the frame chunks count",
                               one_part(settings, frame_chunks(kWidth, kHeight, 0, 2)), -1, 2,
                               sequence(0, 2)));
        settings.dmlh_total = 0x80000000u;
        cases.push_back(refused("a dmlh total above 2147483647",
                                one_part(settings, frame_chunks(kWidth, kHeight, 0, 2))));
        cases.push_back(refused("a header count above 2147483647",
                                one_part(header(0xFFFFFFFFu), frame_chunks(kWidth, kHeight, 0, 2))));
    }
    {
        // 65539 in 4 bytes, 3 in the low 2.
        constexpr int kFrames = 65539;
        HeaderSettings settings = header(kFrames);
        settings.width = 1;
        settings.height = 1;
        std::vector<Chunk> movi = frame_chunks(1, 1, 0, kFrames);
        Layout file = one_part(settings, movi);
        Case c = stores("a header count above 65535, -sl on the last frame", file, kFrames - 1,
                        kFrames, {kFrames - 1});
        c.width = c.height = 1;
        cases.push_back(c);
        c.what = "a header count above 65535, -sl in the middle";
        c.sl = c.stored[0] = 40000;
        cases.push_back(c);
    }
    return cases;
}

std::vector<Case> part_and_stream_cases() {
    std::vector<Case> cases;
    HeaderSettings odml = header(2);  // the first part's frames, as ffmpeg writes it
    odml.dmlh_total = 5;
    cases.push_back(stores("two OpenDML parts", two_part_video(odml, 2, 5, false), -1, 5,
                           sequence(0, 5)));
    cases.push_back(stores("two OpenDML parts with indx and ix00", two_part_video(odml, 2, 5, true),
                           -1, 5, sequence(0, 5)));
    cases.push_back(stores("two parts, no count anywhere: the frame chunks of both count",
                           two_part_video(header(0), 3, 5, false), -1, 5, sequence(0, 5)));
    {
        // The first RIFF's size is odd: the next part starts behind its pad byte.
        Chunk first = vidrask_test::avi_part(
            odml, {vidrask_test::movi_list(frame_chunks(kWidth, kHeight, 0, 2)), junk_chunk(3)});
        Layout probe = vidrask_test::build_layout({first});
        first.declared_size = static_cast<std::int64_t>(probe.bytes.size()) - kChunkHeader - 1;
        Layout file = vidrask_test::build_layout(
            {first, vidrask_test::avix_part(frame_chunks(kWidth, kHeight, 2, 3))});
        cases.push_back(stores("an odd first RIFF size", file, -1, 5, sequence(0, 5)));
    }
    {
        HeaderSettings more = odml;
        more.dmlh_total = 7;
        Layout file = vidrask_test::build_layout(
            {vidrask_test::avi_part(more, {vidrask_test::movi_list(
                                              frame_chunks(kWidth, kHeight, 0, 2))}),
             vidrask_test::avix_part(frame_chunks(kWidth, kHeight, 2, 2)),
             vidrask_test::avix_part(frame_chunks(kWidth, kHeight, 4, 2))});
        file.bytes.resize(file.bytes.size() - kFrameSize / 2);
        cases.push_back(stores("three parts, the last one cut", file, -1, 7,
                               sequence(0, 5), 5));
    }
    {
        // The first movi list claims to run past the end of the file: it
        // ends there, and the part behind the first RIFF is still walked.
        Chunk movi = vidrask_test::movi_list(frame_chunks(kWidth, kHeight, 0, 2));
        movi.declared_size = 0x10000;
        Layout file = vidrask_test::build_layout(
            {vidrask_test::avi_part(odml, {movi}),
             vidrask_test::avix_part(frame_chunks(kWidth, kHeight, 2, 3))});
        cases.push_back(stores("a first movi size beyond the end of the file, a part behind",
                               file, -1, 5, sequence(0, 5)));
    }
    cases.push_back(stores(
        "a sound track interleaved",
        one_part(with_sound(header(3)),
                 {sound_chunk(100), frame_chunk(kWidth, kHeight, 0), sound_chunk(33),
                  frame_chunk(kWidth, kHeight, 1), rec_list({sound_chunk(2),
                                                             frame_chunk(kWidth, kHeight, 2)}),
                  sound_chunk(64)},
                 true),
        -1, 3, sequence(0, 3)));
    {
        HeaderSettings settings = with_sound(header(2));
        settings.first_stream_type = "auds";
        cases.push_back(refused("a second stream behind a first that is not vids",
                                one_part(settings, frame_chunks(kWidth, kHeight, 0, 2))));
        settings.first_stream_type = "VIDS";
        cases.push_back(refused("a second stream behind VIDS (compared with case)",
                                one_part(settings, frame_chunks(kWidth, kHeight, 0, 2))));
        settings = header(2);
        settings.first_stream_type = "auds";
        cases.push_back(stores("one stream whose type is not vids",
                               one_part(settings, frame_chunks(kWidth, kHeight, 0, 2)), -1, 2,
                               sequence(0, 2)));
    }
    return cases;
}

/// A file of 6 frames with sound between them and an idx1, edited by
/// `edit`, run with -sl `sl`: the walk's frame `sl` is stored.
Case one_frame_through_idx1(std::string what, int sl,
                            const std::function<void(Layout*)>& edit) {
    std::vector<Chunk> movi;
    for (int i = 0; i < 6; ++i) {
        movi.push_back(sound_chunk(10 + i));
        movi.push_back(frame_chunk(kWidth, kHeight, i));
    }
    movi.insert(movi.begin() + 5, junk_holding_frame_header(kFrameSize - 16));
    Layout file = one_part(with_sound(header(6)), movi, true);
    edit(&file);
    return stores(std::move(what), file, sl, 6, {sl});
}

/// The idx1 entry of the `n`-th stream chunk (sound and frames, in file order).
std::int64_t idx1_offset_field(const Layout& file, int n) {
    return file.idx1_header + kChunkHeader + n * kIdx1EntrySize + kIdx1OffsetField;
}

// As writers into a pipe leave the sizes they cannot go back to fill in.
std::vector<Case> pipe_writer_cases() {
    std::vector<Case> cases;
    {
        // Sizes "not known": every frame in the one "movi" list, with the
        // chunks of a sound track between them.
        std::vector<Chunk> movi = frame_chunks(kWidth, kHeight, 0, 2);
        movi.push_back(sound_chunk(7));
        movi.push_back(frame_chunk(kWidth, kHeight, 2));
        movi.push_back(dropped_frame());
        movi.push_back(frame_chunk(kWidth, kHeight, 3, "00dc"));
        Chunk list = vidrask_test::movi_list(movi);
        list.declared_size = 0xFFFFFFFF;
        Chunk riff = vidrask_test::avi_part(with_sound(header(0)), {junk_chunk(100), list});
        riff.declared_size = 0xFFFFFFFF;
        Layout file = vidrask_test::build_layout({riff});
        cases.push_back(stores("a movi of unknown size runs to the end", file, -1, 5,
                               {0, 1, 2, 2, 3}));
        cases.push_back(stores("a movi of unknown size runs to the end, -sl 4", file, 4, 5, {3}));
    }
    // The sizes as they were when the header was written: an empty "movi"
    // list ending with the RIFF, the frames and an idx1 behind both.
    auto behind_the_riff = [](std::uint32_t total, std::vector<Chunk> behind) {
        std::vector<Chunk> top = {
            vidrask_test::avi_part(header(total), {vidrask_test::movi_list({})})};
        top.insert(top.end(), behind.begin(), behind.end());
        return vidrask_test::build_layout(top);
    };
    {
        std::vector<Chunk> behind = frame_chunks(kWidth, kHeight, 0, 3);
        behind.push_back(dropped_frame());
        behind.push_back(leaf("idx1", Bytes(32, 0)));
        Layout file = behind_the_riff(0, behind);
        cases.push_back(stores("frames behind an empty movi that ends the RIFF", file, -1, 4,
                               {0, 1, 2, 2}));
        cases.push_back(stores("frames behind an empty movi that ends the RIFF, -sl 2", file, 2,
                               4, {2}));
        cases.push_back(stores("frames behind an empty movi, a header count", behind_the_riff(4, behind),
                               -1, 4, {0, 1, 2, 2}));
    }
    {
        // Only a frame chunk right behind the RIFF lets the list run on.
        std::vector<Chunk> behind = {junk_chunk(4), frame_chunk(kWidth, kHeight, 0)};
        cases.push_back(stores("a JUNK chunk behind an empty movi ends the walk",
                               behind_the_riff(0, behind), -1, 0, {}));
        std::vector<Chunk> top = {vidrask_test::avi_part(
            header(0), {vidrask_test::movi_list({}), junk_chunk(4)})};
        top.push_back(frame_chunk(kWidth, kHeight, 0));
        cases.push_back(stores("a movi that ends before its RIFF does not run on",
                               vidrask_test::build_layout(top), -1, 0, {}));
    }
    return cases;
}

std::vector<Case> one_frame_cases() {
    std::vector<Case> cases;
    auto unchanged = [](Layout*) {};
    cases.push_back(one_frame_through_idx1("-sl through an idx1 with sound entries", 4,
                                           unchanged));
    cases.push_back(one_frame_through_idx1("-sl 0 through an idx1", 0, unchanged));
    cases.push_back(one_frame_through_idx1("-sl 5 through an idx1", 5, unchanged));
    // Stream chunks alternate sound, frame: frame k is entry 2k + 1.
    cases.push_back(one_frame_through_idx1(
        "an idx1 entry pointing at a sound chunk", 3, [](Layout* file) {
            std::uint32_t sound = static_cast<std::uint32_t>(
                file->frame_headers[3] - (kChunkHeader + 14) - file->movi_type);
            vidrask_test::put_u32(file->bytes, idx1_offset_field(*file, 7), sound);
        }));
    cases.push_back(one_frame_through_idx1(
        "an idx1 entry pointing into pixel data", 4, [](Layout* file) {
            std::uint32_t inside = static_cast<std::uint32_t>(file->frame_headers[4] + 8 + 16 -
                                                              file->movi_type);
            vidrask_test::put_u32(file->bytes, idx1_offset_field(*file, 9), inside);
        }));
    cases.push_back(one_frame_through_idx1(
        "an idx1 entry pointing at a frame header of the wrong size", 2, [](Layout* file) {
            // The JUNK with the fake header stands right in front of frame 2.
            std::int64_t fake =
                file->frame_headers[2] - (kChunkHeader + kChunkHeader + kFrameSize) + kChunkHeader;
            vidrask_test::put_u32(file->bytes, idx1_offset_field(*file, 5),
                                  static_cast<std::uint32_t>(fake - file->movi_type));
        }));
    cases.push_back(one_frame_through_idx1(
        "an idx1 entry beyond the end of the file", 1, [](Layout* file) {
            vidrask_test::put_u32(file->bytes, idx1_offset_field(*file, 3), 0x7FFFFFF0);
        }));
    cases.push_back(one_frame_through_idx1(
        "an idx1 cut short", 5, [](Layout* file) {
            file->bytes.resize(static_cast<size_t>(idx1_offset_field(*file, 8)));
        }));
    {
        Layout file = one_part(header(4), frame_chunks(kWidth, kHeight, 0, 4), true, true);
        cases.push_back(stores("-sl through an idx1 of file offsets", file, 2, 4, {2}));
    }

    HeaderSettings odml = header(3);
    odml.dmlh_total = 6;
    cases.push_back(stores("-sl in the second part through indx and ix00",
                           two_part_video(odml, 3, 6, true), 4, 6, {4}));
    cases.push_back(stores("-sl in the second part without indexes",
                           two_part_video(odml, 3, 6, false), 5, 6, {5}));
    {
        // ix00 offsets point at a chunk's data; pointing at its header is wrong.
        Layout file = two_part_video(odml, 3, 6, true);
        std::int64_t entry = file.ix00_headers[1] + kIx00FirstEntry + 1 * kIx00EntrySize;
        std::uint32_t header_offset =
            static_cast<std::uint32_t>(file.frame_headers[4] - file.frame_headers[3]);
        vidrask_test::put_u32(file.bytes, entry, header_offset);
        cases.push_back(stores("an ix00 entry pointing at the chunk header", file, 4, 6, {4}));
    }
    {
        Layout file = two_part_video(odml, 3, 6, true);
        std::int64_t entry = file.ix00_headers[1] + kIx00FirstEntry + 2 * kIx00EntrySize;
        vidrask_test::put_u32(file.bytes, entry, 0);  // frame 3's header, not its data
        cases.push_back(stores("an ix00 entry of offset 0", file, 5, 6, {5}));
    }
    {
        Layout file = two_part_video(odml, 3, 6, true);
        // The second super index entry points at a frame instead of its ix00.
        vidrask_test::put_u32(file.bytes, file.indx_header + kIndxFirstEntry + 16,
                              static_cast<std::uint32_t>(file.frame_headers[4]));
        cases.push_back(stores("an indx entry pointing at a frame", file, 4, 6, {4}));
    }

    std::vector<Chunk> dropped = {frame_chunk(kWidth, kHeight, 0),
                                  frame_chunk(kWidth, kHeight, 1), dropped_frame(),
                                  dropped_frame(), frame_chunk(kWidth, kHeight, 4)};
    cases.push_back(stores("-sl on a dropped frame stores the one before with data",
                           one_part(header(5), dropped), 3, 5, {1}));
    cases.push_back(stores("-sl on a dropped frame through an idx1",
                           one_part(header(5), dropped, true), 3, 5, {1}));
    cases.push_back(stores("-sl on a dropped frame with no data before",
                           one_part(header(3), {dropped_frame(), dropped_frame(),
                                                frame_chunk(kWidth, kHeight, 2)},
                                    true),
                           1, 3, {kAllZero}));
    cases.push_back(stores("-sl on a dropped frame behind a wrong-size frame",
                           one_part(header(3), {frame_chunk(kWidth, kHeight, 0),
                                                sized_frame(kFrameSize - 4), dropped_frame()},
                                    true),
                           2, 3, {}, 2));
    cases.push_back(stores("-sl on a wrong-size frame",
                           one_part(header(3), {frame_chunk(kWidth, kHeight, 0),
                                                sized_frame(kFrameSize + 4),
                                                frame_chunk(kWidth, kHeight, 2)},
                                    true),
                           1, 3, {}, 1));
    cases.push_back(stores("-sl beyond the frames found",
                           one_part(header(4), frame_chunks(kWidth, kHeight, 0, 2), true), 3, 4,
                           {}, 3));
    return cases;
}

// --- running a case ------------------------------------------------------

Bytes expected_file(const Case& c, int frame) {
    size_t row = static_cast<size_t>(3 * c.width + c.width % 4);
    Bytes pixels = frame == kAllZero ? Bytes(row * static_cast<size_t>(c.height), 0)
                                     : vidrask_test::frame_pixels(c.width, c.height, frame);
    if (c.top_down) {
        Bytes turned;
        for (size_t r = pixels.size() / row; r-- > 0;) {
            turned.insert(turned.end(), pixels.begin() + r * row, pixels.begin() + (r + 1) * row);
        }
        pixels = turned;
    }
    return vidrask_test::expected_bmp(c.width, c.height, pixels);
}

std::string expected_output(const Case& c, bool streamed) {
    using vidrask_test::count_line;
    std::string text = vidrask_test::kBanner +
                       vidrask_test::parameter_table("in.avi", "out000.bmp", std::to_string(c.sl));
    if (!c.refusal.empty()) {
        return text + c.refusal + count_line(0);
    }
    int stored = static_cast<int>(c.stored.size());
    if (!(streamed && c.no_count && c.failed != kNone)) {
        text += vidrask_test::listing(c.width, c.height, c.listed, kRate);
    }
    if (c.sl < 0 && !(streamed && c.no_count && c.failed != kNone)) {
        text += vidrask_test::kSaving + vidrask_test::progress_through(stored - 1, c.listed);
    }
    if (c.failed != kNone) {
        text += "Chyba: nelze nacist snimek #" + std::to_string(c.failed) + "\n";
    }
    return text + count_line(stored);
}

/// "" when the files are equal, else where they first differ.
std::string difference(const Bytes& got, const Bytes& wanted) {
    if (got == wanted) {
        return "";
    }
    size_t at = 0;
    while (at < got.size() && at < wanted.size() && got[at] == wanted[at]) {
        ++at;
    }
    return "length " + std::to_string(got.size()) + " instead of " +
           std::to_string(wanted.size()) + ", first difference at byte " + std::to_string(at);
}

/// Runs the program on "in.avi" in `dir` and compares all it leaves with
/// what the case says.
void run_and_check(const Case& c, const vidrask_test::ScopedTempDir& dir, bool streamed) {
    vidrask_test::Launch launch;
    launch.words = {"-fic", "in.avi"};
    if (c.sl >= 0) {
        launch.words.push_back("-sl");
        launch.words.push_back(std::to_string(c.sl));
    }
    launch.folder = dir.path();
    vidrask_test::RunResult r = vidrask_test::run_program(launch);
    bool fails = !c.refusal.empty() || c.failed != kNone;
    EXPECT_EQ(r.exit_status, fails ? 1 : 0);
    EXPECT_EQ(r.output, expected_output(c, streamed));
    EXPECT_EQ(r.errors, "");
    std::vector<std::string> names = {"in.avi"};
    for (size_t i = 0; i < c.stored.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        names.push_back(vidrask_test::numbered(static_cast<int>(i)));
        EXPECT_EQ(difference(vidrask_test::read_file(dir.file(names.back())),
                             expected_file(c, c.stored[i])),
                  "");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names);
}

void run_case(const Case& c) {
    SCOPED_TRACE(c.what);
    vidrask_test::ScopedTempDir dir;
    vidrask_test::write_file(dir.file("in.avi"), c.file);
    run_and_check(c, dir, false);
}

// --- the same cases through a FIFO ---------------------------------------
//
// The input "in.avi" is a FIFO, so the parameter table is the same as for
// the file, and the whole output must be too. A feeder thread writes the
// file's bytes in random pieces of 1 byte to a few KiB with random pauses,
// so that the program's reads end at every kind of boundary and come back
// short. A reader that never reads keeps the FIFO open for the feeder
// until the program has opened it; all bytes go to the program.

/// The feeder's pieces of a stream of `size` bytes: mostly shorter than a
/// header, one in four up to 4 KiB, a pause behind one in four.
Writing random_pieces(std::int64_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> pause(0, 3);
    Writing writing;
    writing.pieces.clear();
    for (std::int64_t done = 0; done < size || writing.pieces.empty();) {
        std::int64_t most = kind(random) == 0 ? 4096 : 17;
        std::int64_t piece = std::uniform_int_distribution<std::int64_t>(1, most)(random);
        writing.pieces.push_back(piece);
        writing.pauses.push_back(std::chrono::microseconds(pause(random) == 0 ? 200 : 0));
        done += piece;
    }
    return writing;
}

void run_case_streamed(const Case& c, unsigned seed) {
    SCOPED_TRACE(c.what + " (through a FIFO)");
    vidrask_test::ScopedTempDir dir;
    std::string fifo = dir.file("in.avi");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int idle_reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int writer_end = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // not the program's
    ASSERT_GE(idle_reader, 0);
    ASSERT_GE(writer_end, 0);
    {
        vidrask_test::StreamWriter feeder(
            c.file, random_pieces(static_cast<std::int64_t>(c.file.size()), seed), writer_end);
        run_and_check(c, dir, true);
        ::close(idle_reader);  // a feeder still writing now fails and ends
    }
}

void run_cases_streamed(const std::vector<Case>& cases) {
    unsigned seed = 1;
    for (const Case& c : cases) run_case_streamed(c, seed++);
}

TEST(LayoutTest, ChunksOfEveryKindAroundTheFramesThroughAFifo) {
    run_cases_streamed(chunk_layout_cases());
}

TEST(LayoutTest, DroppedWrongSizeAndMissingFramesThroughAFifo) {
    run_cases_streamed(frame_size_cases());
}

TEST(LayoutTest, TheFrameCountFromDmlhTheHeaderOrTheChunksThroughAFifo) {
    run_cases_streamed(frame_count_cases());
}

TEST(LayoutTest, OpenDmlPartsAndSoundStreamsThroughAFifo) {
    run_cases_streamed(part_and_stream_cases());
}

TEST(LayoutTest, WhatWritersIntoAPipeLeaveThroughAFifo) {
    run_cases_streamed(pipe_writer_cases());
}

TEST(LayoutTest, OneFrameIsTheWalksFrameThroughAFifo) {
    run_cases_streamed(one_frame_cases());
}

TEST(LayoutTest, ChunksOfEveryKindAroundTheFrames) {
    for (const Case& c : chunk_layout_cases()) run_case(c);
}

TEST(LayoutTest, DroppedWrongSizeAndMissingFrames) {
    for (const Case& c : frame_size_cases()) run_case(c);
}

TEST(LayoutTest, TheFrameCountFromDmlhTheHeaderOrTheChunks) {
    for (const Case& c : frame_count_cases()) run_case(c);
}

TEST(LayoutTest, OpenDmlPartsAndSoundStreams) {
    for (const Case& c : part_and_stream_cases()) run_case(c);
}

TEST(LayoutTest, WhatWritersIntoAPipeLeave) {
    for (const Case& c : pipe_writer_cases()) run_case(c);
}

TEST(LayoutTest, OneFrameIsTheWalksFrameWhateverTheIndexSays) {
    for (const Case& c : one_frame_cases()) run_case(c);
}

}  // namespace
