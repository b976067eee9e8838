// Tests of the AVI header reader. Inputs are small AVI images assembled in
// memory: a standard header list of one video stream (212 bytes), then any
// chunks a test inserts, then the "movi" list.
#include "avi/avi.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_io.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::put_text;
using vidrask_test::put_u32;
using vidrask_test::capture_stdout;
using vidrask_test::ScopedTempDir;

// Drives the AVI header reader with files built byte by byte and checks its result, the fields it
// fills and the exact text it prints to standard output. chunk, list and minimal_avi assemble an
// image, a test overwrites bytes at fixed offsets, and read_header sends it through a real file
// and descriptor. Offsets in the tests count from the start of the file. A position in the walk
// over the chunks is that of a chunk's size field, four bytes behind its tag, so the minimal
// file's frame list at 212 is reported as 216.
constexpr char kWrongFormat[] = "Chyba: spatny format souboru\n";
constexpr char kCannotReadData[] = "Chyba: nelze nacist data\n";
constexpr char kLabelNotFound[] = "Chyba: nenalezeno navesti\n";
constexpr char kCannotReadHeader[] = "Chyba: nelze nacist hlavicku\n";

/// Appends `tail` to `bytes`. (vector::insert at the end draws a false
/// -Warray-bounds from GCC 12.)
void append(Bytes& bytes, const Bytes& tail) {
    // The old size is taken before the resize, as it is where the tail goes. `tail` must be
    // another vector than `bytes`: its size is read again after the resize.
    size_t old_size = bytes.size();
    bytes.resize(old_size + tail.size());
    // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
    // bytes.
    if (!tail.empty()) {
        std::memcpy(bytes.data() + old_size, tail.data(), tail.size());
    }
}

// The size field counts the data alone, without the 8 bytes of tag and size, and no pad byte is
// added behind an odd size. A test that wants one appends it itself.
Bytes chunk(const char* tag, const Bytes& data) {
    Bytes c(8, 0);
    put_text(c, 0, tag);
    put_u32(c, 4, static_cast<std::uint32_t>(data.size()));
    append(c, data);
    return c;
}

// The type counts as data of the list, so a list with no content has size 4 and takes 12 bytes.
Bytes list(const char* tag, const char* type, const Bytes& data) {
    Bytes body(4, 0);
    put_text(body, 0, type);
    append(body, data);
    return chunk(tag, body);
}

/// A 4 x 2 video of 2 frames at 25 frames per second: header list from 12
/// to 212, then `between`, then the "movi" list of two 24-byte frames.
Bytes minimal_avi(const Bytes& between = {}) {
    // The sizes nest: 192 at 16 covers 20 to 212, and 116 at 92 covers 96 to 212. Changing the
    // length of the header means changing both, or the walk no longer lands on what follows. Bytes
    // not set here stay 0, among them the handler code at 112 and the compression at 188, which
    // the reader accepts.
    Bytes b(212, 0);
    put_text(b, 0, "RIFF");
    put_text(b, 8, "AVI LIST");
    put_u32(b, 16, 192);
    put_text(b, 20, "hdrlavih");
    put_u32(b, 28, 56);
    put_u32(b, 32, 40000);  // microseconds per frame
    put_u32(b, 48, 2);      // frames
    put_u32(b, 56, 1);      // streams
    put_u32(b, 64, 4);      // width
    put_u32(b, 68, 2);      // height
    put_text(b, 88, "LIST");
    put_u32(b, 92, 116);
    put_text(b, 96, "strlstrh");
    put_u32(b, 104, 56);
    put_text(b, 108, "vids");
    put_text(b, 164, "strf");
    put_u32(b, 168, 40);
    put_u32(b, 172, 40);
    put_u32(b, 176, 4);
    put_u32(b, 180, 2);
    b[184] = 1;   // planes
    b[186] = 24;  // bits per pixel
    append(b, between);
    Bytes frames;
    // A frame is 4 x 2 pixels of 3 bytes, 24 in all. With its 8 header bytes each takes 32, so the
    // frame list has size 4 + 64 = 68 and the whole file 288 bytes.
    for (int i = 0; i < 2; ++i) {
        Bytes f = chunk("00db", Bytes(24, static_cast<std::uint8_t>(i + 1)));
        append(frames, f);
    }
    Bytes movi = list("LIST", "movi", frames);
    append(b, movi);
    // Set last, as it depends on everything appended: the file's length without the first 8 bytes,
    // 280 when `between` is empty.
    put_u32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
    return b;
}

