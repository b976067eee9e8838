// Tests of the AVI file image builder. Expected bytes are the layout worked
// out by hand for each case.
#include "avi/avi.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::put_text;
using vidrask_test::put_u32;
using vidrask_test::capture_stdout;

// Builds AVI images in memory and compares them, byte by byte or field by field, with
// hand-computed layouts. Most tests go through create(), which runs the allocating call, captures
// what it prints, copies the result into a Created and frees the raw buffer, so the checks work on
// an owned copy. get32() then picks single fields out of that copy. The remaining tests call the
// library directly: one sweeps many rates, and two pass a buffer of their own to the builder and
// to the frame clearing.
constexpr char kMakerText[] =
    "Zorbeko_n1\n2006.07.26\nvidrask\nvidrask@localhost\nhttp://localhost/vidrask";

/// Everything create_avi_image gives back.
struct Created {
    int result = 0;
    std::string output;
    // Copied before the raw memory is freed, so it stays valid as long as the Created does.
    Bytes buffer;  ///< the whole buffer, `length` bytes; empty when none was given
    bool buffer_null = true;
    // The -1 defaults make an output that the call never set stand out from a real size or offset.
    std::int32_t length = -1, residue = -1, frame_size = -1, index_mark = -1, image_total = -1,
                 movi_offset = -1;
};

// Passes the arguments through unchanged, bad ones included, so refusals can be tested the same
// way as successes. A refusal may still leave a buffer, which is copied and freed here too.
Created create(std::int32_t width, std::int32_t height, std::int32_t frame_count,
               std::int32_t rate) {
    Created c;
    // Address 1 is neither null nor readable. It lets buffer_null prove that the call itself
    // stored null; were the pointer left alone, the copy below would read from address 1.
    std::uint8_t* buffer = reinterpret_cast<std::uint8_t*>(1);  // must be overwritten
    c.output = capture_stdout([&] {
        c.result = vidrask::create_avi_image(&buffer, &c.length, width, height, &c.residue,
                                             frame_count, rate, &c.frame_size, &c.index_mark,
                                             &c.image_total, &c.movi_offset);
    });
    c.buffer_null = buffer == nullptr;
    if (buffer != nullptr) {
        // Relies on the reported length being the allocated size, because that many bytes are
        // read.
        c.buffer.assign(buffer, buffer + c.length);
        std::free(buffer);
    }
    return c;
}

// Reads a little-endian 32-bit field. The offset is not checked, so offset + 3 must lie inside the
// buffer. The top byte is widened to unsigned before its shift, since a byte of 128 or more
// shifted by 24 does not fit a signed int.
std::uint32_t get32(const Bytes& b, size_t offset) {
    return b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 |
           static_cast<std::uint32_t>(b[offset + 3]) << 24;
}

