// Tests of the BMP reader: judging headers of both layouts, the attribute
// listing, loading a file, the entry points, and reading back the files the
// program writes.
#include "bmp/bmp.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bmp/malloc_failure.h"
#include "platform/file_io.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::capture_stdout;
using vidrask_test::MallocFailure;
using vidrask_test::read_file;
using vidrask_test::ScopedTempDir;
using vidrask_test::write_file;

// Put into outputs before a call. No case expects it as a real result, so finding it afterwards
// proves the output was not written.
constexpr std::int32_t kUnset = -77;
// Marks a buffer pointer the loader has not touched, which must be told apart from one it set to
// null. It points at nothing usable, so it must not be read or freed.
std::uint8_t* const kNotNull = reinterpret_cast<std::uint8_t*>(0x1);

// A 54-byte header holding only what the reader looks at, stored here
// byte by byte: declared size at 2, width at 18, height at 22.
Bytes header(std::uint32_t declared_size, std::uint16_t width, std::uint16_t height) {
    Bytes bytes(54, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 230454 is 0x00038436 and is stored as 36 84 03 00.
        bytes[2 + i] = static_cast<std::uint8_t>(declared_size >> (8 * i));
    }
    bytes[18] = static_cast<std::uint8_t>(width);
    bytes[19] = static_cast<std::uint8_t>(width >> 8);
    bytes[22] = static_cast<std::uint8_t>(height);
    bytes[23] = static_cast<std::uint8_t>(height >> 8);
    return bytes;
}

// A whole file: the header followed by numbered bytes up to `length`.
Bytes file_of(Bytes head, std::size_t length) {
    for (std::size_t i = head.size(); i < length; ++i) {
        head.push_back(static_cast<std::uint8_t>(i * 13 + 5));
    }
    // Matters only when length is below the size of head, where the loop adds nothing and the
    // header itself is cut.
    head.resize(length);
    return head;
}

// Receives the outputs of one reader call. A fresh object per call keeps an earlier result from
// passing as a new one.
struct Attributes {
    std::int32_t declared_size = kUnset;
    std::int32_t width = kUnset;
    std::int32_t height = kUnset;
    std::int32_t bytes_per_pixel = kUnset;
    std::int32_t residue = kUnset;
};

// read_bmp_header on the file `name`, with its console output.
int read_header_of(const std::string& name, Attributes* a, std::string* output) {
    int fd = vidrask::open_for_reading(name.c_str());
    // EXPECT, since ASSERT returns without a value and so cannot be used in a function that
    // returns int.
    EXPECT_GE(fd, 0);
    int result = 0;
    *output = capture_stdout([&] {
        result = vidrask::read_bmp_header(fd, &a->declared_size, &a->width, &a->height,
                                          &a->bytes_per_pixel, &a->residue);
    });
    ::close(fd);
    return result;
}

// Runs the loader by file name. On success *buffer holds memory the caller must free; on failure
// the tests check what became of it.
int load_captured(const std::string& name, std::uint8_t** buffer, Attributes* a,
                  std::string* output) {
    int result = 0;
    *output = capture_stdout([&] {
        result = vidrask::open_and_load_bmp(name.c_str(), buffer, &a->declared_size, &a->width,
                                            &a->height, &a->bytes_per_pixel, &a->residue);
    });
    return result;
}

// The two lines the loader prints once the declared size has matched the real one. They come
// before the allocation, so they also precede the messages of a failed allocation or read.
std::string load_listing(std::int32_t size, std::int32_t header_size) {
    return "Velikost souboru: " + std::to_string(size) + " bytu\n        Hlavicka: " +
           std::to_string(header_size) + " bytu\n\n";
}

// Printed when the size fits neither layout. The header reader prints it; the loading entry point
// then adds a line of its own.
const char kUnknownFormat[] = "Chyba: neznamy/spatny format\n";