// What one call of the reader left behind: its return value, all it printed, and the info as it
// stands afterwards, including fields a failed call did not set.
struct HeaderRead {
    int result;
    std::string output;
    vidrask::AviInfo info;
};

// `top_down_before` presets the flag, so that a test can tell a value the reader wrote from one it
// left alone.
HeaderRead read_header(const Bytes& file, bool top_down_before = false) {
    ScopedTempDir dir;
    std::string path = dir.file("in.avi");
    vidrask_test::write_file(path, file);
    HeaderRead r{};
    r.info.top_down = top_down_before;
    // No expected position is negative, so a reader that reports success without setting the field
    // fails the comparison.
    r.info.movi_position = -7;
    int fd = vidrask::open_for_reading(path.c_str());
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which does not compile
    // in a function that returns one.
    EXPECT_GE(fd, 0);
    r.output = capture_stdout([&] { r.result = vidrask::read_avi_header(fd, &r.info); });
    vidrask::close_file(fd);
    return r;
}

TEST(AviReaderTest, MinimalFile) {
    HeaderRead r = read_header(minimal_avi(), true);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.info.width, 4);
    EXPECT_EQ(r.info.height, 2);
    EXPECT_EQ(r.info.frame_count, 2);
    EXPECT_EQ(r.info.frames_per_second, 25);
    EXPECT_EQ(r.info.movi_position, 216);
    EXPECT_FALSE(r.info.top_down);  // set on every successful call
}

// The frame list's tag stands at 2036 here, not at 212, so the position has to come from the sizes
// in the file and not from a fixed offset.
TEST(AviReaderTest, FileOfTheWriterPasses) {
    HeaderRead r = read_header(vidrask_test::make_avi(320, 240, 3, 25));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.info.width, 320);
    EXPECT_EQ(r.info.height, 240);
    EXPECT_EQ(r.info.frame_count, 3);
    EXPECT_EQ(r.info.frames_per_second, 25);
    EXPECT_EQ(r.info.movi_position, 2040);
    EXPECT_FALSE(r.info.top_down);
}

// The file stores a whole number of microseconds per frame, so the rate makes a round trip through
// a division each way. At 721 the period is 1386.96 cut to 1386, and 1000000 / 1386 = 721.5 rounds
// up to 722, the first rate that does not survive.
TEST(AviReaderTest, RateOfTheWriterComesBack) {
    for (std::int32_t rate = 1; rate <= 721; ++rate) {
        HeaderRead r = read_header(vidrask_test::make_avi(0, 0, 0, rate));
        ASSERT_EQ(r.result, 0);
        // The period 1386 of 721 frames per second reads back as 722.
        ASSERT_EQ(r.info.frames_per_second, rate == 721 ? 722 : rate) << "rate " << rate;
    }
}

TEST(AviReaderTest, RateFromPeriod) {
    struct Case {
        std::uint32_t period;  // 4 bytes at 32; only the low 3 are read
        std::int32_t rate;
    };
    // The rate is 1000000 / period rounded to the nearest whole number, halves upward: 400000
    // gives 2.5 and so 3, 80000 gives 12.5 and so 13. The last two rows stand on either side of
    // one half. Period 0 gives rate 0 instead of a division by zero.
    static const Case kCases[] = {
        {40000, 25},     {33333, 30},     {33367, 30},       {41708, 24},
        {66667, 15},     {400000, 3},     {0, 0},            {1, 1000000},
        {3, 333333},     {80000, 13},     {16777215, 0},     {0x01000000 + 40000, 25},
        {2000001, 0},    {1999999, 1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.period);
        Bytes b = minimal_avi();
        put_u32(b, 32, k.period);
        HeaderRead r = read_header(b);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.info.frames_per_second, k.rate);
    }
}

