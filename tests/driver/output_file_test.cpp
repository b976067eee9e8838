// How a frame's output file is opened and written (driver/output_file.h),
// called directly on a folder of its own: the serial store, and the steps
// of a file made ahead of its frame's turn (open, write, then finish or
// discard). Failures come from the test seam of the file interface (a
// folder without unnamed files, a full disk, a name taken meanwhile); each
// case checks what the call says, whether the run goes on with unnamed
// files, and every entry of the folder afterwards.
//
// The folder's file system must have unnamed files (O_TMPFILE): without
// them the tests skip, and fail in CI.
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/output_file.h"
#include "platform/file_io.h"
#include "support/file_io_seam.h"
#include "support/small_disk.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::ScopedTempDir;
using vidrask_test::Snapshot;

using vidrask::AheadKind;
using vidrask::AheadTurn;
using vidrask::FileOutcome;

/// A frame's file: any bytes do, the writer does not look at them.
const Bytes kImage = [] {
    Bytes image(60);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return image;
}();
/// What stays of it after a write that the seam fails: the first half.
const Bytes kHalf(kImage.begin(), kImage.begin() + kImage.size() / 2);
const Bytes kVideo = {'v', 'i', 'd', 'e', 'o'};
const Bytes kKeep = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};

const char* const kName = "out.bmp";

Bytes link_to(const std::string& target) {
    std::string text = "-> " + target;
    return Bytes(text.begin(), text.end());
}

/// in.avi, the input, and `entries`.
Snapshot with_input(Snapshot entries) {
    entries["in.avi"] = kVideo;
    return entries;
}

/// Makes the entries of a snapshot in `folder`: "name/" a folder, content
/// "-> target" a symbolic link, anything else a file.
void make_entries(const ScopedTempDir& dir, const Snapshot& entries) {
    for (const auto& entry : entries) {
        const std::string& name = entry.first;
        std::string content(entry.second.begin(), entry.second.end());
        if (!name.empty() && name.back() == '/') {
            ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0) << name;
        } else if (content.rfind("-> ", 0) == 0) {
            ASSERT_EQ(::symlink(content.substr(3).c_str(), dir.file(name).c_str()), 0) << name;
        } else {
            vidrask_test::write_file(dir.file(name), entry.second);
        }
    }
}

/// A folder prepared for one case, with the run's view of it open.
class CaseFolder {
public:
    CaseFolder(const Snapshot& before, const char* hard_link, const char* failures,
                   bool unnamed_files) {
        make_entries(dir_, before);
        if (hard_link != nullptr) {
            EXPECT_EQ(::link(dir_.file(kName).c_str(), dir_.file(hard_link).c_str()), 0);
        }
        input_ = vidrask::open_for_reading(dir_.file("in.avi").c_str());
        name_ = dir_.file(kName);
        folder_ = vidrask::open_output_folder(name_.c_str());
        folder_.unnamed_files = unnamed_files;
        EXPECT_TRUE(vidrask_test::seam::set_failures(failures)) << failures;
    }
    ~CaseFolder() {
        vidrask_test::seam::set_failures("");
        vidrask::close_output_folder(folder_);
        vidrask::close_file(input_);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    vidrask::OutputFolder* folder() { return &folder_; }
    int input() const { return input_; }
    /// The frame's name, as a run is given it: the folder's path in front.
    const char* name(const char* last_part = kName) {
        name_ = dir_.file(last_part);
        return name_.c_str();
    }
    Snapshot entries() const { return vidrask_test::snapshot(dir_.path()); }

private:
    ScopedTempDir dir_;
    int input_ = -1;
    std::string name_;
    vidrask::OutputFolder folder_{};
};

/// A table's test, skipped where the temporary folder has no unnamed files.
template <typename Row>
class OutputFileTest : public testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ScopedTempDir probe;
        if (!vidrask_test::has_unnamed_files(probe.path())) {
            ASSERT_FALSE(vidrask_test::is_ci_run()) << "no O_TMPFILE in CI";
            GTEST_SKIP() << "the file system of the temporary folder has no unnamed files";
        }
    }
};