// A layout fits when the size lies between header + width * bytes * height and the same with 3
// more bytes in each row. For 4x10 in 8 bits that is 1078 + 40 = 1118 to 1148. The residue is then
// (size - header) / height - width * bytes, so 1148 gives 70 / 10 - 4 = 3, although a row of 4
// needs no padding. A remainder in the division means failure.
TEST(BmpReaderTest, HeadersAreJudgedBySizesAlone) {
    static const struct {
        const char* name;
        // Unsigned here, but the reader returns it signed, so 0xFFFFFFFF becomes -1. For
        // 65535x65535 the 8-bit bounds cut to 32 bits would be -129993 and 66612, and -1 would
        // wrongly fit between them; this is why the bounds need a wider type.
        std::uint32_t declared_size;
        std::uint16_t width;
        std::uint16_t height;
        int result;
        std::int32_t bytes_per_pixel;  // kUnset: left unwritten
        // Written even when the rows do not come out whole: 1119 for 4x10 leaves 41 bytes, 41 / 10
        // is 4 with 1 over, so the residue is 0 and the result is still -1.
        std::int32_t residue;
        const char* output;
    } cases[] = {
        {"24-bit 320x240", 230454, 320, 240, 0, 3, 0, ""},
        {"24-bit 321x240", 231414, 321, 240, 0, 3, 1, ""},
        {"24-bit 323x1", 1026, 323, 1, 0, 3, 3, ""},
        {"24-bit 0x5", 54, 0, 5, 0, 3, 0, ""},
        {"8-bit 321x240 rows of 324", 78838, 321, 240, 0, 1, 3, ""},
        {"8-bit 4x10 unpadded", 1118, 4, 10, 0, 1, 0, ""},
        {"8-bit upper bound 4x10", 1148, 4, 10, 0, 1, 3, ""},
        {"8-bit 65535x1 residue 3", 66616, 65535, 1, 0, 1, 3, ""},
        // 1654 lies in the 8-bit range 1578..1878, which is tried first.
        {"24-bit 5x100 taken as 8-bit", 1654, 5, 100, -1, 1, 0, ""},
        {"24-bit 1x1024 taken as 8-bit", 4150, 1, 1024, 0, 1, 2, ""},
        {"8-bit size not whole rows", 1119, 4, 10, -1, 1, 0, ""},
        {"24-bit size not whole rows", 231413, 321, 240, -1, 3, 0, ""},
        {"one past both ranges", 1149, 4, 10, -1, kUnset, kUnset, kUnknownFormat},
        {"below both ranges", 230453, 320, 240, -1, kUnset, kUnset, kUnknownFormat},
        {"declared 2147483648", 0x80000000u, 320, 240, -1, kUnset, kUnset, kUnknownFormat},
        {"declared 4294967295", 0xFFFFFFFFu, 320, 240, -1, kUnset, kUnset, kUnknownFormat},
        {"declared 0", 0, 320, 240, -1, kUnset, kUnset, kUnknownFormat},
        // Height 0: a size equal to a header length would fit a layout's
        // empty range, but there are no rows to find a residue for.
        {"height 0 size 54", 54, 320, 0, -1, kUnset, kUnset, kUnknownFormat},
        {"height 0 size 1078", 1078, 320, 0, -1, kUnset, kUnset, kUnknownFormat},
        {"height 0 width 0", 54, 0, 0, -1, kUnset, kUnset, kUnknownFormat},
        // Bounds beyond 32 bits must neither overflow nor match.
        {"65535x65535 largest size", 0x7FFFFFFFu, 65535, 65535, -1, kUnset, kUnset,
         kUnknownFormat},
        {"65535x65535 negative size", 0xFFFFFFFFu, 65535, 65535, -1, kUnset, kUnset,
         kUnknownFormat},
        {"65535x10922 as 24-bit", 2147352630u, 65535, 10922, 0, 3, 3, ""},
    };
    ScopedTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = dir.file("h.bmp");
        // Only the header is written, whatever size it declares; the header reader does not
        // compare that size with the real file length.
        write_file(name, header(c.declared_size, c.width, c.height));
        Attributes a;
        std::string output;
        EXPECT_EQ(read_header_of(name, &a, &output), c.result);
        EXPECT_EQ(output, c.output);
        // Size, width and height are stored before the layout is judged, so they hold in the
        // failing cases too, with 2147483648 coming back as -2147483648.
        EXPECT_EQ(a.declared_size, static_cast<std::int32_t>(c.declared_size));
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        EXPECT_EQ(a.bytes_per_pixel, c.bytes_per_pixel);
        EXPECT_EQ(a.residue, c.residue);
    }
}