// 65600 is 0x10040, so its low two bytes leave a width of 64; 0x00FF0000 leaves a height of 0,
// which is accepted. The frame count 70000 would come back as 4464 if it were cut the same way.
TEST(AviReaderTest, SizesKeepTheirLowTwoBytesTheFrameCountAllFour) {
    Bytes b = minimal_avi();
    put_u32(b, 64, 65600);  // width
    put_u32(b, 48, 70000);  // frames
    put_u32(b, 68, 0x00FF0000);
    HeaderRead r = read_header(b);
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.info.width, 64);
    EXPECT_EQ(r.info.frame_count, 70000);
    EXPECT_EQ(r.info.height, 0);
    // A count that does not fit 31 bits is no count of a real file.
    put_u32(b, 48, 0x80000000);
    r = read_header(b);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, kWrongFormat);
}

// The boundary lies between 133 and 134 bytes, and the message tells the two failures apart. At
// 134 bytes the header list size at 16 is still there and sends the walk to 216, past the end.
TEST(AviReaderTest, ShortFileHasNoHeader) {
    Bytes full = minimal_avi();
    for (size_t size : {0, 1, 133}) {
        SCOPED_TRACE(size);
        HeaderRead r = read_header(Bytes(full.begin(), full.begin() + size));
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.output, kCannotReadHeader);
    }
    // 134 bytes are a header; the walk then finds nothing behind it.
    HeaderRead r = read_header(Bytes(full.begin(), full.begin() + 134));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, kCannotReadData);
}