// ---------------------------------------------------------------------------
// store_frame_file

struct StoreCase {
    const char* name;
    Snapshot before;        ///< in the folder besides in.avi
    const char* hard_link;  ///< a second name of out.bmp, or nullptr
    const char* frame;      ///< the last part of the frame's name
    const char* failures;   ///< the seam's rules
    bool unnamed_files;     ///< OutputFolder::unnamed_files before the call
    FileOutcome outcome;
    Snapshot after;         ///< the folder afterwards besides in.avi
    bool unnamed_after;
};

void PrintTo(const StoreCase& row, std::ostream* out) {
    *out << row.name;
}

const StoreCase kStoreCases[] = {
    {"NewName", {}, nullptr, kName, "", true, vidrask::kFileStored, {{kName, kImage}}, true},
    // In place: a second name of the file sees the new bytes too.
    {"ExistingFileRewritten", {{kName, kKeep}}, "other.bmp", kName, "", true,
     vidrask::kFileStored, {{kName, kImage}, {"other.bmp", kImage}}, true},
    // Links are followed: the file is made where the link points.
    {"DanglingLink", {{kName, link_to("target.bmp")}}, nullptr, kName, "", true,
     vidrask::kFileStored, {{kName, link_to("target.bmp")}, {"target.bmp", kImage}}, true},
    {"TheInputItself", {}, nullptr, "in.avi", "", true, vidrask::kFileIsInput, {}, true},
    {"ALinkToTheInput", {{kName, link_to("in.avi")}}, nullptr, kName, "", true,
     vidrask::kFileIsInput, {{kName, link_to("in.avi")}}, true},
    {"AFolderUnderTheName", {{"out.bmp/", {}}}, nullptr, kName, "", true,
     vidrask::kFileCannotOpen, {{"out.bmp/", {}}}, true},
    // A folder without unnamed files: written under the name, and the run's
    // later files are too.
    {"NoUnnamedFiles", {}, nullptr, kName, "create_unnamed_in:EOPNOTSUPP", true,
     vidrask::kFileStored, {{kName, kImage}}, false},
    // An unnamed file that cannot be had for another reason: this one goes
    // under its name, the next ones are tried unnamed again.
    {"NoUnnamedFileThisTime", {}, nullptr, kName, "create_unnamed_in:EMFILE", true,
     vidrask::kFileStored, {{kName, kImage}}, true},
    {"FullDiskWhileWritingUnnamed", {}, nullptr, kName, "write_all:ENOSPC", true,
     vidrask::kFileCannotWrite, {}, true},
    {"FullDiskAtTheLink", {}, nullptr, kName, "link_unnamed:ENOSPC", true,
     vidrask::kFileCannotWrite, {}, true},
    // Someone made the name between the check and the link: the frame goes
    // to the name as it stands then.
    {"NameTakenMeanwhile", {}, nullptr, kName, "link_unnamed:EEXIST", true, vidrask::kFileStored,
     {{kName, kImage}}, true},
    {"LinkRefused", {}, nullptr, kName, "link_unnamed:EPERM", true, vidrask::kFileStored,
     {{kName, kImage}}, false},
    // Without unnamed files, and when rewriting, the part written stays.
    {"FullDiskWhileWritingNamed", {}, nullptr, kName, "write_all:ENOSPC", false,
     vidrask::kFileCannotWrite, {{kName, kHalf}}, false},
    {"FullDiskWhileRewriting", {{kName, kKeep}}, nullptr, kName, "write_all:ENOSPC", true,
     vidrask::kFileCannotWrite, {{kName, kHalf}}, true},
};

class StoreFrameFileTest : public OutputFileTest<StoreCase> {};