// Each byte changed here would alter the outcome if it were used. The depth stays 3 bytes although
// the header says 8 bits, because it follows from the size alone.
TEST(BmpReaderTest, OnlySizeWidthAndHeightAreRead) {
    ScopedTempDir dir;
    Bytes bytes = header(230454, 320, 240);
    bytes[0] = 'X';  // signature
    bytes[1] = 'Y';
    bytes[10] = 99;  // pixel area offset
    // The file format has 32-bit fields here, but the reader takes the low 16 bits. With bytes 20
    // and 21 included the width would be 33620288 instead of 320.
    bytes[20] = 1;   // high bytes of width and height
    bytes[21] = 2;
    bytes[24] = 3;
    bytes[25] = 4;
    bytes[28] = 8;   // bits per pixel
    bytes[30] = 1;   // compression
    std::string name = dir.file("odd.bmp");
    write_file(name, bytes);
    Attributes a;
    std::string output;
    EXPECT_EQ(read_header_of(name, &a, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(a.width, 320);
    EXPECT_EQ(a.height, 240);
    EXPECT_EQ(a.bytes_per_pixel, 3);
    EXPECT_EQ(a.residue, 0);
}

TEST(BmpReaderTest, HeaderIsReadFromTheStartWhereverTheDescriptorStands) {
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    // The file runs to 300 bytes so that a read starting at 100 would still find 54 bytes. A
    // reader that forgot to go back to the start would then get wrong numbers, not merely a short
    // read.
    write_file(name, file_of(header(231414, 321, 240), 300));
    int fd = vidrask::open_for_reading(name.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 100, SEEK_SET), 100);
    Attributes a;
    EXPECT_EQ(vidrask::read_bmp_header(fd, &a.declared_size, &a.width, &a.height,
                                       &a.bytes_per_pixel, &a.residue),
              0);
    EXPECT_EQ(a.residue, 1);
    ::close(fd);
}

TEST(BmpReaderTest, ShortFileHasNoHeader) {
    ScopedTempDir dir;
    // At 53 bytes the size, width and height are all present, yet the reader wants the full 54 and
    // stores nothing when it gets fewer.
    for (std::size_t length : {53u, 1u, 0u}) {
        SCOPED_TRACE("length " + std::to_string(length));
        std::string name = dir.file("short.bmp");
        Bytes bytes = header(230454, 320, 240);
        bytes.resize(length);
        write_file(name, bytes);
        Attributes a;
        std::string output;
        EXPECT_EQ(read_header_of(name, &a, &output), -1);
        EXPECT_EQ(output, "Chyba: nelze nacist hlavicku\n");
        EXPECT_EQ(a.declared_size, kUnset);
        EXPECT_EQ(a.bytes_per_pixel, kUnset);
    }
}

TEST(BmpReaderTest, HeaderReaderReportsAFailedAllocation) {
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    write_file(name, header(230454, 320, 240));
    int fd = vidrask::open_for_reading(name.c_str());
    ASSERT_GE(fd, 0);
    Attributes a;
    int result = 0;
    std::int64_t requested = 0;
    std::string output = capture_stdout([&] {
        // While the probe lives, the allocation under test fails and its size is recorded. The
        // probe ends with the lambda, so the size is copied out first.
        MallocFailure probe;
        result = vidrask::read_bmp_header(fd, &a.declared_size, &a.width, &a.height,
                                          &a.bytes_per_pixel, &a.residue);
        requested = probe.requested();
    });
    ::close(fd);
    EXPECT_EQ(requested, 54);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, "Chyba: nelze alokovat pamet\n");
    EXPECT_EQ(a.declared_size, kUnset);
}

// The depth is passed in bytes and printed in bits, 3 as 24 and 1 as 8. The second call shows that
// the values are printed as given, even a size of -1.
TEST(BmpReaderTest, AttributeListing) {
    std::string output =
        capture_stdout([] { vidrask::print_bmp_attributes(231414, 321, 240, 3, 1); });
    EXPECT_EQ(output,
              "Atributy BMP souboru\n"
              "********************\n"
              "Bitu na pixel:                  24\n"
              "Sirka obrazku:                  321 pixelu\n"
              "Vyska obrazku:                  240 pixelu\n"
              "Reziduum:                       1 bytu/radek\n"
              "Velikost souboru (deklarovana): 231414 bytu\n"
              "\n");
    output = capture_stdout([] { vidrask::print_bmp_attributes(-1, 0, 65535, 1, 3); });
    EXPECT_EQ(output,
              "Atributy BMP souboru\n"
              "********************\n"
              "Bitu na pixel:                  8\n"
              "Sirka obrazku:                  0 pixelu\n"
              "Vyska obrazku:                  65535 pixelu\n"
              "Reziduum:                       3 bytu/radek\n"
              "Velikost souboru (deklarovana): -1 bytu\n"
              "\n");
}

