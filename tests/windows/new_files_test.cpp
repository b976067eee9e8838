// New output files on Windows (folder_io.h, driver/output_file.h), under
// Wine: a new file is written under a hidden name of its own, deleted when
// closed, and linked to its name when it is kept, so that one closed before
// (a failed write, the process killed) leaves nothing, under its name or any
// other; a name that exists, or is made meanwhile, is rewritten in place.
// The marked way, for drives without hard links: the file is made under its
// own name, marked for deletion until it is kept. A new file that is not
// kept is undone without touching a file that another program made under
// its name. The kill and the full drive themselves are
// tests/windows/killed_runs.sh's and full_drive.sh's, also on a drive
// without hard links (exfat_drive.sh).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "driver/output_file.h"
#include "platform/file_io.h"
#include "platform/folder_io.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;

/// A frame's file: any bytes do, the writer does not look at them.
const Bytes kImage = [] {
    Bytes image(70000);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    return image;
}();
const Bytes kKeep = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
const Bytes kVideo = {'v', 'i', 'd', 'e', 'o'};

std::int32_t image_length() {
    return static_cast<std::int32_t>(kImage.size());
}

bool write_image(int fd) {
    return vidrask::write_all(fd, kImage.data(), image_length()) == image_length();
}

std::vector<std::string> names(std::initializer_list<const char*> list) {
    return std::vector<std::string>(list.begin(), list.end());
}

// ---------------------------------------------------------------------------
// The hidden file itself: create_new_in and keep_new_file

TEST(NewFilesWin32, ANewFileClosedBeforeItIsKeptLeavesNothing) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    // Meanwhile it is in the folder, but not under its name.
    std::vector<std::string> during = vidrask_test::list_dir(dir.path());
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(during[0], "out.bmp");
    EXPECT_EQ(during[0][0], '.');
    vidrask::close_file(fd);
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({}));
}

TEST(NewFilesWin32, ANewFileKeptHasItsNameAndNoHiddenOneIsLeft) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    EXPECT_EQ(vidrask::keep_new_file(fd, vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden),
              vidrask::kLinked);
    vidrask::close_file(fd);
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({"out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(name), kImage);
    DWORD attributes = GetFileAttributesA(name.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY), 0u);
}

TEST(NewFilesWin32, ANameMadeMeanwhileIsNotReplaced) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    vidrask_test::write_file(name, kKeep);
    EXPECT_EQ(vidrask::keep_new_file(fd, vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden),
              vidrask::kNameTaken);
    vidrask::close_file(fd);
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({"out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(name), kKeep);
}


TEST(NewFilesWin32, ANameThatExistsIsNotMadeNew) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    vidrask_test::write_file(name, kKeep);
    EXPECT_EQ(vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden), -1);
    EXPECT_EQ(vidrask_test::read_file(name), kKeep);
}

// A file made for a name that is then discarded (an interruption, a frame
// before it that failed) takes nothing with it but itself.
TEST(NewFilesWin32, ADiscardedNewFileLeavesAFileMadeUnderItsNameMeanwhile) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewHidden);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    vidrask_test::write_file(name, kKeep);  // another program's
    vidrask::discard_new_file(fd, vidrask::kWholeNames, name.c_str());
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({"out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(name), kKeep);
}

// ---------------------------------------------------------------------------
// The marked way: under its own name, deleted when closed until it is kept

/// Creates `name` as another program would, only when it does not exist:
/// true when it made it.
bool another_program_creates(const std::string& name) {
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(handle);
    return true;
}

TEST(NewFilesWin32, AMarkedFileClosedBeforeItIsKeptLeavesNothing) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewMarked);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({"out.bmp"}));  // no other name
    vidrask::close_file(fd);
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({}));
}

TEST(NewFilesWin32, AMarkedFileKeptStaysWhole) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewMarked);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    EXPECT_EQ(vidrask::keep_new_file(fd, vidrask::kWholeNames, name.c_str(), vidrask::kNewMarked),
              vidrask::kLinked);
    vidrask::close_file(fd);
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({"out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(name), kImage);
}

// The marked file holds its name from the start: no other program can
// make it meanwhile, and the file is not made over a name that exists.
TEST(NewFilesWin32, AMarkedFileNeverReplacesAName) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewMarked);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(another_program_creates(name));
    EXPECT_TRUE(write_image(fd));
    EXPECT_EQ(vidrask::keep_new_file(fd, vidrask::kWholeNames, name.c_str(), vidrask::kNewMarked),
              vidrask::kLinked);
    vidrask::close_file(fd);
    EXPECT_EQ(vidrask_test::read_file(name), kImage);

    std::string other = dir.file("other.bmp");
    vidrask_test::write_file(other, kKeep);
    EXPECT_EQ(vidrask::create_new_in(vidrask::kWholeNames, other.c_str(), vidrask::kNewMarked),
              -1);
    EXPECT_EQ(vidrask_test::read_file(other), kKeep);
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({"other.bmp", "out.bmp"}));
}

