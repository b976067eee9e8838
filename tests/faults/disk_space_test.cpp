// Disks that fill up (bytes, inodes, a folder's block, small blocks) and
// a file system without unnamed files. The program is vidrask_seamed, its
// file calls delayed by seeded random times so that the threads of the
// threaded run hand over their work in ever other orders.
//
// - A small disk (a table of tmpfs and ext4 file systems mounted here):
//   each threaded run (VIDRASK_THREADS=2, 3, 4, 8 in turn) leaves exactly
//   the serial loop's (VIDRASK_THREADS=1) folder, bytes of a rewritten
//   existing file included, console text and exit status; and no run
//   leaves a new file that is not its frame whole.
// - No unnamed files (the test seam fails create_unnamed_in as such a file
//   system does, and slows it): names appear in frame order, no later
//   name while an earlier frame has no file, also in a run killed at a
//   random moment.
//
// A tmpfs or a loop mount needs root, an ext4 image mkfs.ext4: without
// them the tests skip with a message that says why, and fail in CI.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/avi_fixture.h"
#include "support/small_disk.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::Child;
using vidrask_test::Environment;
using vidrask_test::how_it_ended;
using vidrask_test::Launch;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::Snapshot;
using vidrask_test::kPage;

// 64 x 48: 9,270-byte files, three pages of a tmpfs, three 4 KiB blocks or
// ten 1 KiB blocks of an ext4 each.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 40;
constexpr int kRate = 25;
constexpr std::int64_t kFileBytes = 9270;
constexpr std::int64_t kFilePages = (kFileBytes + kPage - 1) / kPage;
constexpr int kTimeoutSeconds = 60;
const char* const kNamePattern = "f%03d.bmp";
const char* const kWorkerCounts[] = {"2", "3", "4", "8"};

std::string frame_name(int frame) {
    return vidrask_test::numbered(frame, kNamePattern);
}

/// The frame whose file `name` is, or -1 for any other name.
int frame_of(const std::string& name) {
    int frame = -1;
    char tail = 0;
    if (std::sscanf(name.c_str(), "f%3d.bm%c", &frame, &tail) != 2 || tail != 'p' ||
        frame_name(frame) != name) {
        return -1;
    }
    return frame;
}

const Bytes& frame_file(int frame) {
    return vidrask_test::cached_frame_bmp(kWidth, kHeight, frame);
}

/// The seamed program storing every frame of `input` under `first_name`.
Launch seamed_run(const std::string& folder, const std::string& input,
                  const std::string& first_name, const Environment& environment) {
    Launch launch;
    launch.program = vidrask_test::seamed_binary();
    launch.words = {"-fic", input, "-foc", first_name};
    launch.folder = folder;
    launch.environment = environment;
    launch.errors = vidrask_test::Errors::kWithOutput;
    launch.timeout_seconds = kTimeoutSeconds;
    return launch;
}

std::string last_line(const std::string& text) {
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') {
        --end;
    }
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    return text.substr(start, end - start);
}

std::string describe_entry(const Snapshot& files, const std::string& name) {
    auto found = files.find(name);
    return found == files.end() ? "none" : std::to_string(found->second.size()) + " bytes";
}

/// "" when the two runs left the same; else what differs.
std::string differences(const RunResult& serial, const RunResult& threaded) {
    std::string text;
    if (how_it_ended(threaded) != how_it_ended(serial)) {
        text += " " + how_it_ended(threaded) + " against " + how_it_ended(serial) + ";";
    }
    if (threaded.output != serial.output) {
        text += " \"" + last_line(threaded.output) + "\" against \"" +
                last_line(serial.output) + "\";";
    }
    std::set<std::string> names;
    for (const Snapshot* files : {&serial.files, &threaded.files}) {
        for (const auto& entry : *files) {
            names.insert(entry.first);
        }
    }
    for (const std::string& name : names) {
        auto mine = threaded.files.find(name);
        auto theirs = serial.files.find(name);
        if (mine == threaded.files.end() || theirs == serial.files.end() ||
            mine->second != theirs->second) {
            text += " " + name + ": " + describe_entry(threaded.files, name) + " against " +
                    describe_entry(serial.files, name) + ";";
        }
    }
    return text;
}