// The offset is 54 + y * (width * 3 + residue) + x * 3. The height is not passed, so row 240 of a
// 240-row image is not refused and gives the file length.
TEST(BmpReaderTest, PixelOffsets) {
    static const struct {
        // With all four at INT32_MAX a row is 8589934588 bytes, and that times y is beyond even a
        // signed 64-bit number, so widening the operands is not enough to keep the sum in range.
        // At x = -100 the sum is 54 - 300 = -246, which also becomes -1.
        std::int32_t x, y, width, residue, offset;
    } cases[] = {
        {0, 0, 320, 0, 54},
        {1, 0, 320, 0, 57},
        {0, 240, 320, 0, 230454},   // one past the last row: the file length
        {0, 240, 321, 1, 231414},
        {2, 3, 5, 1, 108},          // 54 + 3 * 17 + 3
        {319, 239, 320, 0, 230451}, // last pixel
        // Offsets beyond 32 bits, or below zero, are no offsets.
        {65535, 65535, 65535, 3, -1},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, -1},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, -1},
        {-100, 0, 320, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        std::string output = capture_stdout([&] {
            EXPECT_EQ(vidrask::bmp_pixel_offset(c.x, c.y, c.width, 3, c.residue), c.offset);
        });
        // An offset out of range gives -1 silently; only an unsupported depth, tested below,
        // prints a message.
        EXPECT_EQ(output, "");
    }
    // The same position gives 57 at 3 bytes per pixel, so the depth alone causes these failures.
    for (std::int32_t bytes_per_pixel : {1, 0, 4}) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(bytes_per_pixel));
        std::int32_t offset = 0;
        std::string output = capture_stdout(
            [&] { offset = vidrask::bmp_pixel_offset(1, 0, 320, bytes_per_pixel, 0); });
        EXPECT_EQ(offset, -1);
        EXPECT_EQ(output, "Chyba: neni implementovano\n");
    }
}

TEST(BmpReaderTest, LoadReadsTheWholeFile) {
    static const struct {
        std::int32_t bytes_per_pixel;
        // Only a depth of 1 is listed with 1078, any other tried here with 54. The number affects
        // just the listing: all 300 bytes are loaded even when the header is listed as longer than
        // the file.
        std::int32_t header_size;
    } cases[] = {{3, 54}, {1, 1078}, {0, 54}};
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    Bytes bytes = file_of(header(300, 2, 3), 300);
    write_file(name, bytes);
    for (const auto& c : cases) {
        SCOPED_TRACE("bytes per pixel " + std::to_string(c.bytes_per_pixel));
        int fd = vidrask::open_for_reading(name.c_str());
        ASSERT_GE(fd, 0);
        // The loader must start at byte 0 by itself, since reading on from 77 would miss the
        // header and come up short.
        ASSERT_EQ(::lseek(fd, 77, SEEK_SET), 77);
        std::uint8_t* buffer = kNotNull;
        int result = 0;
        std::string output = capture_stdout(
            [&] { result = vidrask::load_bmp_data(fd, &buffer, 300, c.bytes_per_pixel); });
        ::close(fd);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(output, load_listing(300, c.header_size));
        ASSERT_NE(buffer, nullptr);
        ASSERT_NE(buffer, kNotNull);
        EXPECT_EQ(Bytes(buffer, buffer + 300), bytes);
        std::free(buffer);
    }
}