// A frame takes 2 rows x 12 bytes = 24, and with its 8-byte header a chunk takes 32. Chunks start
// at 2048, so the index starts at 2048 + 2 x 32 = 2112 and ends at 2112 + 8 + 2 x 16 = 2152. The
// index mark is one past the index start, the image total is 7 less than the image's end, and the
// buffer is 2560 bytes, a multiple of 512.
TEST(AviWriterTest, FourByTwoTwoFramesTenPerSecondByteForByte) {
    Created c = create(4, 2, 2, 10);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.output, "");
    EXPECT_EQ(c.length, 2560);
    EXPECT_EQ(c.residue, 0);
    EXPECT_EQ(c.frame_size, 24);
    EXPECT_EQ(c.index_mark, 2113);
    EXPECT_EQ(c.image_total, 2145);
    EXPECT_EQ(c.movi_offset, 2036);

    // Starts as zeros, so every byte not set below is also checked, including the pixels and the
    // tail behind the image.
    Bytes e(2560, 0);
    put_text(e, 0, "RIFF");
    // The RIFF size leaves out its own 8 header bytes: 2152 - 8 = 2144.
    put_u32(e, 4, 2144);
    put_text(e, 8, "AVI LIST");
    // Counts from 20 up to the JUNK chunk at 212.
    put_u32(e, 16, 192);
    put_text(e, 20, "hdrlavih");
    put_u32(e, 28, 56);
    put_u32(e, 32, 100000);  // microseconds per frame
    put_u32(e, 36, 240);     // 10 x 24 bytes per second
    put_u32(e, 44, 0x0810);
    put_u32(e, 48, 2);
    put_u32(e, 56, 1);
    put_u32(e, 60, 24);
    put_u32(e, 64, 4);
    put_u32(e, 68, 2);
    put_text(e, 88, "LIST");
    // Counts from 96, so this inner list ends at 212 together with the outer one.
    put_u32(e, 92, 116);
    put_text(e, 96, "strlstrh");
    put_u32(e, 104, 56);
    put_text(e, 108, "vids");
    put_u32(e, 128, 1);
    put_u32(e, 132, 10);
    put_u32(e, 140, 2);
    put_u32(e, 144, 24);
    e[160] = 4;  // frame right, 2 bytes
    e[162] = 2;  // frame bottom, 2 bytes
    put_text(e, 164, "strf");
    put_u32(e, 168, 40);
    put_u32(e, 172, 40);
    put_u32(e, 176, 4);
    put_u32(e, 180, 2);
    e[184] = 1;   // planes
    e[186] = 24;  // bits per pixel
    put_u32(e, 192, 24);
    put_u32(e, 196, 999);
    put_u32(e, 200, 999);
    put_text(e, 212, "JUNK");
    // Fills the space from 220 up to the frame list: 220 + 1816 = 2036. The maker text at 512 lies
    // inside this chunk.
    put_u32(e, 216, 1816);
    put_text(e, 512, kMakerText);
    put_text(e, 2036, "LIST");
    // The 4 bytes of "movi" plus two chunks of 32 bytes.
    put_u32(e, 2040, 68);
    put_text(e, 2044, "movi");
    put_text(e, 2048, "00db");
    put_u32(e, 2052, 24);
    put_text(e, 2080, "00db");
    put_u32(e, 2084, 24);
    put_text(e, 2112, "idx1");
    put_u32(e, 2116, 32);
    put_text(e, 2120, "00db");
    put_u32(e, 2124, 0x10);
    // Index offsets count from the "movi" field at 2044, not from the start of the file: 2044 + 4
    // = 2048 is the first chunk header. The second entry holds 4 + 32 = 36.
    put_u32(e, 2128, 4);
    put_u32(e, 2132, 24);
    put_text(e, 2136, "00db");
    put_u32(e, 2140, 0x10);
    put_u32(e, 2144, 36);
    put_u32(e, 2148, 24);
    for (size_t i = 0; i < e.size(); ++i) {
        ASSERT_EQ(c.buffer[i], e[i]) << "byte " << i;
    }
}

TEST(AviWriterTest, MakerTextEndsWithZeroByte) {
    Created c = create(4, 2, 1, 10);
    ASSERT_EQ(c.result, 0);
    // This constructor stops at the first zero byte, so the comparison fails if the text has no
    // terminator directly behind it.
    std::string text(reinterpret_cast<const char*>(c.buffer.data()) + 512);
    EXPECT_EQ(text, "Zorbeko_n1\n2006.07.26\nvidrask\nvidrask@localhost\nhttp://localhost/vidrask");
}

// With no chunks the index header sits at 2048 and the image ends at 2056. Index mark and image
// total are then both 2049, as there are no 16-byte entries between them.
TEST(AviWriterTest, NoFramesGivesIndexRightBehindMovi) {
    Created c = create(4, 2, 0, 10);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.length, 2560);
    EXPECT_EQ(c.index_mark, 2049);
    EXPECT_EQ(c.image_total, 2049);
    EXPECT_EQ(get32(c.buffer, 4), 2048u);     // RIFF size: image of 2056 bytes minus 8
    EXPECT_EQ(get32(c.buffer, 2040), 4u);     // frame list holds only "movi"
    EXPECT_EQ(std::string(c.buffer.begin() + 2044, c.buffer.begin() + 2052), "moviidx1");
    EXPECT_EQ(get32(c.buffer, 2052), 0u);     // index size
    EXPECT_EQ(get32(c.buffer, 48), 0u);
    for (size_t i = 2056; i < c.buffer.size(); ++i) {
        ASSERT_EQ(c.buffer[i], 0) << "byte " << i;
    }
}

