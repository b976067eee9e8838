// Small file systems for the disk tests (see small_disk.h): tmpfs through
// mount(2), ext4 images through mkfs.ext4 and mount -o loop.
#include "support/small_disk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "support/program_run.h"

namespace vidrask_test {

namespace {

/// Runs a tool by its full path; "" when it exited with 0, else what it
/// said on standard error, or how it ended.
std::string run_tool(const std::vector<std::string>& argv) {
    // No PATH search is made, hence the full path. The launch has no time limit, so a tool that
    // hangs holds up the caller.
    RunResult run = run_program(argv, "/");
    if (run.signal == 0 && run.exit_status == 0) {
        return "";
    }
    // A tool that fails silently is described by how it ended, so the result is not empty for a
    // failure and callers can take "" as success.
    std::string said = run.errors.empty() ? how_it_ended(run) : run.errors;
    while (!said.empty() && said.back() == '\n') {
        said.pop_back();
    }
    return argv[0] + ": " + said;
}

}  // namespace

// The result of mkdir is not looked at: an existing folder will do, and one that could not be made
// shows when the mount on it fails.
MountedDisk::MountedDisk(const std::string& path) : path_(path) {
    ::mkdir(path_.c_str(), 0700);
}

TmpfsDisk::TmpfsDisk(const std::string& path, const std::string& options) : MountedDisk(path) {
    // The mode is added behind the caller's options: "size=64k" becomes "size=64k,mode=0700". The
    // options must not be empty, or the list would begin with a comma.
    std::string all = options + ",mode=0700";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, all.c_str()) == 0;
    if (!mounted_) {
        why_ = "cannot mount a tmpfs (" + all + "): " + std::strerror(errno);
    }
}

TmpfsDisk::~TmpfsDisk() {
    if (mounted_ && ::umount(path_.c_str()) != 0) {
        ::umount2(path_.c_str(), MNT_DETACH);  // a file still open in it
    }
}

// Tries the folders of PATH in order, then the two sbin folders, which an ordinary user's PATH
// often lacks although the mount and mkfs tools live there.
std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        // An empty entry, as between two colons, is skipped; it would otherwise become a path
        // directly below the root.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool make_ext4_image(const std::string& image, std::int64_t bytes, int block_size,
                     const std::string& features, std::string* why) {
    std::string mkfs = find_tool("mkfs.ext4");
    if (mkfs.empty()) {
        *why = "no mkfs.ext4 (e2fsprogs)";
        return false;
    }
    // Emptied so that nothing of an earlier image remains. Failing on a missing file is no error,
    // since mkfs.ext4 creates it.
    if (::truncate(image.c_str(), 0) != 0 && ::access(image.c_str(), F_OK) == 0) {
        *why = "cannot empty " + image;
        return false;
    }
    // -F lets mkfs.ext4 work on a plain file instead of a block device, and -m 0 reserves no
    // blocks for root, so that the free space is open to everyone.
    std::vector<std::string> argv{mkfs, "-q", "-F", "-b", std::to_string(block_size), "-m", "0"};
    if (!features.empty()) {
        argv.insert(argv.end(), {"-O", features});
    }
    // The size is given in whole KiB, rounded down: 1048576 bytes become "1024k".
    argv.insert(argv.end(), {image, std::to_string(bytes / 1024) + "k"});
    *why = run_tool(argv);
    return why->empty();
}

LoopMount::LoopMount(const std::string& image, const std::string& path) : MountedDisk(path) {
    std::string mount = find_tool("mount");
    if (mount.empty()) {
        why_ = "no mount (util-linux)";
        return;
    }
    if (::geteuid() != 0) {
        why_ = "a loop mount needs root";
        return;
    }
    // -o loop sets up a loop device that the unmount gives back.
    why_ = run_tool({mount, "-t", "ext4", "-o", "loop", image, path_});
    // The disk counts as mounted exactly when run_tool() had nothing to report; the destructor
    // relies on this to unmount only what was mounted.
    mounted_ = why_.empty();
}

LoopMount::~LoopMount() {
    if (!mounted_) {
        return;
    }
    std::string umount = find_tool("umount");
    // -d also asks for the loop device to be freed. Without the tool, or when it fails as with a
    // file still open, the mount is detached from the tree and goes once its last user does.
    if (umount.empty() || !run_tool({umount, "-d", path_}).empty()) {
        ::umount2(path_.c_str(), MNT_DETACH);
    }
}

// Found out by trying: the file made has no name, so it is gone once closed and the folder stays
// as it was.
bool has_unnamed_files(const std::string& folder) {
#ifdef O_TMPFILE
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
#endif
    return false;
}

std::int64_t free_bytes(const std::string& folder) {
    ::sync();
    // Taken after the sync, so that delayed writes have their blocks assigned before they are
    // counted. f_bavail counts blocks of f_frsize bytes open to ordinary users: 100 blocks of 4096
    // give 409600.
    struct statvfs info;
    if (::statvfs(folder.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace vidrask_test