// The declared size must be the real length; a negative or zero one can
// only fail here (a file length is never negative), before any allocation.
TEST(BmpReaderTest, LoadRefusesADeclaredSizeThatIsNotTheRealOne) {
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    write_file(name, file_of(header(58, 1, 1), 58));
    // 57 and 59 are one off on either side. INT32_MAX shows that a false header cannot cause a
    // huge allocation, as the sizes are compared first.
    for (std::int32_t declared : {57, 59, 0, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE("declared " + std::to_string(declared));
        int fd = vidrask::open_for_reading(name.c_str());
        ASSERT_GE(fd, 0);
        std::uint8_t* buffer = kNotNull;
        int result = 0;
        MallocFailure probe;  // any allocation would show as a request
        std::string output =
            capture_stdout([&] { result = vidrask::load_bmp_data(fd, &buffer, declared, 3); });
        ::close(fd);
        // -1 stands for no request at all.
        EXPECT_EQ(probe.requested(), -1);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(output, "Chyba: deklarovana velikost neodpovida skutecne\n");
        // On a size mismatch the pointer is left as it was, while a failed allocation sets it to
        // null.
        EXPECT_EQ(buffer, kNotNull);
    }
}

// Size 0 matches an empty file, so this is a success. The C standard allows malloc(0) to return
// null, but here the result must differ from the null of a failed allocation.
TEST(BmpReaderTest, LoadOfAnEmptyFileGivesABufferToFree) {
    ScopedTempDir dir;
    std::string name = dir.file("empty.bmp");
    write_file(name, Bytes());
    int fd = vidrask::open_for_reading(name.c_str());
    ASSERT_GE(fd, 0);
    std::uint8_t* buffer = kNotNull;
    int result = 0;
    std::string output =
        capture_stdout([&] { result = vidrask::load_bmp_data(fd, &buffer, 0, 3); });
    ::close(fd);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, load_listing(0, 54));
    EXPECT_NE(buffer, nullptr);
    EXPECT_NE(buffer, kNotNull);
    std::free(buffer);
}

TEST(BmpReaderTest, LoadReportsAFailedAllocation) {
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    write_file(name, file_of(header(231414, 321, 240), 231414));
    int fd = vidrask::open_for_reading(name.c_str());
    ASSERT_GE(fd, 0);
    std::uint8_t* buffer = kNotNull;
    int result = 0;
    std::int64_t requested = 0;
    std::string output = capture_stdout([&] {
        MallocFailure probe;
        result = vidrask::load_bmp_data(fd, &buffer, 231414, 3);
        requested = probe.requested();
    });
    ::close(fd);
    EXPECT_EQ(requested, 231414);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, load_listing(231414, 54) + "Chyba: nelze alokovat pamet\n");
    // The null is stored in the caller's pointer, replacing what was there, so a later free of it
    // does nothing.
    EXPECT_EQ(buffer, nullptr);
}

// A descriptor open for writing only has a length but cannot be read.
TEST(BmpReaderTest, LoadReportsAReadErrorAndLeavesTheBufferToTheCaller) {
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    write_file(name, file_of(header(58, 1, 1), 58));
    // The length can still be found and matches 58, and the allocation succeeds, so the read is
    // the first step that can fail.
    int fd = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::uint8_t* buffer = kNotNull;
    int result = 0;
    std::string output =
        capture_stdout([&] { result = vidrask::load_bmp_data(fd, &buffer, 58, 3); });
    ::close(fd);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, load_listing(58, 54) + "Chyba: nelze nacist data\n");
    EXPECT_NE(buffer, nullptr);
    EXPECT_NE(buffer, kNotNull);
    // The buffer must be freed in spite of the -1. A caller that sets its pointer to null before
    // loading can free it after any result, since the loader leaves it alone, nulls it or stores
    // an allocation.
    std::free(buffer);
}