// The pad is width % 4, here 1, so a row takes 3 + 1 = 4 bytes and the frame 121 x 4 = 484. The
// image ends at 2540 + 8 + 16 = 2564, just past 2560, which moves the buffer to the next multiple
// of 512, 3072.
TEST(AviWriterTest, OneColumnRowsArePadded) {
    Created c = create(1, 121, 1, 25);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.residue, 1);
    EXPECT_EQ(c.frame_size, 484);
    EXPECT_EQ(c.image_total + 7, 2564);
    EXPECT_EQ(c.length, 3072);
    EXPECT_EQ(get32(c.buffer, 2052), 484u);   // chunk size
    // "idx1" at 2048 + 492 = 2540, its one entry at 2548.
    EXPECT_EQ(std::string(c.buffer.begin() + 2540, c.buffer.begin() + 2544), "idx1");
    EXPECT_EQ(get32(c.buffer, 2544), 16u);
    EXPECT_EQ(std::string(c.buffer.begin() + 2548, c.buffer.begin() + 2552), "00db");
    EXPECT_EQ(get32(c.buffer, 2552), 0x10u);
    EXPECT_EQ(get32(c.buffer, 2556), 4u);
    EXPECT_EQ(get32(c.buffer, 2560), 484u);
    for (size_t i = 2564; i < c.buffer.size(); ++i) {
        ASSERT_EQ(c.buffer[i], 0) << "byte " << i;
    }
}

TEST(AviWriterTest, ByteRateKeepsLow24Bits) {
    struct Case {
        std::int32_t width, height;
        std::uint32_t frame_size, byte_rate;
    };
    // 25 x 921600 = 23040000, and taking away 2^24 = 16777216 leaves 6262784. The frame size
    // itself still fits 3 bytes in both cases.
    static const Case kCases[] = {
        {320, 240, 230400, 5760000},
        {640, 480, 921600, 6262784},  // 23040000 does not fit 3 bytes
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(std::to_string(k.width) + "x" + std::to_string(k.height));
        Created c = create(k.width, k.height, 1, 25);
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(static_cast<std::uint32_t>(c.frame_size), k.frame_size);
        EXPECT_EQ(get32(c.buffer, 32), 40000u);
        EXPECT_EQ(get32(c.buffer, 36), k.byte_rate);
        EXPECT_EQ(get32(c.buffer, 60), k.frame_size);
        EXPECT_EQ(get32(c.buffer, 144), k.frame_size);
        EXPECT_EQ(get32(c.buffer, 192), k.frame_size);
        EXPECT_EQ(get32(c.buffer, 2052), k.frame_size);
    }
}

TEST(AviWriterTest, LargeValuesKeepTheirLowBytes) {
    // Width 65537 is stored as 1 in the 2-byte fields; a frame size of
    // 3 x 65537 + 1 = 196612 bytes per row fits in 3 bytes.
    Created c = create(65537, 1, 1, 70000);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(get32(c.buffer, 64), 1u);
    EXPECT_EQ(get32(c.buffer, 176), 1u);
    EXPECT_EQ(c.buffer[160], 1);
    EXPECT_EQ(c.buffer[161], 0);
    // 70000 - 65536 = 4464 is what remains of the rate here, while the period and the byte rate
    // are computed from the full 70000.
    EXPECT_EQ(get32(c.buffer, 132), 70000u & 0xFFFF);  // rate, 2 bytes
    EXPECT_EQ(get32(c.buffer, 32), 14u);               // 1000000 / 70000
    EXPECT_EQ(get32(c.buffer, 60), 196612u);
    EXPECT_EQ(get32(c.buffer, 36), (70000ull * 196612) & 0xFFFFFF);
    // The index entry keeps the whole frame size.
    EXPECT_EQ(get32(c.buffer, c.index_mark + 7 + 12), 196612u);
}

