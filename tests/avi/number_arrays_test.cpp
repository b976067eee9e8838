// Tests of the raw number array files. Expected bytes are the IEEE 754
// and two's complement encodings, little-endian, written out by hand.
#include "avi/avi.h"

#include <climits>
#include <functional>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::capture_stdout;
using vidrask_test::ScopedTempDir;

// Both messages are compared with the whole captured standard output, so the wording, the newline
// and the number of times a message is printed all matter.
constexpr char kCannotOpen[] = "Chyba: soubor nelze otevrit\n";
constexpr char kCannotWrite[] = "Chyba: nelze zapisovat do vystupniho souboru\n";

// Little-endian bytes of some doubles.
const Bytes kOne = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};         // 1.0
const Bytes kTwo = {0, 0, 0, 0, 0, 0, 0, 0x40};            // 2.0
// 10.0 is 1.25 * 2^3: the exponent field is 1023 + 3 = 0x402 and the fraction .25 gives the hex
// digit 4, so the number is 0x4024000000000000 and its two nonzero bytes come last.
const Bytes kTen = {0, 0, 0, 0, 0, 0, 0x24, 0x40};         // 10.0
const Bytes kTwenty = {0, 0, 0, 0, 0, 0, 0x34, 0x40};      // 20.0
const Bytes kOneAndHalf = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5
// Differs from 2.0 only in the sign bit, which turns the last byte from 0x40 into 0xC0.
const Bytes kMinusTwo = {0, 0, 0, 0, 0, 0, 0, 0xC0};       // -2.0

// Joins the parts with nothing between them, so comparing a file with the result also rules out a
// header, padding or trailing bytes.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        for (std::uint8_t b : p) {
            all.push_back(b);
        }
    }
    return all;
}

struct Written {
    int result;
    std::string output;
};

// The body's result leaves through the captured reference, because the return value of
// capture_stdout is taken up by the text.
template <typename Body>
Written run(Body body) {
    Written w{};
    w.output = capture_stdout([&] { w.result = body(); });
    return w;
}

TEST(NumberArraysTest, ValuesOfEightBytes) {
    ScopedTempDir dir;
    std::string name = dir.file("v.bin");
    const double values[] = {1.5, -2.0, 10.0};
    // The count is in values, not bytes: 3 gives a file of 24 bytes.
    Written w = run([&] { return vidrask::write_values_8(name.c_str(), values, 3); });
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.output, "");
    EXPECT_EQ(vidrask_test::read_file(name), concat({kOneAndHalf, kMinusTwo, kTen}));
}

TEST(NumberArraysTest, PairsAreInterleaved) {
    ScopedTempDir dir;
    std::string name = dir.file("p.bin");
    // All four numbers differ, so the order shows: interleaved they are 1, 10, 2, 20, one array
    // after the other 1, 2, 10, 20.
    const double first[] = {1, 2};
    const double second[] = {10, 20};
    Written w = run([&] { return vidrask::write_pairs_8(name.c_str(), first, second, 2); });
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.output, "");
    EXPECT_EQ(vidrask_test::read_file(name), concat({kOne, kTen, kTwo, kTwenty}));
}

TEST(NumberArraysTest, TriplesAreInterleaved) {
    ScopedTempDir dir;
    std::string name = dir.file("t.bin");
    // Read down the columns, the triples are (1, 10, -2), (2, 20, 1) and (10, 1.5, 2).
    const double first[] = {1, 2, 10};
    const double second[] = {10, 20, 1.5};
    const double third[] = {-2, 1, 2};
    Written w =
        run([&] { return vidrask::write_triples_8(name.c_str(), first, second, third, 3); });
    EXPECT_EQ(w.result, 0);
    Bytes file = vidrask_test::read_file(name);
    // 3 triples of 3 doubles of 8 bytes.
    EXPECT_EQ(file.size(), 72u);
    EXPECT_EQ(file, concat({kOne, kTen, kMinusTwo, kTwo, kTwenty, kOne, kTen, kOneAndHalf, kTwo}));
}

TEST(NumberArraysTest, ValuesOfFourBytes) {
    ScopedTempDir dir;
    std::string name = dir.file("i.bin");
    // 0x12345678 has four different bytes, so any wrong byte order shows; INT32_MIN has only the
    // sign bit set and ends in 0x80.
    const std::int32_t ints[] = {1, -1, 256, 0x12345678, INT32_MIN};
    Written w = run([&] { return vidrask::write_values_4(name.c_str(), ints, 5); });
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(vidrask_test::read_file(name),
              (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0x78, 0x56, 0x34, 0x12, 0,
                     0, 0, 0x80}));
    // Written over the 20 bytes of the integers: the 8 expected bytes also prove that the old
    // contents are gone.
    const float floats[] = {1.0f, -0.5f};
    w = run([&] { return vidrask::write_values_4(name.c_str(), floats, 2); });
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(vidrask_test::read_file(name), (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF}));
}

