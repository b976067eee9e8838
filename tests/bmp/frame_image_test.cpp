// Tests of the frame image: row padding, little-endian stores, the header
// bytes, clearing the pixel area and building an image, with its refusals.
#include "bmp/bmp.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/malloc_failure.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::capture_stdout;
using vidrask_test::MallocFailure;

// Little-endian reading written out here, apart from the code under test.
std::uint32_t le32(const std::uint8_t* p) {
    // The top byte is made unsigned before its shift, since as a promoted int a value of 0x80 or
    // more would be pushed into the sign bit. The lower three bytes end below bit 24, so int is
    // wide enough for them.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Sentinel that a function must overwrite with null.
std::uint8_t* const kNotNull = reinterpret_cast<std::uint8_t*>(0x1);

// The residue ignores the sign: -5 gives 1 and -7 gives 3, where a plain C++ remainder would be
// negative. INT32_MIN is listed because its magnitude, 2147483648, does not fit the type; it is a
// multiple of 4 and must give 0, while INT32_MIN + 1 must give 3.
TEST(FrameImageTest, ResidueIsMagnitudeModFour) {
    static const struct {
        std::int32_t width;
        std::int32_t residue;
    } cases[] = {
        {0, 0},         {1, 1},     {2, 2},     {3, 3},          {4, 0},          {5, 1},
        {320, 0},       {321, 1},   {322, 2},   {323, 3},        {65535, 3},      {-1, 1},
        {-5, 1},        {-8, 0},    {-7, 3},    {INT32_MAX, 3},  {INT32_MIN, 0},
        {INT32_MIN + 1, 3},         {INT32_MIN + 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        EXPECT_EQ(vidrask::compute_residue(c.width), c.residue);
    }
}

// The expected bytes follow from storing the low byte, dividing by 256 towards zero and repeating.
// For -257 the first byte is 0xFF, the quotient -1 gives 0xFF again, and the next quotient is 0,
// so the rest are zero. Two's complement would read FF FE FF FF instead. A count of zero or less
// stores nothing, and a count above four goes on with zeros.
TEST(FrameImageTest, PutLeStoresLowBytesWithTruncatingDivision) {
    static const struct {
        std::int32_t value;
        std::int32_t count;
        std::uint8_t expected[6];  // 0xEE marks a byte left untouched
    } cases[] = {
        {230454, 4, {0x36, 0x84, 0x03, 0x00, 0xEE, 0xEE}},
        {230454, 2, {0x36, 0x84, 0xEE, 0xEE, 0xEE, 0xEE}},
        {230454, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {230454, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {65535, 2, {0xFF, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE}},
        {INT32_MAX, 4, {0xFF, 0xFF, 0xFF, 0x7F, 0xEE, 0xEE}},
        {0x01020304, 6, {0x04, 0x03, 0x02, 0x01, 0x00, 0x00}},
        // Negative values: the signed division makes every later byte
        // differ from two's complement.
        {-1, 4, {0xFF, 0x00, 0x00, 0x00, 0xEE, 0xEE}},
        {-256, 4, {0x00, 0xFF, 0x00, 0x00, 0xEE, 0xEE}},
        {-257, 4, {0xFF, 0xFF, 0x00, 0x00, 0xEE, 0xEE}},
        {INT32_MIN, 4, {0x00, 0x00, 0x00, 0x80, 0xEE, 0xEE}},
        {INT32_MIN, 6, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + " count " + std::to_string(c.count));
        // All six bytes are compared, so a store past the count shows up as a lost 0xEE.
        std::uint8_t buffer[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        vidrask::put_le(buffer, c.value, c.count);
        EXPECT_EQ(Bytes(buffer, buffer + 6), Bytes(c.expected, c.expected + 6));
    }
}

// A row of 320 pixels takes 960 bytes and needs no padding, so the pixel area is 960 * 240 =
// 230400 bytes and the file 54 more, 230454 or 0x00038436.
TEST(FrameImageTest, Header320x240ByteByByte) {
    static const std::uint8_t expected[54] = {
        0x42, 0x4D,              // "BM"
        0x36, 0x84, 0x03, 0x00,  // file length 230454
        0x00, 0x00, 0x00, 0x00,  // reserved
        0x36, 0x00, 0x00, 0x00,  // pixel area at 54
        0x28, 0x00, 0x00, 0x00,  // information header of 40 bytes
        0x40, 0x01, 0x00, 0x00,  // width 320
        0xF0, 0x00, 0x00, 0x00,  // height 240
        0x01, 0x00,              // planes
        0x18, 0x00,              // 24 bits per pixel
        0x00, 0x00, 0x00, 0x00,  // no compression
        0x00, 0x84, 0x03, 0x00,  // pixel area 230400
        0xC4, 0x0E, 0x00, 0x00,  // 3780 pixels per metre
        0xC4, 0x0E, 0x00, 0x00,  // 3780 pixels per metre
        0x00, 0x00, 0x00, 0x00,  // colours used
        0x00, 0x00, 0x00, 0x00,  // important colours
    };
    std::uint8_t* buffer = kNotNull;
    // Neither result can validly be -7, so the checks below also prove that both were written.
    std::int32_t length = -7;
    std::int32_t residue = -7;
    std::string output = capture_stdout([&] {
        EXPECT_EQ(vidrask::create_frame_image(&buffer, &length, 320, 240, 3, &residue), 0);
    });
    EXPECT_EQ(output, "");
    ASSERT_NE(buffer, nullptr);
    // These two checks are assertions because the code below reads and frees the buffer, which
    // must not happen with null or the sentinel address.
    ASSERT_NE(buffer, kNotNull);
    EXPECT_EQ(length, 230454);
    EXPECT_EQ(residue, 0);
    EXPECT_EQ(Bytes(buffer, buffer + 54), Bytes(expected, expected + 54));
    // After a return of 0 the buffer belongs to the caller, who releases it with free.
    std::free(buffer);
}

// The length is 54 + height * (3 * width + residue). The residue is exactly the row padding,
// because 3 * width + width is a multiple of 4. For 5 x 100 a row is 15 + 1 = 16 bytes, giving
// 1654. A zero width or height is no error: the result is a bare header of 54 bytes, and the
// residue still follows the width.
TEST(FrameImageTest, SizesOfImagesAndTheirHeaders) {
    static const struct {
        std::int32_t width;
        std::int32_t height;
        std::int32_t residue;
        std::int32_t length;
    } cases[] = {
        {1, 1, 1, 58},         {2, 1, 2, 62},         {3, 1, 3, 66},
        {4, 1, 0, 66},         {5, 1, 1, 70},         {5, 100, 1, 1654},
        {1, 1024, 1, 4150},    {320, 240, 0, 230454}, {321, 240, 1, 231414},
        {322, 240, 2, 232374}, {323, 240, 3, 233334}, {0, 240, 0, 54},
        {320, 0, 0, 54},       {0, 0, 0, 54},         {1, 0, 1, 54},
        {65535, 1, 3, 196662},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::uint8_t* buffer = nullptr;
        std::int32_t length = -7;
        std::int32_t residue = -7;
        ASSERT_EQ(vidrask::create_frame_image(&buffer, &length, c.width, c.height, 3, &residue),
                  0);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(residue, c.residue);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(buffer[0], 'B');
        EXPECT_EQ(buffer[1], 'M');
        // The header fields must agree with the returned length: the whole file at offset 2, the
        // width at 18, the height at 22 and the pixel area, padding included, at 34.
        EXPECT_EQ(le32(buffer + 2), static_cast<std::uint32_t>(c.length));
        EXPECT_EQ(le32(buffer + 18), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(le32(buffer + 22), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(le32(buffer + 34), static_cast<std::uint32_t>(c.length - 54));
        // The pixel area must come back zeroed up to the last padding byte; at length 54 both
        // ranges are empty.
        EXPECT_EQ(Bytes(buffer + 54, buffer + length), Bytes(length - 54, 0));
        std::free(buffer);
    }
}

TEST(FrameImageTest, WidestImageStoresFFFF) {
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    std::int32_t residue = 0;
    ASSERT_EQ(vidrask::create_frame_image(&buffer, &length, 65535, 2, 3, &residue), 0);
    // 65535 is the largest width that two bytes can hold, so it must appear in full, with the
    // upper half of its field zero.
    EXPECT_EQ(Bytes(buffer + 18, buffer + 26),
              (Bytes{0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}));
    std::free(buffer);
}

TEST(FrameImageTest, HeaderKeepsOnlyLow16BitsOfTheSizes) {
    std::uint8_t header[54];
    // 65536 + 5 is 0x00010005, of which 05 00 remains, and 0x12345678 leaves 78 56. The upper two
    // bytes of each field must still be written as zero, since the array starts uninitialised.
    vidrask::write_bmp_header(header, 54, 65536 + 5, 0x12345678, 3);
    EXPECT_EQ(Bytes(header + 18, header + 26),
              (Bytes{0x05, 0x00, 0x00, 0x00, 0x78, 0x56, 0x00, 0x00}));
}

TEST(FrameImageTest, HeaderWriterRefusesOtherPixelSizes) {
    for (std::int32_t bytes_per_pixel : {0, 1, 2, 4, -3}) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(bytes_per_pixel));
        std::uint8_t header[54];
        // The fill shows that a refusal comes before the first store: not even the two signature
        // bytes may change. The value -3 shows that the sign of the pixel size counts.
        std::fill(header, header + 54, 0xEE);
        std::string output = capture_stdout(
            [&] { vidrask::write_bmp_header(header, 230454, 320, 240, bytes_per_pixel); });
        EXPECT_EQ(output, "Chyba: neni implementovano\n");
        EXPECT_EQ(Bytes(header, header + 54), Bytes(54, 0xEE));
    }
}

// Clearing runs from offset 54 up to the given length, so 66 clears 12 bytes, and a length of 54
// or less, even a negative one, clears none. The buffer is longer than every length tried, so a
// write past the end is seen too.
TEST(FrameImageTest, ClearPixelsLeavesTheHeader) {
    static const struct {
        std::int32_t length;
        std::int32_t cleared;  // bytes from 54 on that must become zero
    } cases[] = {{66, 12}, {55, 1}, {54, 0}, {10, 0}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length));
        Bytes buffer(70, 0xAA);
        vidrask::clear_pixels(buffer.data(), c.length);
        Bytes expected(70, 0xAA);
        std::fill(expected.begin() + 54, expected.begin() + 54 + c.cleared, 0);
        EXPECT_EQ(buffer, expected);
    }
}

TEST(FrameImageTest, BuilderRefusesOtherPixelSizesAndReleasesTheBuffer) {
    for (std::int32_t bytes_per_pixel : {1, 2, 4}) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(bytes_per_pixel));
        std::uint8_t* buffer = kNotNull;
        std::int32_t length = 0;
        std::int32_t residue = 0;
        int result = 0;
        std::string output = capture_stdout([&] {
            result = vidrask::create_frame_image(&buffer, &length, 321, 240, bytes_per_pixel,
                                                 &residue);
        });
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, "Chyba: neni implementovano\n");
        EXPECT_EQ(buffer, nullptr);
        // The length and residue are filled in although the call fails. The length is the one for
        // three bytes per pixel, 54 + 240 * (963 + 1), whatever pixel size was passed.
        EXPECT_EQ(length, 231414);
        EXPECT_EQ(residue, 1);
    }
}