// The cases follow the order of the steps: open, read the header, judge it, compare sizes. The
// second line of the two-line outputs comes from the entry point, which adds it to the header
// reader's own message. Rows that are not whole draw only that second line.
TEST(BmpReaderTest, OpenAndLoadMessages) {
    static const struct {
        const char* name;
        bool create;
        Bytes bytes;
        // Tells how far the call got: still unset if no layout fitted, otherwise the depth chosen
        // before the later step failed.
        std::int32_t bytes_per_pixel;  // output expected afterwards
        const char* output;
    } cases[] = {
        {"missing file", false, Bytes(), kUnset, "Chyba: soubor nelze otevrit\n\n"},
        {"short file", true, Bytes(10, 'B'), kUnset,
         "Chyba: nelze nacist hlavicku\nChyba: nerozeznan format\n"},
        {"unknown sizes", true, header(1000, 320, 240), kUnset,
         "Chyba: neznamy/spatny format\nChyba: nerozeznan format\n"},
        {"not whole rows", true, file_of(header(1654, 5, 100), 1654), 1,
         "Chyba: nerozeznan format\n"},
        {"file shorter than declared", true, file_of(header(230454, 320, 240), 1000), 3,
         "Chyba: deklarovana velikost neodpovida skutecne\n"},
        {"file longer than declared", true, file_of(header(58, 1, 1), 59), 3,
         "Chyba: deklarovana velikost neodpovida skutecne\n"},
    };
    ScopedTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own file name, so the missing file cannot be one that another case
        // wrote.
        std::string name = dir.file(std::string(c.name) + ".bmp");
        if (c.create) {
            write_file(name, c.bytes);
        }
        std::uint8_t* buffer = kNotNull;
        Attributes a;
        std::string output;
        EXPECT_EQ(load_captured(name, &buffer, &a, &output), -1);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(a.bytes_per_pixel, c.bytes_per_pixel);
        // All these failures come before the allocation, so there is nothing to free.
        EXPECT_EQ(buffer, kNotNull);
    }
}

TEST(BmpReaderTest, OpenAndReadHeaderOnly) {
    ScopedTempDir dir;
    std::string name = dir.file("a.bmp");
    // The header alone: the file's real length is not looked at.
    write_file(name, header(78838, 321, 240));
    Attributes a;
    std::string output = capture_stdout([&] {
        EXPECT_EQ(vidrask::open_and_read_bmp_header(name.c_str(), &a.declared_size, &a.width,
                                                    &a.height, &a.bytes_per_pixel, &a.residue),
                  0);
    });
    EXPECT_EQ(output, "");
    EXPECT_EQ(a.declared_size, 78838);
    EXPECT_EQ(a.width, 321);
    EXPECT_EQ(a.height, 240);
    EXPECT_EQ(a.bytes_per_pixel, 1);
    EXPECT_EQ(a.residue, 3);

    // 1000 is below the smallest size of either layout for 320x240, 77878 in 8 bits and 230454 in
    // 24.
    write_file(name, header(1000, 320, 240));
    output = capture_stdout([&] {
        EXPECT_EQ(vidrask::open_and_read_bmp_header(name.c_str(), &a.declared_size, &a.width,
                                                    &a.height, &a.bytes_per_pixel, &a.residue),
                  -1);
    });
    // Unlike the loading entry point, this one adds no line about the format after the reader's
    // message.
    EXPECT_EQ(output, kUnknownFormat);

    std::string missing = dir.file("missing.bmp");
    output = capture_stdout([&] {
        EXPECT_EQ(vidrask::open_and_read_bmp_header(missing.c_str(), &a.declared_size, &a.width,
                                                    &a.height, &a.bytes_per_pixel, &a.residue),
                  -1);
    });
    EXPECT_EQ(output, "Chyba: soubor nelze otevrit\n\n");
}

