// Tests of writing a frame image as a file: the bytes on disk, replacing a
// file, and the two failures.
#include "bmp/bmp.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::capture_stdout;
using vidrask_test::read_file;
using vidrask_test::ScopedTempDir;
using vidrask_test::write_file;

// A buffer whose bytes all differ from their neighbours, so a shifted or
// cut write shows.
Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The i / 251 term keeps bytes 256 apart from being equal. With i * 7 alone the pattern
        // repeats every 256 bytes, and a lost or doubled block of that size could go unseen.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return bytes;
}

int write_captured(const std::string& name, const Bytes& bytes, std::string* output) {
    int result = 0;
    *output = capture_stdout([&] {
        result = vidrask::write_bmp_file(name.c_str(), bytes.data(),
                                         static_cast<std::int32_t>(bytes.size()));
    });
    return result;
}

TEST(BmpOutputTest, FileHoldsTheBufferByteForByte) {
    ScopedTempDir dir;
    // 54 is a bare header, 58 a 1x1 image (one row of 3 bytes plus 1 of padding) and 231414 a
    // 321x240 image: 54 + 240 * (963 + 1).
    for (std::size_t size : {54u, 58u, 231414u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        Bytes bytes = pattern(size);
        std::string output;
        EXPECT_EQ(write_captured(dir.file("out.bmp"), bytes, &output), 0);
        EXPECT_EQ(output, "");
        EXPECT_EQ(read_file(dir.file("out.bmp")), bytes);
    }
}

// With width 0 every row is empty, so the length stays 54 in spite of the height of 240. The
// buffer belongs to the caller, who frees it.
TEST(BmpOutputTest, FrameImageOfZeroSizeGivesAHeaderOnlyFile) {
    ScopedTempDir dir;
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0;
    std::int32_t residue = 0;
    ASSERT_EQ(vidrask::create_frame_image(&buffer, &length, 0, 240, 3, &residue), 0);
    std::string name = dir.file("empty.bmp");
    EXPECT_EQ(vidrask::write_bmp_file(name.c_str(), buffer, length), 0);
    Bytes file = read_file(name);
    ASSERT_EQ(file.size(), 54u);
    EXPECT_EQ(file, Bytes(buffer, buffer + 54));
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(file[2], 54);
    std::free(buffer);
}

TEST(BmpOutputTest, NewFileIsPrivateToItsOwner) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX permission bits; Windows files have none";
#endif
    ScopedTempDir dir;
    std::string name = dir.file("new.bmp");
    // A cleared mask lets the file show the mode the writer asked for; under a mask of 077 a
    // request for 0666 would also come out as 0600. The mask belongs to the whole process, so it
    // is put back before an assertion can leave the test.
    mode_t old_mask = ::umask(0);
    std::string output;
    int result = write_captured(name, pattern(54), &output);
    ::umask(old_mask);
    ASSERT_EQ(result, 0);
    struct stat info;
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(BmpOutputTest, LongerExistingFileIsReplacedWhole) {
    ScopedTempDir dir;
    std::string name = dir.file("old.bmp");
    // If the writer did not truncate, 99942 old bytes would remain after the 58 new ones.
    write_file(name, Bytes(100000, 0x5A));
    Bytes bytes = pattern(58);
    std::string output;
    EXPECT_EQ(write_captured(name, bytes, &output), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(read_file(name), bytes);
}

// The writer does not create missing folders; it fails at the open step and leaves nothing behind.
TEST(BmpOutputTest, NameInMissingFolderCannotBeOpened) {
    ScopedTempDir dir;
    std::string name = dir.file("missing/out.bmp");
    std::string output;
    EXPECT_EQ(write_captured(name, pattern(58), &output), -1);
    EXPECT_EQ(output, "Chyba: soubor nelze otevrit\n");
    EXPECT_FALSE(vidrask_test::file_exists(name));
}

TEST(BmpOutputTest, FolderNameCannotBeOpened) {
    ScopedTempDir dir;
    std::string output;
    EXPECT_EQ(write_captured(dir.path(), pattern(58), &output), -1);
    EXPECT_EQ(output, "Chyba: soubor nelze otevrit\n");
}

// On Linux this device opens normally but refuses every write for lack of space, so the call gets
// past the open step and fails with the other message.
TEST(BmpOutputTest, FullDiskIsAWriteFailure) {
    if (::access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::string output;
    EXPECT_EQ(write_captured("/dev/full", pattern(58), &output), -1);
    EXPECT_EQ(output, "Chyba: nelze zapsat data\n");
}

}  // namespace