// Sizes whose length does not fit 32 bits, and negative sizes, are refused
// before any allocation.
TEST(FrameImageTest, BuilderRefusesImpossibleSizesBeforeAllocating) {
    // At width 65535 a padded row is 196608 bytes, so 10923 rows need 2147549184 bytes, just above
    // INT32_MAX, while 10922 rows still fit. The negative pair -320 x -240 has a positive product,
    // so each sign has to count by itself.
    static const struct {
        std::int32_t width;
        std::int32_t height;
    } cases[] = {{65535, 65535}, {65535, 10923}, {INT32_MAX, 1}, {1, INT32_MAX},
                 {INT32_MAX, INT32_MAX}, {-1, 1}, {1, -1}, {-320, -240}, {INT32_MIN, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::uint8_t* buffer = kNotNull;
        std::int32_t length = -7;
        std::int32_t residue = -7;
        int result = 0;
        // Used here as a detector: a request would be refused and its size kept, so -1 afterwards
        // means that none came. A new probe in each pass resets that size.
        MallocFailure probe;
        std::string output = capture_stdout([&] {
            result = vidrask::create_frame_image(&buffer, &length, c.width, c.height, 3, &residue);
        });
        EXPECT_EQ(probe.requested(), -1) << "allocation attempted";
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, "Chyba: nelze alokovat pamet\n");
        EXPECT_EQ(buffer, nullptr);
        // The residue is set even for refused sizes, so -320 gives 0 and -1 gives 1.
        EXPECT_EQ(residue, vidrask::compute_residue(c.width));
    }
}