// Files made by the program's own writer, read back. Most come back as the
// 24-bit files they are; a few sizes also fit the 8-bit layout, which is
// tried first, and height 0 is no image to the reader.
TEST(BmpReaderTest, WrittenFramesReadBack) {
    // A 24-bit file also falls in the 8-bit range when height * (2 * width + padding) is at least
    // 1024 and height * (2 * width + padding - 3) at most 1024. For 5x100 these are 1100 and 800,
    // so it is taken as 8-bit; for 5x240 they are 2640 and 1920, so it is not.
    enum Outcome { k24Bit, k8BitAccepted, k8BitNotWholeRows, kHeightZero };
    static const struct {
        std::int32_t width;
        std::int32_t height;
        // 54 + height * (3 * width + padding), where the padding fills the row to a multiple of 4:
        // 5x7 gives 54 + 7 * 16 = 166.
        std::int32_t length;
        Outcome outcome;
        // May differ from the padding written. A 5x100 frame has 1 byte per row, but read as 8-bit
        // its 576 bytes after the header give 576 / 100 - 5 = 0.
        std::int32_t residue;  // as the reader finds it
    } cases[] = {
        {1, 1, 58, k24Bit, 1},          {2, 1, 62, k24Bit, 2},
        {3, 1, 66, k24Bit, 3},          {4, 1, 66, k24Bit, 0},
        {5, 1, 70, k24Bit, 1},          {1, 7, 82, k24Bit, 1},
        {2, 7, 110, k24Bit, 2},         {3, 7, 138, k24Bit, 3},
        {4, 7, 138, k24Bit, 0},         {5, 7, 166, k24Bit, 1},
        {3, 240, 2934, k24Bit, 3},      {5, 240, 3894, k24Bit, 1},
        {320, 240, 230454, k24Bit, 0},  {321, 240, 231414, k24Bit, 1},
        {323, 1, 1026, k24Bit, 3},      {0, 5, 54, k24Bit, 0},
        // 1654 lies in 1578..1878 and 1974 in 1558..2278, the 8-bit
        // ranges of these sizes, but neither is a whole number of rows.
        {5, 100, 1654, k8BitNotWholeRows, 0},
        {2, 240, 1974, k8BitNotWholeRows, 1},
        // 4150 is 1078 + 1024 * (1 + 2): an 8-bit file with residue 2.
        {1, 1024, 4150, k8BitAccepted, 2},
        {5, 0, 54, kHeightZero, kUnset},
        {0, 0, 54, kHeightZero, kUnset},
    };
    ScopedTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::uint8_t* image = nullptr;
        std::int32_t length = 0;
        std::int32_t residue = 0;
        ASSERT_EQ(vidrask::create_frame_image(&image, &length, c.width, c.height, 3, &residue),
                  0);
        ASSERT_EQ(length, c.length);
        // Starts after the header, which must stay as created because the reader judges the file
        // by it.
        for (std::int32_t i = 54; i < length; ++i) {
            image[i] = static_cast<std::uint8_t>(i * 31 + 7);
        }
        std::string name = dir.file("frame.bmp");
        ASSERT_EQ(vidrask::write_bmp_file(name.c_str(), image, length), 0);
        // Copied before the free, for comparison with the loaded bytes below.
        Bytes written(image, image + length);
        std::free(image);

        std::uint8_t* loaded = kNotNull;
        Attributes a;
        std::string output;
        int result = load_captured(name, &loaded, &a, &output);
        // These four hold for every outcome, because the header fields are stored even when
        // loading is refused; only the residue stays unset at height 0.
        EXPECT_EQ(a.declared_size, c.length);
        EXPECT_EQ(a.width, c.width);
        EXPECT_EQ(a.height, c.height);
        EXPECT_EQ(a.residue, c.residue);
        switch (c.outcome) {
        case k24Bit:
        // A frame mistaken for 8-bit still loads byte for byte, since the loader copies the whole
        // file. Only the depth, the residue and the listed header length differ from what was
        // written.
        case k8BitAccepted:
            EXPECT_EQ(result, 0);
            EXPECT_EQ(a.bytes_per_pixel, c.outcome == k24Bit ? 3 : 1);
            EXPECT_EQ(output, load_listing(c.length, c.outcome == k24Bit ? 54 : 1078));
            // Both checks must stop the test, as the next lines read and free the pointer.
            ASSERT_NE(loaded, kNotNull);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(Bytes(loaded, loaded + c.length), written);
            std::free(loaded);
            break;
        // The 8-bit range is tried first and settles the matter: when its rows do not come out
        // whole, the reader fails and does not go on to the 24-bit layout.
        case k8BitNotWholeRows:
            EXPECT_EQ(result, -1);
            EXPECT_EQ(a.bytes_per_pixel, 1);
            EXPECT_EQ(output, "Chyba: nerozeznan format\n");
            EXPECT_EQ(loaded, kNotNull);
            break;
        // The file is a valid header of 54 bytes, but without rows there is nothing to divide by,
        // so no depth or residue is stored.
        case kHeightZero:
            EXPECT_EQ(result, -1);
            EXPECT_EQ(a.bytes_per_pixel, kUnset);
            EXPECT_EQ(output, std::string(kUnknownFormat) + "Chyba: nerozeznan format\n");
            EXPECT_EQ(loaded, kNotNull);
            break;
        }
    }
}

}  // namespace
