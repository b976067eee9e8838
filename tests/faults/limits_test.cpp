// The program's limits at their edges: names of 4095 and 4096 bytes, frame
// positions at and past 2^31 - 1, image lengths at and past 2^31 - 1, and
// the chunk sizes that make the walk step 0, 1 or backwards, or carry it
// past 2^31 - 1.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/avi.h"
#include "bmp/bmp.h"
#include "fault_support.h"
#include "malloc_failure.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::count_line;
using vidrask_test::kSaving;
using vidrask_test::listing;
using vidrask_test::progress_through;
using vidrask_test::put_u32;
using vidrask_test::run_head;
using vidrask_test::capture_stdout;
using vidrask_test::MallocFailure;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::kChunkHeader;

constexpr int kRate = 25;
constexpr std::int64_t kInt32Max = 2147483647;
constexpr const char* kBadArguments = "Chyba: spatne argumenty\n\n";
constexpr const char* kNoMemory = "Chyba: nelze alokovat pamet\n";
constexpr const char* kWriterRefuses = "Chyba: spatne argumenty\n";

// Offsets in a file made by the AVI writer.
constexpr std::size_t kFrameCountOffset = 48;
constexpr std::size_t kWidthOffset = 64;
constexpr std::size_t kHeightOffset = 68;
constexpr std::size_t kJunkSizeOffset = 216;
constexpr std::int64_t kFirstFrameOffset = 2056;

RunResult run(const ScopedTempDir& dir, const std::vector<std::string>& words) {
    return vidrask_fault::run_in(dir.path(), words);
}

// --- Names -----------------------------------------------------------------

// A path of `depth` folders of 200 bytes each below `root`, made with
// mkdirat, since the whole path may be longer than the kernel takes at once.
// Returns a descriptor of the deepest folder.
constexpr int kComponentLength = 200;
int make_deep_folder(const std::string& root, int depth) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string component(kComponentLength, 'd');
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ::mkdirat(fd, component.c_str(), 0755);
        int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    return fd;
}

std::string deep_prefix(int depth) {
    std::string prefix;
    for (int i = 0; i < depth; ++i) {
        prefix += std::string(kComponentLength, 'd') + "/";
    }
    return prefix;
}

Bytes read_at_folder(int folder_fd, const std::string& name) {
    Bytes bytes;
    int fd = ::openat(folder_fd, name.c_str(), O_RDONLY);
    if (fd < 0) return bytes;
    std::uint8_t chunk[65536];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return bytes;
}

void write_at_folder(int folder_fd, const std::string& name, const Bytes& bytes) {
    int fd = ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The longest names the buffers hold, 4095 bytes, for both the input and the
// output: the run works with them as with any other name.
TEST(NameLimitTest, NamesOf4095BytesAreUsedWhole) {
    constexpr int kDepth = 20;  // 20 x 201 bytes of folders, then a name of 75
    ScopedTempDir dir;
    int folder = make_deep_folder(dir.path(), kDepth);
    ASSERT_GE(folder, 0);
    std::string prefix = deep_prefix(kDepth);
    std::string input_name = std::string(4095 - prefix.size() - 4, 'i') + ".avi";
    std::string output_name = std::string(4095 - prefix.size() - 7, 'o') + "000.bmp";
    std::string fic = prefix + input_name;
    std::string foc = prefix + output_name;
    ASSERT_EQ(fic.size(), 4095u);
    ASSERT_EQ(foc.size(), 4095u);
    write_at_folder(folder, input_name, vidrask_test::make_avi(2, 2, 2, kRate));

    RunResult r = run(dir, {"-fic", fic, "-foc", foc});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.output, run_head(fic, foc, "-1") + listing(2, 2, 2, kRate) + kSaving +
                            progress_through(1, 2) + count_line(2));
    std::string second = output_name;
    second.replace(second.size() - 5, 1, "1");
    EXPECT_TRUE(read_at_folder(folder, output_name) == vidrask_test::frame_bmp(2, 2, 0));
    EXPECT_TRUE(read_at_folder(folder, second) == vidrask_test::frame_bmp(2, 2, 1));
    ::close(folder);
}