TEST(AviReaderTest, HandlerCodes) {
    struct Case {
        const char* name;
        std::uint8_t code[8];  // bytes 112 to 119
        bool accepted;
    };
    // A code passes when its first byte is 0, or when it spells DIB, RAW or RGB in either case,
    // then a blank, then a 0 at 116. Bytes 117 to 119 do not matter, as the row with three sevens
    // shows.
    static const Case kCases[] = {
        {"empty", {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"zero then junk", {0, 'x', 'y', 'z', 'w', 9, 9, 9}, true},
        {"DIB ", {'D', 'I', 'B', ' ', 0, 0, 0, 0}, true},
        {"dib ", {'d', 'i', 'b', ' ', 0, 0, 0, 0}, true},
        {"Raw ", {'R', 'a', 'w', ' ', 0, 0, 0, 0}, true},
        {"rgb ", {'r', 'g', 'b', ' ', 0, 0, 0, 0}, true},
        {"rGB ", {'r', 'G', 'B', ' ', 0, 0, 0, 0}, true},
        {"RGB then non-zero beyond 116", {'R', 'G', 'B', ' ', 0, 7, 7, 7}, true},
        {"DIB  and non-zero 116", {'D', 'I', 'B', ' ', 1, 0, 0, 0}, false},
        {"DIB and zero at 115", {'D', 'I', 'B', 0, 0, 0, 0, 0}, false},
        {"DIB_", {'D', 'I', 'B', '_', 0, 0, 0, 0}, false},
        {"MJPG", {'M', 'J', 'P', 'G', 0, 0, 0, 0}, false},
        {"DIB without blank, then blank", {'D', 'I', 'B', 'X', ' ', 0, 0, 0}, false},
        // Only A-Z fold: 0xC4 is not the capital of 0xE4 here.
        {"byte above 127", {0xC4, 'I', 'B', ' ', 0, 0, 0, 0}, false},
        {"blank first", {' ', 'D', 'I', 'B', 0, 0, 0, 0}, false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // The check is called directly and then through the reader, so that a wrong offset in the
        // reader shows even when the check itself is right.
        EXPECT_EQ(vidrask::is_supported_handler(k.code), k.accepted ? 1 : 0);
        Bytes b = minimal_avi();
        std::memcpy(b.data() + 112, k.code, sizeof k.code);
        HeaderRead r = read_header(b);
        EXPECT_EQ(r.result, k.accepted ? 0 : -1);
        EXPECT_EQ(r.output, k.accepted ? "" : kWrongFormat);
    }
}

// The tag at 164 is left out of the offsets on purpose: it decides whether the bitmap fields are
// read. The stream type at 108 may be anything here because the file has one stream.
TEST(AviReaderTest, FixedTagsAreNotCompared) {
    Bytes b = minimal_avi();
    for (size_t offset : {0, 8, 12, 20, 24, 88, 96, 100, 108}) {
        put_text(b, offset, "XyZ!");
    }
    HeaderRead r = read_header(b);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.info.movi_position, 216);
}

TEST(AviReaderTest, ChunksBeforeTheFrameList) {
    struct Case {
        const char* name;
        Bytes between;
        int result;
        const char* output;
        std::int32_t movi_position;
    };
    Bytes info = list("LIST", "INFO", chunk("ISFT", Bytes(10, 'a')));  // 30 bytes
    Bytes junk = chunk("JUNK", Bytes(100, 0));
    Bytes both = junk;
    append(both, info);
    // The walk steps by size + 8 = 11 bytes and does not round up to an even offset. It therefore
    // takes the pad byte and "LIS" for the next tag and stops with the label message.
    Bytes odd = chunk("JUNK", Bytes(3, 0));
    odd.push_back(0);  // the pad byte a RIFF writer puts behind an odd size
    // Each expected position is 216 plus the length of what was inserted: 108 for the junk chunk,
    // 30 for the information list, 138 for both. The position in a failing row is not compared.
    const Case kCases[] = {
        {"junk chunk", junk, 0, "", 216 + 108},
        {"information list", info, 0, "", 216 + 30},
        {"junk and information list", both, 0, "", 216 + 138},
        {"junk in lower case", chunk("junk", Bytes(4, 0)), -1, kLabelNotFound, 0},
        {"list in lower case", list("list", "INFO", {}), -1, kLabelNotFound, 0},
        {"index chunk", chunk("idx1", Bytes(16, 0)), -1, kLabelNotFound, 0},
        {"odd size, pad byte behind it", odd, -1, kLabelNotFound, 0},
        // A junk chunk whose data begin with "movi" is taken for the frame list.
        {"junk of type movi", list("JUNK", "movi", {}), 0, "", 216},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        HeaderRead r = read_header(minimal_avi(k.between));
        EXPECT_EQ(r.result, k.result);
        EXPECT_EQ(r.output, k.output);
        if (k.result == 0) {
            EXPECT_EQ(r.info.movi_position, k.movi_position);
        }
    }
}

// The list's tag is still "LIST", so it is an unknown list to step over and not a bad label: 216 +
// 68 + 8 = 292, behind the 288 bytes of the file.
TEST(AviReaderTest, FrameListTypeIsComparedWithCase) {
    Bytes b = minimal_avi();
    put_text(b, 220, "MOVI");
    HeaderRead r = read_header(b);
    EXPECT_EQ(r.result, -1);
    // The walk passes the list and the file ends behind it.
    EXPECT_EQ(r.output, kCannotReadData);
}

// The walk goes from 216 over the junk chunk to 244 and over the list to 256, where the file of
// 252 bytes has ended. Reaching the end without a frame list is a read failure, not a missing
// label.
TEST(AviReaderTest, NoFrameList) {
    Bytes b = minimal_avi();
    b.resize(212);
    Bytes tail = chunk("JUNK", Bytes(20, 0));
    append(b, tail);
    Bytes info = list("LIST", "INFO", {});
    append(b, info);
    HeaderRead r = read_header(b);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, kCannotReadData);
}

// The step is size + 8 in 32 bits, read as a signed number. A negative step becomes the reader's
// result with no message. Step 0 has to be an error, since the walk would otherwise stay at the
// same chunk forever.
TEST(AviReaderTest, SizesThatBreakTheWalk) {
    struct Case {
        const char* name;
        std::uint32_t size;  // of a junk chunk at 212
        int result;
        const char* output;
    };
    static const Case kCases[] = {
        {"step 0", 0xFFFFFFF8, -1, kCannotReadData},
        {"step 1 lands inside the tag", 0xFFFFFFF9, -1, kLabelNotFound},
        {"step 2^31 wraps negative", 0x7FFFFFF8, INT32_MIN, ""},
        {"step -1", 0xFFFFFFF7, -1, ""},
        {"step -8", 0xFFFFFFF0, -8, ""},
        // 216 + 0x7FFFFFF7 passes 2^31 - 1.
        {"position beyond 31 bits", 0x7FFFFFEF, -1, kCannotReadData},
        // 216 + 0x7FFFFF1F + 8 is 2^31 - 1 itself, behind the file's end.
        {"position 2^31 - 1", 0x7FFFFF1F, -1, kCannotReadData},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Bytes junk = chunk("JUNK", Bytes(16, 0));
        put_u32(junk, 4, k.size);
        HeaderRead r = read_header(minimal_avi(junk));
        EXPECT_EQ(r.result, k.result);
        EXPECT_EQ(r.output, k.output);
    }
}