/// The rounds of a test that went wrong, counted by kind, the first of
/// each kind told: at the end one failure for each kind, not one a round.
class RoundFailures {
public:
    void count(const std::string& kind, const std::string& what) {
        if (failed_[kind]++ == 0) {
            first_[kind] = what;
        }
    }
    void report(int rounds) const {
        for (const auto& kind : failed_) {
            ADD_FAILURE() << kind.first << " in " << kind.second << " of " << rounds
                          << " rounds; first in " << first_.at(kind.first);
        }
    }

private:
    std::map<std::string, int> failed_;
    std::map<std::string, std::string> first_;
};

/// "" when every entry of `after` was there `before` or is a frame's whole
/// file under the frame's name; else the others.
std::string new_files_not_whole(const Snapshot& before, const Snapshot& after) {
    std::string text;
    for (const auto& entry : after) {
        if (before.count(entry.first) != 0) {
            continue;
        }
        int frame = frame_of(entry.first);
        if (frame < 0 || entry.second != frame_file(frame)) {
            text += " " + entry.first + " (" + std::to_string(entry.second.size()) + " bytes);";
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// Small disks

enum class DiskKind { kTmpfs, kExt4 };

/// One small disk and how it is prepared before each run.
struct DiskRow {
    const char* name;
    DiskKind kind;
    /// tmpfs: its size, 0 for one seeded with the existing names; and its
    /// other mount options.
    std::int64_t tmpfs_bytes;
    const char* tmpfs_options;
    /// ext4: the image's size, block size and features.
    std::int64_t image_bytes;
    int block_size;
    const char* features;
    /// ext4: the names of frames that the output folder's first block
    /// still takes, the rest filled with names of other files; -1 to leave
    /// the folder empty.
    int names_left;
    /// ext4: the bytes the run may take (the rest filled by a file outside
    /// the output folder).
    std::int64_t free;
    /// Output names exist before the run, files of other sizes, at seeded
    /// places around the frame where the disk fills up (a re-run into a
    /// folder of earlier frames).
    bool existing;
    int rounds;
};

void PrintTo(const DiskRow& row, std::ostream* out) {
    *out << row.name;
}

std::string row_name(const testing::TestParamInfo<DiskRow>& info) {
    return info.param.name;
}

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = 1024 * kKiB;

const DiskRow kDiskRows[] = {
    // A full disk where names exist: a frame written in its turn fails
    // while files made ahead still hold space.
    {"FullTmpfsWithExistingNames", DiskKind::kTmpfs, 0, "", 0, 0, "", -1, 0, true, 48},
    // Inodes run out: the unnamed files made ahead hold them.
    {"TmpfsOfTwelveInodes", DiskKind::kTmpfs, 2 * kMiB, ",nr_inodes=12", 0, 0, "", -1, 0, false,
     40},
    // The folder's block (no hashed index: one block after the other)
    // takes three more names; the fourth link needs a new block. With 48
    // KiB free, frame 3's file fills the disk and its link finds no space;
    // with 60 KiB the link finds it only while no file is made ahead.
    {"Ext4FolderBlockFull48KiBFree", DiskKind::kExt4, 0, "", 4 * kMiB, 4096, "^dir_index", 3,
     48 * kKiB, false, 12},
    {"Ext4FolderBlockFull60KiBFree", DiskKind::kExt4, 0, "", 4 * kMiB, 4096, "^dir_index", 3,
     60 * kKiB, false, 20},
    // 1 KiB blocks, as mkfs makes small ext4s: eleven files of ten blocks
    // fit in 110 KiB, but files written side by side may fragment and
    // take more.
    {"Ext4OneKiBBlocksNearlyFull", DiskKind::kExt4, 0, "", 8 * kMiB, 1024, "", -1, 110 * kKiB,
     false, 20},
};

/// What a round puts on the disk before each of its runs.
struct Arrangement {
    std::int64_t tmpfs_bytes = 0;
    std::map<int, Bytes> existing;  ///< frame -> the file under its name
};

std::int64_t pages_of(std::int64_t bytes) {
    return (bytes + kPage - 1) / kPage;
}

/// Names at one to three of the frames 10 to 16, files of 1 to 20,000
/// bytes, and a tmpfs that fills up near one of them, F: its pages hold
/// the frames before F, the existing files from F on and one to three
/// pages more, which the files made ahead may take before F's turn. In
/// three rounds of four, F's file is smaller than a frame's, so that its
/// rewrite needs more than the pages it gives back.
Arrangement arrange(const DiskRow& row, unsigned seed) {
    Arrangement arrangement;
    arrangement.tmpfs_bytes = row.tmpfs_bytes;
    if (!row.existing) {
        return arrangement;
    }
    std::mt19937 draw(seed);
    int count = 1 + static_cast<int>(draw() % 3);
    std::vector<int> frames;
    while (static_cast<int>(frames.size()) < count) {
        int frame = 10 + static_cast<int>(draw() % 7);
        Bytes bytes(1 + draw() % 20000, static_cast<std::uint8_t>('a' + frame % 26));
        if (arrangement.existing.emplace(frame, bytes).second) {
            frames.push_back(frame);
        }
    }
    int fills = frames[draw() % frames.size()];
    if (draw() % 4 != 0) {
        arrangement.existing[fills].resize(1 + draw() % (kFileBytes - 1));
    }
    std::int64_t pages = kFilePages * fills + 1 + static_cast<std::int64_t>(draw() % 3);
    for (const auto& existing : arrangement.existing) {
        if (existing.first >= fills) {
            pages += pages_of(static_cast<std::int64_t>(existing.second.size()));
        }
    }
    arrangement.tmpfs_bytes = pages * kPage;
    return arrangement;
}

/// An ext4 image made once for a row: the folder "out" prepared as the row
/// says and the free space cut down to the row's. Each run mounts a copy.
class Ext4Template {
public:
    Ext4Template(const DiskRow& row, const std::string& image, const std::string& mount_point)
        : image_(image) {
        if (!vidrask_test::make_ext4_image(image, row.image_bytes, row.block_size, row.features,
                                           &why_)) {
            return;
        }
        vidrask_test::LoopMount mount(image, mount_point);
        if (!mount.is_mounted()) {
            why_ = mount.why();
            return;
        }
        std::string out = mount_point + "/out";
        ::mkdir(out.c_str(), 0700);
        if (row.names_left >= 0) {
            fill_folder_block(mount_point, out, row.block_size, row.names_left);
        }
        fill_until_free(mount_point, row.free);
    }
    /// Why the image could not be made (a tool or a privilege missing); ""
    /// when it was.
    const std::string& why() const { return why_; }
    const std::string& image() const { return image_; }

private:
    /// Names of other files as long as a frame's, as many as one folder
    /// block takes, less `names_left`: found by counting in a folder of
    /// its own how many fit before the folder grows a second block.
    void fill_folder_block(const std::string& mount_point, const std::string& out,
                           int block_size, int names_left) {
        std::string probe = mount_point + "/probe";
        ::mkdir(probe.c_str(), 0700);
        int fit = 0;
        for (;; ++fit) {
            vidrask_test::write_file(probe + "/" + filler_name(fit), Bytes());
            struct stat info;
            if (::stat(probe.c_str(), &info) != 0 || info.st_size > block_size) {
                break;
            }
        }
        for (int i = 0; i <= fit; ++i) {
            ::unlink((probe + "/" + filler_name(i)).c_str());
        }
        ::rmdir(probe.c_str());
        for (int i = 0; i < fit - names_left; ++i) {
            vidrask_test::write_file(out + "/" + filler_name(i), Bytes());
        }
    }

    static std::string filler_name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "z%07d", i);  // as long as f000.bmp
        return name;
    }

    /// A file outside the folder, grown or cut at its end until `free`
    /// bytes are left, so that they lie where the file ends.
    void fill_until_free(const std::string& mount_point, std::int64_t free) {
        std::string filler = mount_point + "/filler";
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        std::int64_t size = 0;
        for (int attempt = 0; fd >= 0 && attempt < 8; ++attempt) {
            std::int64_t left = vidrask_test::free_bytes(mount_point);
            if (left == free) {
                ::close(fd);
                return;
            }
            std::int64_t wanted = size + left - free;
            if (wanted < 0) {
                break;
            }
            if (wanted < size && ::ftruncate(fd, wanted) != 0) {
                break;
            }
            Bytes zeros(static_cast<size_t>(wanted > size ? wanted - size : 0), 0);
            if (::pwrite(fd, zeros.data(), zeros.size(), size) !=
                    static_cast<ssize_t>(zeros.size()) ||
                ::fsync(fd) != 0) {
                break;
            }
            size = wanted;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        ADD_FAILURE() << "cannot leave exactly " << free << " bytes free on the image";
    }

    std::string image_;
    std::string why_;
};

/// The disk of one run, mounted in `dir` as "disk" while the object lives,
/// with the round's arrangement in its output folder.
class RunDisk {
public:
    RunDisk(const DiskRow& row, const Arrangement& arrangement, const ScopedTempDir& dir,
            const Ext4Template* ext4) {
        std::string disk = dir.file("disk");
        if (row.kind == DiskKind::kTmpfs) {
            mount_.reset(new vidrask_test::TmpfsDisk(
                disk, "size=" + std::to_string(arrangement.tmpfs_bytes) + row.tmpfs_options));
            out_ = "disk";
        } else {
            std::string image = dir.file("disk.img");
            vidrask_test::write_file(image, vidrask_test::read_file(ext4->image()));
            mount_.reset(new vidrask_test::LoopMount(image, disk));
            out_ = "disk/out";
        }
        if (!mount_->is_mounted()) {
            return;
        }
        for (const auto& existing : arrangement.existing) {
            vidrask_test::write_file(dir.file(out_ + "/" + frame_name(existing.first)),
                                     existing.second);
        }
        before_ = vidrask_test::snapshot(dir.file(out_));
    }
    const std::string& why() const { return mount_->why(); }
    /// The output folder, relative to the run's folder.
    const std::string& out() const { return out_; }
    const Snapshot& before() const { return before_; }

private:
    std::unique_ptr<vidrask_test::MountedDisk> mount_;
    std::string out_;
    Snapshot before_;
};

class DiskSpaceTest : public testing::TestWithParam<DiskRow> {
protected:
    /// One run on a fresh disk: its console text, status and output folder
    /// afterwards; *partial names the new files that are not whole.
    RunResult run_on_disk(const Arrangement& arrangement, const char* threads, unsigned seed,
                          std::string* partial) {
        ScopedTempDir dir;
        RunDisk disk(GetParam(), arrangement, dir, ext4_.get());
        RunResult run;
        if (!disk.why().empty()) {
            ADD_FAILURE() << disk.why();
            return run;
        }
        Environment environment{{"VIDRASK_THREADS", threads},
                                {"VIDRASK_SEAM_DELAY_SEED", std::to_string(seed)}};
        run = vidrask_test::run_program(
            seamed_run(dir.path(), input_, disk.out() + "/" + frame_name(0), environment));
        run.files = vidrask_test::snapshot(dir.file(disk.out()));
        *partial = new_files_not_whole(disk.before(), run.files);
        return run;
    }

    std::unique_ptr<ScopedTempDir> work_;
    std::unique_ptr<Ext4Template> ext4_;
    std::string input_;
};

TEST_P(DiskSpaceTest, EveryThreadedRunLeavesTheSerialLoopsFilesTextAndStatus) {
    const DiskRow& row = GetParam();
    work_.reset(new ScopedTempDir);
    std::string why;
    if (row.kind == DiskKind::kTmpfs) {
        vidrask_test::TmpfsDisk probe(work_->file("probe"), "size=65536");
        why = probe.why();
    } else {
        ext4_.reset(new Ext4Template(row, work_->file("template.img"), work_->file("mount")));
        why = ext4_->why();
    }
    if (!why.empty()) {
        ASSERT_FALSE(vidrask_test::is_ci_run()) << why << " (required in CI)";
        GTEST_SKIP() << why;
    }
    ASSERT_FALSE(HasFailure());
    input_ = work_->file("in.avi");
    vidrask_test::write_avi(input_, kWidth, kHeight, kFrames, kRate);

    RoundFailures failures;
    RunResult serial;
    std::string serial_partial;
    for (int round = 0; round < row.rounds; ++round) {
        unsigned seed = 1 + static_cast<unsigned>(round);
        const char* threads = kWorkerCounts[round % 4];
        std::string where = "round " + std::to_string(round) + " (VIDRASK_THREADS=" + threads +
                            ", VIDRASK_SEAM_DELAY_SEED=" + std::to_string(seed) + "):";
        Arrangement arrangement = arrange(row, seed);
        // The serial loop's result depends only on what the disk holds.
        if (round == 0 || row.existing) {
            serial = run_on_disk(arrangement, "1", 0, &serial_partial);
            ASSERT_FALSE(HasFatalFailure());
        }
        if (!serial_partial.empty()) {
            failures.count("the serial loop left new files that are not whole",
                           where + serial_partial);
        }
        std::string partial;
        RunResult threaded = run_on_disk(arrangement, threads, seed, &partial);
        ASSERT_FALSE(HasFatalFailure());
        if (!partial.empty()) {
            failures.count("the threaded run left new files that are not whole", where + partial);
        }
        std::string difference = differences(serial, threaded);
        if (!difference.empty()) {
            failures.count("the threaded run differs from the serial loop", where + difference);
        }
    }
    failures.report(row.rounds);
}

INSTANTIATE_TEST_SUITE_P(SmallDisks, DiskSpaceTest, testing::ValuesIn(kDiskRows), row_name);

// ---------------------------------------------------------------------------
// No unnamed files

/// How the unnamed files fail, and whether the run is killed.
struct OrderRow {
    const char* name;
    const char* error;  ///< what create_unnamed_in fails with
    bool killed;        ///< SIGKILL at a seeded random moment of the run
    int rounds;
};

void PrintTo(const OrderRow& row, std::ostream* out) {
    *out << row.name;
}

std::string order_row_name(const testing::TestParamInfo<OrderRow>& info) {
    return info.param.name;
}

const OrderRow kOrderRows[] = {
    {"NoUnnamedFiles", "EOPNOTSUPP", false, 40},  // a file system without them
    {"NoTmpfileFlag", "EISDIR", false, 40},       // a kernel that does not know the flag
    {"NoUnnamedFilesKilled", "EOPNOTSUPP", true, 40},
    {"NoTmpfileFlagKilled", "EISDIR", true, 40},
};

/// Names appearing in and leaving a folder, in the order the kernel saw
/// them happen (inotify): unlike polling, no name is missed or seen late,
/// whatever the program's threads do, and a killed program leaves them too.
class NameWatch {
public:
    explicit NameWatch(const std::string& folder) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(),
                                            IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                                IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NameWatch() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    NameWatch(const NameWatch&) = delete;
    NameWatch& operator=(const NameWatch&) = delete;
    bool is_watching() const { return fd_ >= 0; }

    /// The events so far, each a name with '+' (it appeared) or '-' (it
    /// went) in front; "overflow" when the kernel dropped some.
    std::vector<std::string> events() {
        std::vector<std::string> seen;
        alignas(struct inotify_event) char buffer[65536];
        ssize_t got;
        while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) {
                    seen.push_back("overflow");
                } else if (event->len > 0) {
                    bool appeared = (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
                    seen.push_back((appeared ? "+" : "-") + std::string(event->name));
                }
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        return seen;
    }

private:
    int fd_ = -1;
};

/// "" when every frame's name appeared only while every earlier frame had
/// a file; else the first that did not.
std::string out_of_order(const std::vector<std::string>& events) {
    std::set<int> present;
    for (const std::string& event : events) {
        int frame = event.size() > 1 ? frame_of(event.substr(1)) : -1;
        if (frame < 0) {
            return "unexpected event " + event;
        }
        if (event[0] == '-') {
            present.erase(frame);
            continue;
        }
        for (int earlier = 0; earlier < frame; ++earlier) {
            if (present.count(earlier) == 0) {
                return frame_name(frame) + " appeared while " + frame_name(earlier) +
                       " had no file";
            }
        }
        present.insert(frame);
    }
    return "";
}

/// "" when the folder holds the files of frames 0 to m-1 for some m, each
/// the start of its frame's file (a file being written under its name
/// when the run was killed is partial: without unnamed files a new file
/// has its name from the start); else what is wrong.
std::string not_a_prefix_of_frames(const Snapshot& files) {
    Snapshot rest = files;
    int m = 0;
    for (; rest.count(frame_name(m)) != 0; ++m) {
        const Bytes& bytes = rest[frame_name(m)];
        const Bytes& whole = frame_file(m);
        if (bytes.size() > whole.size() || !std::equal(bytes.begin(), bytes.end(), whole.begin())) {
            return frame_name(m) + " is not the start of its frame's file";
        }
        rest.erase(frame_name(m));
    }
    return rest.empty() ? "" : rest.begin()->first + " stands behind a gap at " + frame_name(m);
}

class NameOrderTest : public testing::TestWithParam<OrderRow> {};

TEST_P(NameOrderTest, NamesAppearInFrameOrder) {
    const OrderRow& row = GetParam();
    ScopedTempDir work;
    std::string input = work.file("in.avi");
    vidrask_test::write_avi(input, kWidth, kHeight, kFrames, kRate);
    // Each failing call takes long, so that frames are given out for
    // unnamed files before the run learns that there are none; each write
    // stores half its bytes, waits, then the rest, so that a kill finds
    // files half written.
    auto environment = [&](const char* threads, unsigned seed) {
        return Environment{{"VIDRASK_THREADS", threads},
                           {"VIDRASK_SEAM_FAIL", std::string("create_unnamed_in:") + row.error},
                           {"VIDRASK_SEAM_SLOW", "create_unnamed_in:3000;write_all:500"},
                           {"VIDRASK_SEAM_DELAY_SEED", std::to_string(seed)}};
    };
    RoundFailures failures;
    RunResult serial;
    std::chrono::microseconds serial_time{0};
    {
        ScopedTempDir dir;
        ::mkdir(dir.file("out").c_str(), 0700);
        auto start = std::chrono::steady_clock::now();
        serial = vidrask_test::run_program(
            seamed_run(dir.path(), input, "out/" + frame_name(0), environment("1", 0)));
        serial_time = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        serial.files = vidrask_test::snapshot(dir.file("out"));
        ASSERT_EQ(how_it_ended(serial), "exited with 0") << serial.output;
        ASSERT_EQ(serial.files.size(), static_cast<size_t>(kFrames));
    }
    int killed = 0;
    for (int round = 0; round < row.rounds; ++round) {
        unsigned seed = 1 + static_cast<unsigned>(round);
        const char* threads = kWorkerCounts[round % 4];
        std::string where = "round " + std::to_string(round) + " (VIDRASK_THREADS=" + threads +
                            ", VIDRASK_SEAM_DELAY_SEED=" + std::to_string(seed) + "): ";
        ScopedTempDir dir;
        ::mkdir(dir.file("out").c_str(), 0700);
        NameWatch watch(dir.file("out"));
        ASSERT_TRUE(watch.is_watching()) << "inotify: " << std::strerror(errno);
        Launch launch =
            seamed_run(dir.path(), input, "out/" + frame_name(0), environment(threads, seed));
        Child child = vidrask_test::start_program(launch);
        if (row.killed) {
            std::mt19937 draw(seed);
            ASSERT_TRUE(vidrask_test::wait_for_output(child, "Parametry:", 2));
            // Somewhere in the first quarter of the time a serial run
            // takes: the threaded one is done in about half of it.
            std::this_thread::sleep_for(std::chrono::microseconds(
                draw() % static_cast<unsigned>(serial_time.count() / 4 + 1)));
            ::kill(child.pid, SIGKILL);
        }
        RunResult run = vidrask_test::finish_program(&child);
        run.files = vidrask_test::snapshot(dir.file("out"));
        std::string order = out_of_order(watch.events());
        if (!order.empty()) {
            failures.count("names appeared out of frame order", where + order);
        }
        if (run.signal == SIGKILL) {
            ++killed;
            std::string left = not_a_prefix_of_frames(run.files);
            if (!left.empty()) {
                failures.count("a killed run left other than the first frames' files",
                               where + left);
            }
        } else {
            std::string difference = differences(serial, run);
            if (!difference.empty()) {
                failures.count("the threaded run differs from the serial loop", where + difference);
            }
        }
    }
    failures.report(row.rounds);
    if (row.killed) {
        EXPECT_GE(killed, row.rounds / 2) << "most kills came after the end of the run";
    }
}

INSTANTIATE_TEST_SUITE_P(NoUnnamedFiles, NameOrderTest, testing::ValuesIn(kOrderRows),
                         order_row_name);

}  // namespace