TEST(NewFilesWin32, ADiscardedMarkedFileLeavesNothing) {
    ScopedTempDir dir;
    std::string name = dir.file("out.bmp");
    int fd = vidrask::create_new_in(vidrask::kWholeNames, name.c_str(), vidrask::kNewMarked);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(write_image(fd));
    vidrask::discard_new_file(fd, vidrask::kWholeNames, name.c_str());
    EXPECT_EQ(vidrask_test::list_dir(dir.path()), names({}));
    EXPECT_TRUE(another_program_creates(name));  // the name is free again
}

// ---------------------------------------------------------------------------
// A frame's file: the serial steps and a file made ahead

/// A folder with the input in.avi, open for a run whose frames go there.
class RunFolder {
public:
    RunFolder() {
        vidrask_test::write_file(dir_.file("in.avi"), kVideo);
        input_ = vidrask::open_for_reading(dir_.file("in.avi").c_str());
        name_ = dir_.file("out.bmp");
        folder_ = vidrask::open_output_folder(name_.c_str());
        folder_.unnamed_files = false;  // as a run on Windows finds at its first file
    }
    ~RunFolder() {
        vidrask::close_output_folder(folder_);
        vidrask::close_file(input_);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    vidrask::OutputFolder* folder() { return &folder_; }
    int input() const { return input_; }
    const char* name() const { return name_.c_str(); }
    std::string file(const char* last_part) const { return dir_.file(last_part); }
    std::vector<std::string> entries() const { return vidrask_test::list_dir(dir_.path()); }

private:
    ScopedTempDir dir_;
    int input_ = -1;
    std::string name_;
    vidrask::OutputFolder folder_{};
};

TEST(NewFilesWin32, TheSerialStepsKeepANewFileWhole) {
    RunFolder run;
    EXPECT_EQ(vidrask::store_frame_file(run.folder(), run.input(), run.name(), kImage.data(),
                                        image_length()),
              vidrask::kFileStored);
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kImage);
}

TEST(NewFilesWin32, AnExistingNameIsRewrittenInPlaceAndKeepsItsName) {
    RunFolder run;
    vidrask_test::write_file(run.name(), kKeep);
    // A second name of the same file sees the new bytes only if the file
    // was rewritten where it is, not replaced by a new one.
    ASSERT_TRUE(CreateHardLinkA(run.file("other.bmp").c_str(), run.name(), nullptr));
    EXPECT_EQ(vidrask::store_frame_file(run.folder(), run.input(), run.name(), kImage.data(),
                                        image_length()),
              vidrask::kFileStored);
    EXPECT_EQ(run.entries(), names({"in.avi", "other.bmp", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kImage);
    EXPECT_EQ(vidrask_test::read_file(run.file("other.bmp")), kImage);
}

// A file made ahead is kept in its frame's turn, not when it is whole:
// until then a kill leaves nothing of it, so that the files kept are
// always those of the first frames.
TEST(NewFilesWin32, AFileMadeAheadIsKeptInItsTurn) {
    RunFolder run;
    vidrask::AheadFile file = vidrask::open_ahead(run.folder(), run.name(), true);
    ASSERT_EQ(file.kind, vidrask::kAheadNew);
    vidrask::write_ahead(run.folder()->fd, &file, kImage.data(), image_length());
    EXPECT_EQ(file.written, vidrask::kFileStored);
    ASSERT_GE(file.fd, 0);
    EXPECT_EQ(vidrask::finish_ahead(run.folder(), &file, run.name()), vidrask::kAheadNamed);
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kImage);
}

// A name made by someone else while the file was written ahead: the frame
// goes to it in its turn, rewritten in place, and the file made ahead is
// gone; discarding the slot then leaves the name alone.
TEST(NewFilesWin32, ANameMadeMeanwhileGetsTheFrameInItsTurn) {
    RunFolder run;
    vidrask::AheadFile file = vidrask::open_ahead(run.folder(), run.name(), true);
    ASSERT_EQ(file.kind, vidrask::kAheadNew);
    vidrask::write_ahead(run.folder()->fd, &file, kImage.data(), image_length());
    vidrask_test::write_file(run.name(), kKeep);
    EXPECT_EQ(vidrask::finish_ahead(run.folder(), &file, run.name()), vidrask::kAheadToTurn);
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kKeep);
    vidrask::discard_ahead(*run.folder(), &file, run.name());
    EXPECT_EQ(vidrask_test::read_file(run.name()), kKeep);
    EXPECT_EQ(vidrask::store_frame_file(run.folder(), run.input(), run.name(), kImage.data(),
                                        image_length()),
              vidrask::kFileStored);
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kImage);
}