// The largest image that fits: 65535 x 10922 is 2147352630 bytes; the
// allocation is made to fail so the test needs no 2 GiB.
TEST(FrameImageTest, BuilderReportsAFailedAllocation) {
    static const struct {
        std::int32_t width;
        std::int32_t height;
        std::int32_t length;
    } cases[] = {{65535, 10922, 2147352630}, {320, 240, 230454}, {0, 0, 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::uint8_t* buffer = kNotNull;
        std::int32_t length = -7;
        std::int32_t residue = -7;
        int result = 0;
        std::int64_t requested = 0;
        std::string output = capture_stdout([&] {
            // The probe lives inside the lambda, so that it is armed just around the builder and
            // output capturing cannot use up the one refusal. Its size is copied out before it
            // goes.
            MallocFailure probe;
            result = vidrask::create_frame_image(&buffer, &length, c.width, c.height, 3, &residue);
            requested = probe.requested();
        });
        // The request equals the file length, so header and pixels share one block.
        EXPECT_EQ(requested, c.length);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, "Chyba: nelze alokovat pamet\n");
        EXPECT_EQ(buffer, nullptr);
        // Length and residue stay valid after a failed allocation; just the buffer pointer becomes
        // null.
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(residue, vidrask::compute_residue(c.width));
    }
}

}  // namespace