TEST_P(StoreFrameFileTest, SaysWhatBecameOfTheFileAndLeavesTheFolderSo) {
    const StoreCase& row = GetParam();
    CaseFolder test(with_input(row.before), row.hard_link, row.failures, row.unnamed_files);
    ASSERT_FALSE(HasFailure());
    FileOutcome outcome = vidrask::store_frame_file(test.folder(), test.input(),
                                                    test.name(row.frame), kImage.data(),
                                                    static_cast<std::int32_t>(kImage.size()));
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(test.folder()->unnamed_files, row.unnamed_after);
    EXPECT_EQ(test.entries(), with_input(row.after));
}

INSTANTIATE_TEST_SUITE_P(OutputFile, StoreFrameFileTest, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A file made ahead: open_ahead, write_ahead, then finish_ahead in the
// frame's turn or discard_ahead

enum class Step { kFinish, kDiscard };

struct AheadCase {
    const char* name;
    Snapshot before;       ///< in the folder besides in.avi
    const char* failures;  ///< the seam's rules
    bool unnamed_files;    ///< OutputFolder::unnamed_files before the steps
    bool may_name;         ///< open_ahead's: no frame before it waits for its turn
    AheadKind kind;        ///< what open_ahead makes; kInTurn: no step follows
    Step step;             ///< after write_ahead
    AheadTurn turn;        ///< what finish_ahead says (Step::kFinish)
    Snapshot after;        ///< the folder after the last step besides in.avi
    bool unnamed_after;
};

void PrintTo(const AheadCase& row, std::ostream* out) {
    *out << row.name;
}

using vidrask::kAheadFailed;
using vidrask::kAheadNamed;
using vidrask::kAheadNew;
using vidrask::kAheadToTurn;
using vidrask::kAheadUnnamed;
using vidrask::kInTurn;

const AheadCase kAheadCases[] = {
    {"Unnamed", {}, "", true, false, kAheadUnnamed, Step::kFinish, kAheadNamed,
     {{kName, kImage}}, true},
    // A name that exists in any form is the serial steps' to handle.
    {"ExistingFile", {{kName, kKeep}}, "", true, true, kInTurn, Step::kFinish, kAheadNamed,
     {{kName, kKeep}}, true},
    {"DanglingLink", {{kName, link_to("target.bmp")}}, "", true, true, kInTurn, Step::kFinish,
     kAheadNamed, {{kName, link_to("target.bmp")}}, true},
    // The writer finds that the folder has no unnamed files: the frame is
    // written in its turn, and the run's later files under their names.
    {"UnnamedNoUnnamedFiles", {}, "create_unnamed_in:EOPNOTSUPP", true, false, kAheadUnnamed,
     Step::kFinish, kAheadToTurn, {}, false},
    {"UnnamedNoUnnamedFileThisTime", {}, "create_unnamed_in:EMFILE", true, false, kAheadUnnamed,
     Step::kFinish, kAheadFailed, {}, true},
    {"UnnamedFullDiskWhileWriting", {}, "write_all:ENOSPC", true, false, kAheadUnnamed,
     Step::kFinish, kAheadFailed, {}, true},
    {"UnnamedFullDiskAtTheLink", {}, "link_unnamed:ENOSPC", true, false, kAheadUnnamed,
     Step::kFinish, kAheadFailed, {}, true},
    {"UnnamedNameTakenMeanwhile", {}, "link_unnamed:EEXIST", true, false, kAheadUnnamed,
     Step::kFinish, kAheadToTurn, {}, true},
    {"UnnamedLinkRefused", {}, "link_unnamed:EPERM", true, false, kAheadUnnamed, Step::kFinish,
     kAheadToTurn, {}, false},
    {"UnnamedDiscarded", {}, "", true, false, kAheadUnnamed, Step::kDiscard, kAheadNamed, {},
     true},
    // Without unnamed files a file is made under its name, in frame order.
    {"Named", {}, "", false, true, kAheadNew, Step::kFinish, kAheadNamed, {{kName, kImage}},
     false},
    {"NamedNotYetInOrder", {}, "", false, false, kInTurn, Step::kFinish, kAheadNamed, {}, false},
    {"NamedNameTakenMeanwhile", {}, "create_new_in:EEXIST", false, true, kInTurn, Step::kFinish,
     kAheadNamed, {}, false},
    {"NamedFullDiskWhileWriting", {}, "write_all:ENOSPC", false, true, kAheadNew, Step::kFinish,
     kAheadFailed, {{kName, kHalf}}, false},
    // A new file that cannot be kept is undone; its frame goes to its turn.
    {"NamedLinkRefused", {}, "keep_new_file:EPERM", false, true, kAheadNew, Step::kFinish,
     kAheadToTurn, {}, false},
    {"NamedDiscarded", {}, "", false, true, kAheadNew, Step::kDiscard, kAheadNamed, {}, false},
    {"NamedFullDiskDiscarded", {}, "write_all:ENOSPC", false, true, kAheadNew, Step::kDiscard,
     kAheadNamed, {}, false},
};

class AheadFileTest : public OutputFileTest<AheadCase> {};

TEST_P(AheadFileTest, SaysWhatBecameOfTheFileAndLeavesTheFolderSo) {
    const AheadCase& row = GetParam();
    CaseFolder test(with_input(row.before), nullptr, row.failures, row.unnamed_files);
    ASSERT_FALSE(HasFailure());
    const char* name = test.name();
    vidrask::AheadFile file = vidrask::open_ahead(test.folder(), name, row.may_name);
    ASSERT_EQ(file.kind, row.kind);
    if (file.kind == kInTurn) {
        EXPECT_EQ(file.fd, -1);
    } else {
        vidrask::write_ahead(test.folder()->fd, &file, kImage.data(),
                             static_cast<std::int32_t>(kImage.size()));
        if (row.step == Step::kFinish) {
            EXPECT_EQ(vidrask::finish_ahead(test.folder(), &file, name), row.turn);
        } else {
            vidrask::discard_ahead(*test.folder(), &file, name);
            EXPECT_EQ(file.kind, kInTurn);
            EXPECT_EQ(file.fd, -1);
        }
    }
    EXPECT_EQ(test.folder()->unnamed_files, row.unnamed_after);
    EXPECT_EQ(test.entries(), with_input(row.after));
    if (file.fd >= 0) {
        vidrask::close_file(file.fd);  // a failed unnamed file, which a run discards later
    }
}

INSTANTIATE_TEST_SUITE_P(OutputFile, AheadFileTest, testing::ValuesIn(kAheadCases),
                         [](const testing::TestParamInfo<AheadCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// A new file whose keep is refused for another reason than its name or room
// (on Windows: a link on a drive without hard links): the folder's later
// new files are made the marked way, and the frame itself is made new once
// more that way, not rewritten in place.

using vidrask::kNewHidden;
using vidrask::kNewMarked;
using vidrask_test::seam::calls;

struct RefusedKeepCase {
    const char* name;
    const char* failures;
    std::int64_t creates;   ///< create_new_in calls for the frame
    std::int64_t rewrites;  ///< open_to_rewrite_in calls for the frame
};

void PrintTo(const RefusedKeepCase& row, std::ostream* out) {
    *out << row.name;
}

const RefusedKeepCase kRefusedKeepCases[] = {
    {"OnceThenKeptTheMarkedWay", "keep_new_file:EPERM_created=0", 2, 0},
    // Refused the marked way too: the frame goes to its name as it stands.
    {"EveryTime", "keep_new_file:EPERM", 2, 1},
};

class RefusedKeepTest : public testing::TestWithParam<RefusedKeepCase> {};

TEST_P(RefusedKeepTest, TheSerialStepsSwitchToTheMarkedWay) {
    const RefusedKeepCase& row = GetParam();
    CaseFolder test(with_input({}), nullptr, row.failures, false);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(test.folder()->new_file_way, kNewHidden);
    vidrask_test::seam::reset_calls();
    EXPECT_EQ(vidrask::store_frame_file(test.folder(), test.input(), test.name(), kImage.data(),
                                        static_cast<std::int32_t>(kImage.size())),
              vidrask::kFileStored);
    EXPECT_EQ(calls("create_new_in"), row.creates);
    EXPECT_EQ(calls("open_to_rewrite_in"), row.rewrites);
    EXPECT_EQ(test.folder()->new_file_way, kNewMarked);
    EXPECT_EQ(test.entries(), with_input({{kName, kImage}}));
}

INSTANTIATE_TEST_SUITE_P(OutputFile, RefusedKeepTest, testing::ValuesIn(kRefusedKeepCases),
                         [](const testing::TestParamInfo<RefusedKeepCase>& info) {
                             return std::string(info.param.name);
                         });

// The folder switches while files made ahead are in flight: each remembers
// the way it was made, and the switch comes from a refusal of the hidden
// way only.
TEST(OutputFile, AFileMadeAheadRemembersItsWayAndItsRefusalSwitchesTheFolder) {
    CaseFolder test(with_input({}), nullptr, "keep_new_file:EPERM_created=0", false);
    ASSERT_FALSE(HasFailure());
    std::string first = test.name("out000.bmp");
    std::string second = test.name("out001.bmp");
    vidrask::AheadFile hidden = vidrask::open_ahead(test.folder(), first.c_str(), true);
    std::int32_t length = static_cast<std::int32_t>(kImage.size());
    ASSERT_EQ(hidden.kind, kAheadNew);
    vidrask::write_ahead(test.folder()->fd, &hidden, kImage.data(), length);
    test.folder()->new_file_way = kNewMarked;  // as another frame's refusal does
    vidrask::AheadFile marked = vidrask::open_ahead(test.folder(), second.c_str(), true);
    ASSERT_EQ(marked.kind, kAheadNew);
    EXPECT_EQ(hidden.way, kNewHidden);
    EXPECT_EQ(marked.way, kNewMarked);
    vidrask::write_ahead(test.folder()->fd, &marked, kImage.data(), length);
    test.folder()->new_file_way = kNewHidden;
    EXPECT_EQ(vidrask::finish_ahead(test.folder(), &hidden, first.c_str()), kAheadToTurn);
    EXPECT_EQ(test.folder()->new_file_way, kNewMarked);
    EXPECT_EQ(hidden.kind, kInTurn);
    EXPECT_EQ(vidrask::finish_ahead(test.folder(), &marked, second.c_str()), kAheadNamed);
    EXPECT_EQ(test.entries(), with_input({{"out001.bmp", kImage}}));
}

// A new file made ahead and then discarded (an interruption, a frame before
// it that failed) takes its name with it only while the name is still the
// file: a file that another program put in its place stays.
TEST(OutputFile, ADiscardedFileMadeAheadLeavesAFilePutInItsPlace) {
    CaseFolder test(with_input({}), nullptr, "", false);
    ASSERT_FALSE(HasFailure());
    std::string name = test.name();
    std::string other = test.name("other.bmp");
    vidrask::AheadFile file = vidrask::open_ahead(test.folder(), name.c_str(), true);
    ASSERT_EQ(file.kind, kAheadNew);
    vidrask::write_ahead(test.folder()->fd, &file, kImage.data(),
                         static_cast<std::int32_t>(kImage.size()));
    vidrask_test::write_file(other, kKeep);
    ASSERT_EQ(std::rename(other.c_str(), name.c_str()), 0);
    vidrask::discard_ahead(*test.folder(), &file, name.c_str());
    EXPECT_EQ(test.entries(), with_input({{kName, kKeep}}));
}

}  // namespace
