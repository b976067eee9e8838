// Output names on Windows: '\' ends a folder name as '/' does, so the
// counter is looked for only behind the last of either. (The Linux suite's
// table holds a name with '\' as an ordinary character; it is left out of
// this build.)
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace {

using vidrask_test::capture_stdout;

TEST(OutputNameWin32Test, BackslashEndsAFolderName) {
    static const struct {
        const char* before;
        const char* after;
        int result;
    } cases[] = {
        {"dir.old\\clip07", "dir.old\\clip08", 0},
        {"run5\\frame.bmp", "run5\\frame.bmp", 0},
        {"run5\\frame9.bmp", "run5\\frame9.bmp", -1},
        {"C:\\video1\\out000.bmp", "C:\\video1\\out001.bmp", 0},
        {"a1/b2\\c.bmp", "a1/b2\\c.bmp", 0},
        {"a1\\b2/c3.bmp", "a1\\b2/c4.bmp", 0},
        {"\\\\server7\\share8\\f099.bmp", "\\\\server7\\share8\\f100.bmp", 0},
        {"frames\\", "frames\\", 0},
        {"dir.old/clip07", "dir.old/clip08", 0},
        {"out000.bmp", "out001.bmp", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        char name[vidrask::name_capacity];
        std::strcpy(name, c.before);
        int result = 0;
        std::string printed = capture_stdout([&] { result = vidrask::advance_output_name(name); });
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(name, c.after);
        EXPECT_EQ(printed, c.result == 0 ? "" : "Chyba: nelze generovat dalsi jmeno souboru\n");
    }
}

}  // namespace