TEST(AviWriterTest, PeriodTable) {
    struct Case {
        std::int32_t rate;
        std::uint32_t period;
    };
    // The period is 1000000 / rate rounded down, but some exact divisors come out one lower: 125
    // gives 7999, not 8000, while 25 gives exactly 40000. Above 1000000 the quotient falls to 0.
    static const Case kCases[] = {
        {1, 1000000}, {7, 142857}, {25, 40000},  {30, 33333},   {125, 7999},
        {250, 3999},  {500, 1999}, {1000, 999},  {2000, 499},   {4000, 249},
        {8000, 124},  {16000, 62}, {1000000, 1}, {1000001, 0},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.rate);
        Created c = create(0, 0, 0, k.rate);
        ASSERT_EQ(c.result, 0);
        EXPECT_EQ(get32(c.buffer, 32), k.period);
    }
}

// Sweeps 100000 rates with empty frames, calling the library directly to avoid capturing output
// and copying a buffer on each pass.
TEST(AviWriterTest, PeriodIsTheQuotientForOtherRates) {
    // The exceptions to plain integer division; a change in how the period is computed has to keep
    // this set.
    const std::int32_t kOneBelow[] = {125, 250, 500, 1000, 2000, 4000, 8000};
    std::uint8_t* buffer = nullptr;
    std::int32_t length, residue, frame_size, index_mark, image_total, movi_offset;
    for (std::int32_t rate = 1; rate <= 100000; ++rate) {
        ASSERT_EQ(vidrask::create_avi_image(&buffer, &length, 0, 0, &residue, 0, rate,
                                            &frame_size, &index_mark, &image_total,
                                            &movi_offset),
                  0);
        std::uint32_t expected = 1000000 / rate;
        for (std::int32_t r : kOneBelow) {
            expected -= r == rate ? 1 : 0;
        }
        std::uint32_t period = buffer[32] | buffer[33] << 8 | buffer[34] << 16;
        // Freed before the assertion, because a failing ASSERT leaves the test at once and would
        // leak the buffer.
        std::free(buffer);
        ASSERT_EQ(period, expected) << "rate " << rate;
    }
}

// The rate is refused only after allocation and the first writes, so a failed result can still
// come with a buffer that has to be freed. The main header's tag and size are already there, its
// fields are not.
TEST(AviWriterTest, RateZeroOrLessIsRefusedAfterTheRiffHeader) {
    for (std::int32_t rate : {0, -1, -25}) {
        SCOPED_TRACE(rate);
        Created c = create(4, 2, 2, rate);
        EXPECT_EQ(c.result, -1);
        EXPECT_EQ(c.output, "Chyba: spatne argumenty\n");
        ASSERT_FALSE(c.buffer_null);  // the caller's to free
        EXPECT_EQ(c.length, 2560);
        EXPECT_EQ(std::string(c.buffer.begin(), c.buffer.begin() + 4), "RIFF");
        EXPECT_EQ(get32(c.buffer, 4), 2144u);
        EXPECT_EQ(get32(c.buffer, 28), 56u);
        EXPECT_EQ(get32(c.buffer, 32), 0u);  // nothing of the main header
        EXPECT_EQ(get32(c.buffer, 88), 0u);
    }
}