// The first step, over the header list from 16, obeys the same rule as the steps between later
// chunks.
TEST(AviReaderTest, HeaderListSizeOfStepZero) {
    Bytes b = minimal_avi();
    put_u32(b, 16, 0xFFFFFFF8);
    HeaderRead r = read_header(b);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, kCannotReadData);
}

TEST(AviReaderTest, BitmapFormatIsChecked) {
    struct Case {
        const char* name;
        size_t offset;
        std::uint32_t value;
        int result;
        const char* output;
        bool top_down;
    };
    // The bitmap's height at 180 gives only the row order, by its sign; the height reported comes
    // from the main header at 68. That is why even -2^31 passes and the height stays 2.
    static const Case kCases[] = {
        {"32 bits per pixel", 186, 32, -1, kWrongFormat, false},
        {"16 bits per pixel", 186, 16, -1, kWrongFormat, false},
        {"8 bits per pixel", 186, 8, -1, kWrongFormat, false},
        {"bit count 24 + 256 (2 bytes are read)", 186, 24 + 256, -1, kWrongFormat, false},
        {"compression 1", 188, 1, -1, kWrongFormat, false},
        {"compression MJPG", 188, 0x47504A4D, -1, kWrongFormat, false},
        {"compression 0x01000000", 188, 0x01000000, -1, kWrongFormat, false},
        {"height -2: top row first", 180, 0xFFFFFFFE, 0, "", true},
        {"height -2^31", 180, 0x80000000, 0, "", true},
        {"height 2^31 - 1", 180, 0x7FFFFFFF, 0, "", false},
        {"stream count 2, the first a video", 56, 2, 0, "", false},
        {"stream count 2^32 - 1, the first a video", 56, 0xFFFFFFFF, 0, "", false},
        {"stream count 0", 56, 0, 0, "", false},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        Bytes b = minimal_avi();
        put_u32(b, k.offset, k.value);
        if (k.offset == 186) {
            b[188] = 0;  // the 4-byte write reached into the compression field
            b[189] = 0;
        }
        // The flag starts as the opposite of what is expected, so a reader that leaves it
        // untouched fails in both directions.
        HeaderRead r = read_header(b, !k.top_down);
        EXPECT_EQ(r.result, k.result);
        EXPECT_EQ(r.output, k.output);
        if (k.result == 0) {
            EXPECT_EQ(r.info.top_down, k.top_down);
            EXPECT_EQ(r.info.height, 2);  // the main header's height stays
        }
    }
}

TEST(AviReaderTest, BitmapChecksNeedTheStandardLayout) {
    // Without the "strf" tag at 164 the fields are not read: 32 bits per
    // pixel, a compression and a negative height all pass.
    for (const char* tag : {"STRF", "strh", "\0\0\0\0"}) {
        SCOPED_TRACE(tag);
        Bytes b = minimal_avi();
        // memcpy with a fixed length, because the last tag starts with a NUL and has no length as
        // a C string.
        std::memcpy(b.data() + 164, tag, 4);
        b[186] = 32;
        put_u32(b, 180, 0xFFFFFFFE);
        HeaderRead r = read_header(b, true);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.output, "");
        EXPECT_FALSE(r.info.top_down);
    }
    // More than one stream needs a video first, whatever the bytes at 164.
    for (const char* type : {"auds", "VIDS", "\0\0\0\0"}) {
        SCOPED_TRACE(type);
        Bytes b = minimal_avi();
        // Turns the bitmap checks off, so that the stream type is the one thing left that can
        // reject the file.
        put_text(b, 164, "none");
        std::memcpy(b.data() + 108, type, 4);
        put_u32(b, 56, 2);
        HeaderRead r = read_header(b);
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.output, kWrongFormat);
        // The same bytes with a single stream pass: the type at 108 matters from two streams on.
        put_u32(b, 56, 1);
        r = read_header(b);
        EXPECT_EQ(r.result, 0);
    }
}