// Discarded before its turn (an interruption, a frame before it that
// failed), after another program made its name: that file stays.
TEST(NewFilesWin32, AFileMadeAheadAndDiscardedLeavesAFileMadeUnderItsNameMeanwhile) {
    RunFolder run;
    vidrask::AheadFile file = vidrask::open_ahead(run.folder(), run.name(), true);
    ASSERT_EQ(file.kind, vidrask::kAheadNew);
    vidrask::write_ahead(run.folder()->fd, &file, kImage.data(), image_length());
    vidrask_test::write_file(run.name(), kKeep);
    vidrask::discard_ahead(*run.folder(), &file, run.name());
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kKeep);
}

// The folder switched to the marked way meanwhile (a link refused): each
// file made ahead is kept the way it was made.
TEST(NewFilesWin32, FilesMadeAheadAreKeptTheWayTheyWereMade) {
    RunFolder run;
    vidrask::AheadFile hidden = vidrask::open_ahead(run.folder(), run.name(), true);
    run.folder()->new_file_way = vidrask::kNewMarked;
    std::string second = run.file("out001.bmp");
    vidrask::AheadFile marked = vidrask::open_ahead(run.folder(), second.c_str(), true);
    ASSERT_EQ(hidden.kind, vidrask::kAheadNew);
    ASSERT_EQ(marked.kind, vidrask::kAheadNew);
    EXPECT_EQ(hidden.way, vidrask::kNewHidden);
    EXPECT_EQ(marked.way, vidrask::kNewMarked);
    vidrask::write_ahead(run.folder()->fd, &hidden, kImage.data(), image_length());
    vidrask::write_ahead(run.folder()->fd, &marked, kImage.data(), image_length());
    EXPECT_EQ(vidrask::finish_ahead(run.folder(), &hidden, run.name()), vidrask::kAheadNamed);
    EXPECT_EQ(vidrask::finish_ahead(run.folder(), &marked, second.c_str()),
              vidrask::kAheadNamed);
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp", "out001.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kImage);
    EXPECT_EQ(vidrask_test::read_file(second), kImage);
}

TEST(NewFilesWin32, AMarkedFileMadeAheadIsKeptInItsTurnOrGoneWhenDiscarded) {
    RunFolder run;
    run.folder()->new_file_way = vidrask::kNewMarked;
    vidrask::AheadFile kept = vidrask::open_ahead(run.folder(), run.name(), true);
    std::string second = run.file("out001.bmp");
    vidrask::AheadFile dropped = vidrask::open_ahead(run.folder(), second.c_str(), true);
    ASSERT_EQ(kept.kind, vidrask::kAheadNew);
    ASSERT_EQ(dropped.kind, vidrask::kAheadNew);
    vidrask::write_ahead(run.folder()->fd, &kept, kImage.data(), image_length());
    vidrask::write_ahead(run.folder()->fd, &dropped, kImage.data(), image_length());
    EXPECT_EQ(vidrask::finish_ahead(run.folder(), &kept, run.name()), vidrask::kAheadNamed);
    vidrask::discard_ahead(*run.folder(), &dropped, second.c_str());
    EXPECT_EQ(run.entries(), names({"in.avi", "out.bmp"}));
    EXPECT_EQ(vidrask_test::read_file(run.name()), kImage);
}

TEST(NewFilesWin32, AWholeFileMadeAheadAndDiscardedIsGone) {
    RunFolder run;
    vidrask::AheadFile file = vidrask::open_ahead(run.folder(), run.name(), true);
    ASSERT_EQ(file.kind, vidrask::kAheadNew);
    vidrask::write_ahead(run.folder()->fd, &file, kImage.data(), image_length());
    vidrask::discard_ahead(*run.folder(), &file, run.name());
    EXPECT_EQ(run.entries(), names({"in.avi"}));
}

// A write that fails (a full drive) ends the file as this one, ended after
// half its bytes: the run then discards it.
TEST(NewFilesWin32, AFileMadeAheadWhoseWriteFailedIsGone) {
    RunFolder run;
    vidrask::AheadFile file = vidrask::open_ahead(run.folder(), run.name(), true);
    ASSERT_EQ(file.kind, vidrask::kAheadNew);
    ASSERT_TRUE(vidrask::begin_ahead(run.folder()->fd, &file, image_length()));
    EXPECT_EQ(run.entries().size(), 2u);  // in.avi and the hidden file, not out.bmp
    EXPECT_EQ(vidrask_test::read_file(run.name()), Bytes{});
    std::int32_t half = image_length() / 2;
    EXPECT_EQ(vidrask::write_all(file.fd, kImage.data(), half), half);
    vidrask::end_ahead(&file, false);
    EXPECT_EQ(vidrask::finish_ahead(run.folder(), &file, run.name()), vidrask::kAheadFailed);
    vidrask::discard_ahead(*run.folder(), &file, run.name());
    EXPECT_EQ(run.entries(), names({"in.avi"}));
}

}  // namespace