TEST(AviWriterTest, SizesThatCannotBeStoredAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        std::int32_t width, height, frame_count;
    };
    // In the last case a row is 4 bytes, so the frame is 2147481564 bytes; 2080 more for headers
    // and index give 2147483644. That fits 31 bits, but the next multiple of 512 does not.
    static const Case kCases[] = {
        {"negative width", -4, 2, 1},
        {"negative height", 4, -2, 1},
        {"negative frame count", 4, 2, -1},
        {"frame size beyond 2^31 - 1", 65536, 65536, 1},
        {"frame size product beyond 64 bits", 2147483647, 2147483647, 1},
        {"image beyond 2^31 - 1", 1000, 1000, 1000},
        // Image 2147483644 bytes long, but its buffer would be 2^31.
        {"buffer beyond 2^31 - 1", 1, 536870391, 1},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        // The rate is valid, so only the sizes can cause the refusal.
        Created c = create(k.width, k.height, k.frame_count, 25);
        EXPECT_EQ(c.result, -1);
        EXPECT_EQ(c.output, "Chyba: spatne argumenty\n");
        EXPECT_TRUE(c.buffer_null);
    }
}

TEST(AviWriterTest, BuilderRefusesValuesThatDoNotFitTheBuffer) {
    Bytes buffer(2560, 0xAA);
    struct Case {
        const char* name;
        std::int32_t length, frame_count, frame_size, index_mark, image_total;
    };
    // Each row spoils the valid set 2560, 2, 24, 2113, 2145. An image total of 2145 needs 2145 + 7
    // = 2152 bytes, so 2151 is too short. The pair 2500 and 2532 agrees with itself and fits the
    // buffer, but not with two chunks of 32 bytes.
    static const Case kCases[] = {
        {"buffer one byte short", 2151, 2, 24, 2113, 2145},
        {"index mark too far", 2560, 2, 24, 2500, 2532},
        {"image total too small", 2560, 2, 24, 2113, 2100},
        {"negative frame count", 2560, -1, 24, 2113, 2145},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.name);
        int result = 0;
        std::string out = capture_stdout([&] {
            result = vidrask::build_avi_image(buffer.data(), k.length, 4, 2, k.frame_count, 10,
                                              k.frame_size, k.index_mark, k.image_total);
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(out, "Chyba: spatne argumenty\n");
        EXPECT_EQ(buffer[0], 0xAA);  // nothing written
    }
    // The smallest length that is accepted, which pins the limit from the other side.
    EXPECT_EQ(vidrask::build_avi_image(buffer.data(), 2152, 4, 2, 2, 10, 24, 2113, 2145), 0);
}

TEST(AviWriterTest, ClearTouchesOnlyPixelData) {
    Bytes buffer(2560, 0xAA);
    vidrask::clear_avi_frames(buffer.data(), 2, 24);
    for (size_t i = 0; i < buffer.size(); ++i) {
        // Pixels start 8 bytes into each 32-byte chunk, so the chunk headers at 2048 and 2080 must
        // keep their fill.
        bool pixel = (i >= 2056 && i < 2080) || (i >= 2088 && i < 2112);
        ASSERT_EQ(buffer[i], pixel ? 0 : 0xAA) << "byte " << i;
    }
}

TEST(AviWriterTest, FramesAreBlackAndChunkHeadersRepeat) {
    Created c = create(3, 3, 3, 25);  // S = 3 x (9 + 3) = 36, chunks 44 apart
    ASSERT_EQ(c.result, 0);
    for (int i = 0; i < 3; ++i) {
        size_t chunk = 2048 + 44 * i;
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(c.buffer.begin() + chunk, c.buffer.begin() + chunk + 4), "00db");
        EXPECT_EQ(get32(c.buffer, chunk + 4), 36u);
        for (size_t p = chunk + 8; p < chunk + 44; ++p) {
            ASSERT_EQ(c.buffer[p], 0) << "byte " << p;
        }
        // The index follows the three chunks at 2048 + 132 = 2180, and its entries start 8 bytes
        // later. Their offsets are 4, 48 and 92.
        size_t entry = 2048 + 3 * 44 + 8 + 16 * i;
        EXPECT_EQ(get32(c.buffer, entry + 8), 4u + 44 * i);
    }
}

}  // namespace