TEST(NameLimitTest, NamesOf4096BytesAreRefusedAsArguments) {
    const std::string too_long(4096, 'n');
    for (const char* label : {"-fic", "-foc"}) {
        SCOPED_TRACE(label);
        ScopedTempDir dir;
        RunResult r = run(dir, {label, too_long});
        EXPECT_EQ(r.exit_status, 2);
        EXPECT_EQ(r.output, "\nChyba: argument >" + too_long + "< je prilis dlouhy\n\n" +
                                "Program VIDRASK, rozklad nekomprimovaneho AVI do BMP souboru\n\n"
                                "    Verze: 1.2 (20061215 96768B)\n"
                                "    Prenositelna verze v C++\n\n" +
                                kBadArguments);
        EXPECT_TRUE(vidrask_test::list_dir(dir.path()).empty());
    }
}

// --- Frame positions -------------------------------------------------------

// With frames of 0 bytes the edge itself can be read: a frame that starts
// at 2^31 - 1 reads nothing and succeeds, one at 2^31 is refused.
TEST(FramePositionLimitTest, AFrameAt2To31Minus1IsReadAndOneBeyondIsRefused) {
    ScopedTempDir dir;
    vidrask_test::write_file(dir.file("small"), Bytes(100, 7));
    int fd = ::open(dir.file("small").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::uint8_t image[vidrask::kBmpHeaderSize] = {};
    const std::int32_t at_edge = static_cast<std::int32_t>(kInt32Max - 16);  // + 16 = 2^31 - 1
    EXPECT_EQ(vidrask::frame_position(at_edge, 0, 0), kInt32Max);
    EXPECT_EQ(vidrask::frame_position(at_edge + 1, 0, 0), kInt32Max + 1);

    std::int32_t result = 99;
    std::string output = capture_stdout(
        [&] { result = vidrask::read_frame(fd, at_edge, image, vidrask::kBmpHeaderSize, 0); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "");
    output = capture_stdout([&] {
        result = vidrask::read_frame(fd, at_edge + 1, image, vidrask::kBmpHeaderSize, 0);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, "Chyba: nelze nacist snimek #0\n");
    ::close(fd);
}

// A sparse video of 1024 x 256 (786432 bytes a frame) whose frames reach
// past 4 GiB: 2800 frames in the "movi" list of the first RIFF, which ends
// behind 2^31, and 2800 more in an OpenDML part "RIFF" "AVIX", which ends
// behind 2^32. Only the chunk headers and the frames the test reads hold
// data. The frames around both edges are read at their true 64-bit
// offsets, never at one wrapped to 32 bits (which lies inside the file).
TEST(FramePositionLimitTest, TheProgramReadsFramesPast2And4GiB) {
    constexpr std::int32_t kWidth = 1024;
    constexpr std::int32_t kHeight = 256;
    constexpr std::int64_t kFrameSize = 786432;
    constexpr std::int32_t kPerPart = 2800;
    constexpr std::int64_t kMoviSizeField = 2040;  // "LIST" at 2036, "movi" at 2044
    constexpr std::int64_t kRiffSizeField = 4;
    constexpr std::int64_t kListHeader = 12;
    constexpr std::int64_t kChunkStep = kFrameSize + kChunkHeader;
    const std::int64_t first_riff_end = kFirstFrameOffset - kChunkHeader + kPerPart * kChunkStep;
    const std::int64_t part_movi = first_riff_end + kListHeader;  // "LIST" of the part
    auto position = [&](std::int64_t index) {  // the pixel data of frame `index`
        return index < kPerPart ? kFirstFrameOffset + index * kChunkStep
                                : part_movi + kListHeader + kChunkHeader +
                                      (index - kPerPart) * kChunkStep;
    };
    std::int32_t past_2gib = 0;
    std::int32_t past_4gib = 0;
    while (position(past_2gib) <= kInt32Max) ++past_2gib;
    while (position(past_4gib) < (std::int64_t{1} << 32)) ++past_4gib;
    ASSERT_LT(past_2gib, kPerPart);
    ASSERT_GE(past_4gib, kPerPart);

    ScopedTempDir dir;
    Bytes avi = vidrask_test::make_avi(kWidth, kHeight, 1, kRate);
    avi.resize(static_cast<std::size_t>(kFirstFrameOffset - kChunkHeader));
    put_u32(avi, kFrameCountOffset, 2 * kPerPart);
    put_u32(avi, kMoviSizeField, static_cast<std::uint32_t>(first_riff_end - kMoviSizeField - 4));
    put_u32(avi, kRiffSizeField, static_cast<std::uint32_t>(first_riff_end - 8));
    vidrask_test::write_file(dir.file("in.avi"), avi);
    int fd = ::open(dir.file("in.avi").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto put_at = [&](std::int64_t offset, const Bytes& bytes) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
                  static_cast<ssize_t>(bytes.size()));
    };
    auto header = [](const char* tag, std::uint32_t size, const char* type) {
        Bytes b(tag, tag + 4);
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        if (type != nullptr) b.insert(b.end(), type, type + 4);
        return b;
    };
    const std::int64_t file_end = position(2 * kPerPart - 1) + kFrameSize;
    put_at(first_riff_end, header("RIFF", static_cast<std::uint32_t>(file_end - first_riff_end - 8),
                                  "AVIX"));
    put_at(part_movi, header("LIST", static_cast<std::uint32_t>(file_end - part_movi - 8), "movi"));
    for (std::int64_t i = 0; i < 2 * kPerPart; ++i) {
        put_at(position(i) - kChunkHeader, header("00db", kFrameSize, nullptr));
    }
    const std::int32_t picked[] = {past_2gib - 1, past_2gib, past_4gib - 1, past_4gib,
                                   2 * kPerPart - 1};
    for (std::int32_t index : picked) {
        put_at(position(index), vidrask_test::frame_pixels(kWidth, kHeight, index));
    }
    ::close(fd);

    for (std::int32_t index : picked) {
        SCOPED_TRACE(index);
        RunResult r = run(dir, {"-fic", "in.avi", "-sl", std::to_string(index)});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.output, run_head("in.avi", "out000.bmp", std::to_string(index)) +
                                listing(kWidth, kHeight, 2 * kPerPart, kRate) + count_line(1));
        EXPECT_TRUE(vidrask_test::read_file(dir.file("out000.bmp")) ==
                    vidrask_test::expected_bmp(kWidth, kHeight,
                                               vidrask_test::frame_pixels(kWidth, kHeight, index)));
        ::unlink(dir.file("out000.bmp").c_str());
    }
}

/// Copies the file `from` into `to` until its end or a write fails.
void copy_until_closed(int from, int to) {
    std::vector<std::uint8_t> buffer(1 << 20);
    ssize_t got = 0;
    while ((got = ::read(from, buffer.data(), buffer.size())) > 0) {
        for (ssize_t put = 0; put < got;) {
            ssize_t now = ::write(to, buffer.data() + put, static_cast<std::size_t>(got - put));
            if (now <= 0) {
                return;
            }
            put += now;
        }
    }
}

// A sparse video as ffmpeg writes it into a pipe: the sizes of the first
// RIFF and of its "movi" list 0xFFFFFFFF ("not known"), no count in the
// header, and 690 frames of 2048 x 1024 (6 MiB each) back to back in that
// one list, the last ones behind 2^32. Only the chunk headers and the
// frames the test reads hold data. Every frame is found, from the file and
// through a pipe: the listing counts 690 and -sl stores the frames on
// either side of 4 GiB after the list's start.
TEST(FramePositionLimitTest, AMoviListOfUnknownSizeRunsPast4GiB) {
    constexpr std::int32_t kWidth = 2048;
    constexpr std::int32_t kHeight = 1024;
    constexpr std::int64_t kFrameSize = std::int64_t{kWidth} * kHeight * 3;
    constexpr std::int32_t kFrames = 690;
    constexpr std::int64_t kMoviSizeField = 2040;  // "LIST" at 2036, "movi" at 2044
    constexpr std::int64_t kRiffSizeField = 4;
    constexpr std::int64_t kChunkStep = kFrameSize + kChunkHeader;
    constexpr std::uint32_t kNotKnown = 0xFFFFFFFF;
    auto position = [&](std::int64_t index) { return kFirstFrameOffset + index * kChunkStep; };
    std::int32_t past_4gib = 0;
    while (position(past_4gib) + kFrameSize <= kMoviSizeField + 4 + kNotKnown) ++past_4gib;
    ASSERT_LT(past_4gib, kFrames - 1);

    ScopedTempDir dir;
    Bytes avi = vidrask_test::make_avi(kWidth, kHeight, 1, kRate);
    avi.resize(static_cast<std::size_t>(kFirstFrameOffset - kChunkHeader));
    put_u32(avi, kFrameCountOffset, 0);
    put_u32(avi, kMoviSizeField, kNotKnown);
    put_u32(avi, kRiffSizeField, kNotKnown);
    vidrask_test::write_file(dir.file("in.avi"), avi);
    int fd = ::open(dir.file("in.avi").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto put_at = [&](std::int64_t offset, const Bytes& bytes) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset),
                  static_cast<ssize_t>(bytes.size()));
    };
    for (std::int64_t i = 0; i < kFrames; ++i) {
        Bytes header = {'0', '0', 'd', 'c', 0, 0, 0, 0};
        put_u32(header, 4, static_cast<std::uint32_t>(kFrameSize));
        put_at(position(i) - kChunkHeader, header);
    }
    const std::int32_t picked[] = {past_4gib - 1, past_4gib, kFrames - 1};
    for (std::int32_t index : picked) {
        put_at(position(index), vidrask_test::frame_pixels(kWidth, kHeight, index));
    }
    ASSERT_EQ(::ftruncate(fd, position(kFrames - 1) + kFrameSize), 0);
    ::close(fd);

    auto check = [&](const RunResult& r, const std::string& input, std::int32_t index) {
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.output, run_head(input, "out000.bmp", std::to_string(index)) +
                                listing(kWidth, kHeight, kFrames, kRate) + count_line(1));
        EXPECT_TRUE(vidrask_test::read_file(dir.file("out000.bmp")) ==
                    vidrask_test::expected_bmp(kWidth, kHeight,
                                               vidrask_test::frame_pixels(kWidth, kHeight, index)));
        ::unlink(dir.file("out000.bmp").c_str());
    };
    for (std::int32_t index : picked) {
        SCOPED_TRACE(index);
        check(run(dir, {"-fic", "in.avi", "-sl", std::to_string(index)}), "in.avi", index);
    }
    SCOPED_TRACE("through a pipe");
    vidrask_test::Launch launch;
    launch.words = {"-fic", "/dev/stdin", "-sl", std::to_string(past_4gib)};
    launch.folder = dir.path();
    launch.input = ::open(dir.file("in.avi").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(launch.input, 0);
    int through[2];
    ASSERT_EQ(::pipe2(through, O_CLOEXEC), 0);
    std::signal(SIGPIPE, SIG_IGN);  // a program that stopped early closes the pipe
    int file = launch.input;
    launch.input = through[0];
    std::thread feeder([&] {
        copy_until_closed(file, through[1]);
        ::close(through[1]);
    });
    RunResult r = vidrask_test::run_program(launch);
    ::close(through[0]);
    feeder.join();
    ::close(file);
    check(r, "/dev/stdin", past_4gib);
}

