// Output names: the counter is the last run of digits of the file name in
// front of its extension. On Windows '\' ends a folder name as '/' does,
// so the counter is looked for only behind the last of either; on Linux it
// is an ordinary character. Rows that differ between the two say for which
// system they hold; both builds run this one table.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace {

using vidrask_test::capture_stdout;

constexpr const char* kNoNextName = "Chyba: nelze generovat dalsi jmeno souboru\n";

enum class On { kEvery, kPosix, kWindows };  // the systems a row holds for

#ifdef _WIN32
constexpr On kThisSystem = On::kWindows;
#else
constexpr On kThisSystem = On::kPosix;
#endif

struct NameCase {
    const char* before;
    const char* after;
    int result;
    On on = On::kEvery;
};

TEST(OutputNameTest, AdvancesTheLastCounterInFrontOfTheExtension) {
    static const NameCase cases[] = {
        {"out000.bmp", "out001.bmp", 0},
        {"out009.bmp", "out010.bmp", 0},
        {"out099.bmp", "out100.bmp", 0},
        {"out999.bmp", "out999.bmp", -1},
        {"out000a.bmp", "out001a.bmp", 0},
        {"out000.tar.bmp", "out001.tar.bmp", 0},
        {"099.bmp", "100.bmp", 0},
        {"999.bmp", "999.bmp", -1},
        {"99.bmp", "99.bmp", -1},
        {"99x.bmp", "99x.bmp", -1},
        {"a99.bmp", "a99.bmp", -1},
        {"frame.bmp", "frame.bmp", 0},
        {".bmp", ".bmp", 0},
        {"", "", 0},
        // A '\' is an ordinary character on Linux and ends a folder name on Windows.
        {"dir.old\\clip07", "dir.old\\clip07", 0, On::kPosix},
        {"dir.old\\clip07", "dir.old\\clip08", 0, On::kWindows},
        {"run5\\frame.bmp", "run5\\frame.bmp", 0, On::kWindows},
        {"run5\\frame9.bmp", "run5\\frame9.bmp", -1, On::kWindows},
        {"C:\\video1\\out000.bmp", "C:\\video1\\out001.bmp", 0, On::kWindows},
        {"a1/b2\\c.bmp", "a1/b2\\c.bmp", 0, On::kWindows},
        {"a1\\b2/c3.bmp", "a1\\b2/c4.bmp", 0, On::kWindows},
        {"\\\\server7\\share8\\f099.bmp", "\\\\server7\\share8\\f100.bmp", 0, On::kWindows},
        {"frames\\", "frames\\", 0, On::kWindows},
        {"img5x.bmp", "img6x.bmp", 0},
        {"out000.BMP", "out001.BMP", 0},
        {"out7.x9", "out8.x9", 0},
        {"out000", "out001", 0},
        {"out9", "out9", -1},
        {"7", "8", 0},
        // Only the file name counts; folder names are never changed.
        {"dir5/out.bmp", "dir5/out.bmp", 0},
        {"run7/out.bmp", "run7/out.bmp", 0},
        {"run7/out3.bmp", "run7/out4.bmp", 0},
        {"a1.b/frame", "a1.b/frame", 0},
        {"dir.old/clip07", "dir.old/clip08", 0},
        {"x/99.bmp", "x/99.bmp", -1},
        {"1/2/099.bmp", "1/2/100.bmp", 0},
        {"frames/", "frames/", 0},
        {"/", "/", 0},
        {"12a34.bmp", "12a35.bmp", 0},
        {"x19y.bmp", "x20y.bmp", 0},
        {"f\xC3\xA9" "0009.bmp", "f\xC3\xA9" "0010.bmp", 0},
    };
    for (const NameCase& c : cases) {
        if (c.on != On::kEvery && c.on != kThisSystem) {
            continue;
        }
        SCOPED_TRACE(c.before);
        char name[vidrask::name_capacity];
        std::strcpy(name, c.before);
        int result = 0;
        std::string printed = capture_stdout([&] { result = vidrask::advance_output_name(name); });
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(name, c.after);
        EXPECT_EQ(printed, c.result == 0 ? "" : kNoNextName);
    }
}

TEST(OutputNameTest, CountsThroughTheWholeRangeOfItsWidth) {
    char name[vidrask::name_capacity] = "out000.bmp";
    for (int i = 1; i <= 999; ++i) {
        ASSERT_EQ(vidrask::advance_output_name(name), 0);
        char expected[32];
        std::snprintf(expected, sizeof expected, "out%03d.bmp", i);
        ASSERT_STREQ(name, expected);
    }
}

TEST(OutputNameTest, HandlesANameThatFillsTheWholeBuffer) {
    std::string long_name(vidrask::name_capacity - 1 - 8, 'a');
    long_name += "0009.bmp";
    std::vector<char> name(long_name.begin(), long_name.end());
    name.push_back('\0');
    ASSERT_EQ(name.size(), static_cast<size_t>(vidrask::name_capacity));
    EXPECT_EQ(vidrask::advance_output_name(name.data()), 0);
    EXPECT_EQ(std::string(name.data()).substr(long_name.size() - 8), "0010.bmp");
}

}  // namespace