// The block from 164 to 192 ends with the compression field. One byte less and the 32 bits per
// pixel go unnoticed, so the message changes from the format one to the read failure.
TEST(AviReaderTest, BitmapChecksSkippedWhenCutShort) {
    Bytes b = minimal_avi();
    b[186] = 32;
    // 191 bytes: the 28 bytes at 164 do not arrive whole, so the walk runs
    // and fails behind the end.
    HeaderRead r = read_header(Bytes(b.begin(), b.begin() + 191));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, kCannotReadData);
    r = read_header(Bytes(b.begin(), b.begin() + 192));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.output, kWrongFormat);
}

TEST(AviReaderTest, ChecksComeInOrderWithOneMessage) {
    // Handler first, then the bitmap format, then the walk: each failure
    // prints its one message and stops.
    Bytes b = minimal_avi(chunk("junk", {}));
    b[186] = 32;
    HeaderRead r = read_header(b);
    EXPECT_EQ(r.output, kWrongFormat);
    // Now both the handler and the bit count are wrong. Their messages are the same text, so
    // comparing with a single copy shows that the second check did not run.
    put_text(b, 112, "MJPG");
    put_u32(b, 56, 2);
    r = read_header(b);
    EXPECT_EQ(r.output, kWrongFormat);
}

// Calls the two steps of the walk on their own. A step from the size field at 16 is 192 + 8 = 200
// and leads to 216, the size field of the next chunk; the tag check at 216 then looks at the tag
// before it and the type behind it.
TEST(AviReaderTest, ChunkStepAndTagDirectly) {
    ScopedTempDir dir;
    std::string path = dir.file("in.avi");
    vidrask_test::write_file(path, minimal_avi());
    int fd = vidrask::open_for_reading(path.c_str());
    ASSERT_GE(fd, 0);
    bool found = false;
    std::string out = capture_stdout([&] {
        EXPECT_EQ(vidrask::chunk_step(fd, 16), 200);
        EXPECT_EQ(vidrask::chunk_step(fd, 228), 32);  // frame chunk of 24 bytes
        EXPECT_EQ(vidrask::check_chunk_tag(fd, 216, &found), 0);
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(found);
    out = capture_stdout([&] {
        // Preset to true, so that the next check must clear it for a list of another type.
        found = true;
        EXPECT_EQ(vidrask::check_chunk_tag(fd, 92, &found), 0);  // stream list
        EXPECT_FALSE(found);
        EXPECT_EQ(vidrask::check_chunk_tag(fd, 228, &found), -1);  // "00db"
        // Four bytes from 285 end at 289, one past the file. In the check below, the type behind
        // the size field at 281 ends at 289 too, and the short read is reported rather than a bad
        // tag.
        EXPECT_EQ(vidrask::chunk_step(fd, 285), -1);  // 288-byte file
        EXPECT_EQ(vidrask::check_chunk_tag(fd, 281, &found), -1);
    });
    EXPECT_EQ(out, std::string(kLabelNotFound) + kCannotReadData + kCannotReadData);
    vidrask::close_file(fd);
}

// The text is compared byte for byte, with the blank behind the frame count and the empty line at
// the end. Zero and negative values are printed as they come.
TEST(AviReaderTest, AttributeListing) {
    std::string out = capture_stdout([] { vidrask::print_avi_attributes(320, 240, 1500, 25); });
    EXPECT_EQ(out,
              "   Sirka obrazku: 320 pixelu\n"
              "   Vyska obrazku: 240 pixelu\n"
              "          Snimku: 1500 \n"
              "       Frekvence: 25 snimku/sekundu\n\n");
    out = capture_stdout([] { vidrask::print_avi_attributes(0, 65535, 0, -1); });
    EXPECT_EQ(out,
              "   Sirka obrazku: 0 pixelu\n"
              "   Vyska obrazku: 65535 pixelu\n"
              "          Snimku: 0 \n"
              "       Frekvence: -1 snimku/sekundu\n\n");
}

}  // namespace
