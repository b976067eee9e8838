/*
 * Calls extract_frames in-process on a fresh temp folder and checks its return value along with
 * the captured console text or the stored BMP, once for a missing input and once for a single
 * chosen frame.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cli/cli.h"
#include "driver/driver.h"
#include "support/avi_fixture.h"
#include "support/test_support.h"

namespace {

using vidrask_test::capture_stdout;
using vidrask_test::ScopedTempDir;

TEST(ExtractionTest, ReturnsNegativeForAMissingInputAndStillPrintsTheCount) {
    ScopedTempDir dir;
    char foc[vidrask::name_capacity];
    std::strcpy(foc, dir.file("out000.bmp").c_str());
    int result = 0;
    std::string printed = capture_stdout(
        [&] { result = vidrask::extract_frames(dir.file("none.avi").c_str(), foc, -1); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(printed, "Chyba: soubor nelze otevrit\n\n\nUlozeno snimku: 0\n");
}

TEST(ExtractionTest, StoresOneChosenFrameUnderTheReferenceName) {
    ScopedTempDir dir;
    vidrask_test::write_avi(dir.file("in.avi"), 3, 2, 4, 25);
    char foc[vidrask::name_capacity];
    std::strcpy(foc, dir.file("pick.bmp").c_str());
    // Starts at a value other than the expected 0, so the check passes only if the call sets it.
    int result = -5;
    // Frames count from 0: 3 picks the last of the four.
    std::string printed = capture_stdout(
        [&] { result = vidrask::extract_frames(dir.file("in.avi").c_str(), foc, 3); });
    EXPECT_EQ(result, 0) << printed;
    EXPECT_EQ(vidrask_test::read_file(dir.file("pick.bmp")),
              vidrask_test::expected_bmp(3, 2, vidrask_test::frame_pixels(3, 2, 3)));
}

}  // namespace