// --- Image lengths ---------------------------------------------------------

// Frame images are 54 + height x (3 x width + residue) bytes, an even
// number: with width 1 the largest that fits is 2147483646 bytes (height
// 536870898), the next is 2147483650. The allocation is made to fail, so
// the test shows whether it was attempted without needing 2 GiB.
TEST(ImageLengthLimitTest, TheFrameImageBuilderAllocatesUpTo2To31Minus1) {
    static const struct {
        std::int32_t height;
        std::int64_t requested;
    } cases[] = {{536870898, 2147483646}, {536870899, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        std::uint8_t* buffer = nullptr;
        std::int32_t length = 0, residue = 0;
        int result = 0;
        std::int64_t requested = 0;
        std::string output = capture_stdout([&] {
            MallocFailure failure;
            result = vidrask::create_frame_image(&buffer, &length, 1, c.height, 3, &residue);
            requested = failure.requested();
        });
        EXPECT_EQ(requested, c.requested);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, kNoMemory);
        EXPECT_EQ(buffer, nullptr);
    }
}

// AVI images are 2056 + frames x (frame size + 24) bytes in a buffer
// rounded up to 512: one frame of 1 x 536870264 pixels needs a buffer of
// 2147483136 bytes, the largest multiple of 512 that fits; one more row
// needs 2^31.
TEST(ImageLengthLimitTest, TheAviWriterAllocatesUpTo2To31Minus1) {
    static const struct {
        std::int32_t height;
        std::int64_t requested;
        const char* message;
    } cases[] = {{536870264, 2147483136, kNoMemory}, {536870265, -1, kWriterRefuses}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        std::uint8_t* buffer = nullptr;
        std::int32_t length = 0, residue = 0, frame_size = 0, index_mark = 0, image_total = 0,
                     movi_offset = 0;
        int result = 0;
        std::int64_t requested = 0;
        std::string output = capture_stdout([&] {
            MallocFailure failure;
            result = vidrask::create_avi_image(&buffer, &length, 1, c.height, &residue, 1, kRate,
                                               &frame_size, &index_mark, &image_total,
                                               &movi_offset);
            requested = failure.requested();
        });
        EXPECT_EQ(requested, c.requested);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(buffer, nullptr);
    }
}