TEST(NumberArraysTest, CountOfZeroOrLessEmptiesTheFile) {
    ScopedTempDir dir;
    std::string name = dir.file("e.bin");
    const double d[] = {1};
    const std::int32_t i[] = {1};
    const float f[] = {1};
    // The lambdas hold references to the name and the arrays, so they must not outlive this test.
    const std::function<int(std::int32_t)> kWriters[] = {
        [&](std::int32_t c) { return vidrask::write_values_8(name.c_str(), d, c); },
        [&](std::int32_t c) { return vidrask::write_pairs_8(name.c_str(), d, d, c); },
        [&](std::int32_t c) { return vidrask::write_triples_8(name.c_str(), d, d, d, c); },
        [&](std::int32_t c) { return vidrask::write_values_4(name.c_str(), i, c); },
        [&](std::int32_t c) { return vidrask::write_values_4(name.c_str(), f, c); },
    };
    // INT32_MIN has no positive counterpart in 32 bits, so it catches a count that is negated or
    // taken as unsigned.
    for (std::int32_t count : {0, -1, INT32_MIN}) {
        for (size_t k = 0; k < std::size(kWriters); ++k) {
            SCOPED_TRACE("writer " + std::to_string(k) + ", count " + std::to_string(count));
            // Filled anew for each writer and count, so an empty file afterwards is the work of
            // that one call.
            vidrask_test::write_file(name, Bytes(100, 7));
            Written w = run([&] { return kWriters[k](count); });
            EXPECT_EQ(w.result, 0);
            EXPECT_EQ(w.output, "");
            EXPECT_EQ(vidrask_test::read_file(name), Bytes{});
        }
    }
}

TEST(NumberArraysTest, NewFileIsTheOwnersOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits; Windows files have none";
#endif
    ScopedTempDir dir;
    std::string name = dir.file("m.bin");
    const double d[] = {1};
    // The file must not exist yet, as permission bits are given only on creation.
    ASSERT_EQ(vidrask::write_values_8(name.c_str(), d, 1), 0);
    struct stat info;
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    // The mask drops the file type bits. A common umask of 022 leaves 0600 as it is but would turn
    // 0666 into 0644.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(NumberArraysTest, FileThatCannotBeCreated) {
    ScopedTempDir dir;
    // The parent folder does not exist, so opening fails before anything can be written.
    std::string name = dir.file("missing/x.bin");
    const double d[] = {1, 2};
    const std::int32_t i[] = {1, 2};
    const float f[] = {1, 2};
    Written results[] = {
        run([&] { return vidrask::write_values_8(name.c_str(), d, 2); }),
        run([&] { return vidrask::write_pairs_8(name.c_str(), d, d, 2); }),
        run([&] { return vidrask::write_triples_8(name.c_str(), d, d, d, 2); }),
        run([&] { return vidrask::write_values_4(name.c_str(), i, 2); }),
        run([&] { return vidrask::write_values_4(name.c_str(), f, 2); }),
        run([&] { return vidrask::write_values_8(dir.path().c_str(), d, 2); }),  // a folder
    };
    for (const Written& w : results) {
        EXPECT_EQ(w.result, -1);
        EXPECT_EQ(w.output, kCannotOpen);
    }
    // A failed call must not create the parent folder either.
    EXPECT_FALSE(vidrask_test::file_exists(dir.file("missing")));
}

TEST(NumberArraysTest, FullDeviceReportsTheWriteOnce) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    // A CI run must have the device, so there its absence fails the test; elsewhere it only skips
    // it.
    if (!vidrask_test::file_exists("/dev/full")) {
        ASSERT_FALSE(vidrask_test::is_ci_run()) << "no /dev/full in CI";
        GTEST_SKIP() << "no /dev/full";
    }
    const double d[] = {1, 2, 3};
    const std::int32_t i[] = {1, 2, 3};
    // The device opens like a file and refuses each write with "no space left", so these calls get
    // past the open and fail later.
    Written results[] = {
        run([&] { return vidrask::write_values_8("/dev/full", d, 3); }),
        run([&] { return vidrask::write_pairs_8("/dev/full", d, d, 3); }),
        run([&] { return vidrask::write_triples_8("/dev/full", d, d, d, 3); }),
        run([&] { return vidrask::write_values_4("/dev/full", i, 3); }),
    };
    for (const Written& w : results) {
        EXPECT_EQ(w.result, -1);
        // Equality with a single message fails if a writer reports the same error again, for
        // instance on closing.
        EXPECT_EQ(w.output, kCannotWrite);
    }
}

}  // namespace