// A video whose frames would not fit a frame image is refused after its
// listing, before anything is allocated or written.
TEST(ImageLengthLimitTest, TheProgramRefusesAVideoWhoseFrameImageExceeds2To31Minus1) {
    static const struct {
        std::int32_t width, height;
    } cases[] = {{65535, 10923}, {65535, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ScopedTempDir dir;
        Bytes avi = vidrask_test::make_avi(1, 1, 1, kRate);
        put_u32(avi, kWidthOffset, static_cast<std::uint32_t>(c.width));
        put_u32(avi, kHeightOffset, static_cast<std::uint32_t>(c.height));
        vidrask_test::write_file(dir.file("in.avi"), avi);
        RunResult r = run(dir, {"-fic", "in.avi"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, run_head("in.avi", "out000.bmp", "-1") +
                                listing(c.width, c.height, 1, kRate) + kNoMemory +
                                count_line(0));
        EXPECT_EQ(vidrask_test::list_dir(dir.path()), std::vector<std::string>{"in.avi"});
    }
}

// --- Chunk sizes -----------------------------------------------------------

// The size of the junk chunk at 212 decides the walk's next step: 0xFFFFFFF8
// makes it 0 (it would stand still), 0xFFFFFFF9 makes it 1 (into the tag),
// 0x7FFFFFF8 and 0xFFFFFFF7 make it negative (no message), and 0x7FFFFF1F
// and 0x7FFFFFEF carry it to 2^31 - 1 and past.
TEST(ChunkSizeLimitTest, EveryStepThatCannotGoOnEndsTheRunWithoutHanging) {
    static const struct {
        const char* name;
        std::uint32_t size;
        const char* message;
    } cases[] = {
        {"step 0", 0xFFFFFFF8u, "Chyba: nelze nacist data\n"},
        {"step 1", 0xFFFFFFF9u, "Chyba: nenalezeno navesti\n"},
        {"step -2^31", 0x7FFFFFF8u, ""},
        {"step -1", 0xFFFFFFF7u, ""},
        {"position 2^31 - 1", 0x7FFFFF1Fu, "Chyba: nelze nacist data\n"},
        {"position past 2^31 - 1", 0x7FFFFFEFu, "Chyba: nelze nacist data\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir dir;
        Bytes avi = vidrask_test::make_avi(2, 2, 2, kRate);
        put_u32(avi, kJunkSizeOffset, c.size);
        vidrask_test::write_file(dir.file("in.avi"), avi);
        RunResult r = run(dir, {"-fic", "in.avi"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.output, run_head("in.avi", "out000.bmp", "-1") + c.message + count_line(0));
        EXPECT_EQ(vidrask_test::list_dir(dir.path()), std::vector<std::string>{"in.avi"});
    }
}

}  // namespace
