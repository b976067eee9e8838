// Small file systems for the tests of a disk that fills up: a tmpfs with a
// chosen size or number of inodes, and an ext4 image file loop-mounted on
// a folder. Both are mounted while the object lives and unmounted by its
// destructor, also when the test fails; an ext4 mount gives its loop
// device back with it. Mounting needs root (or the capability); where it
// is refused, or a tool is missing, the object says why and the test
// skips (a failure in CI, see is_ci_run()). And whether a folder's file
// system has unnamed files, which some tests need.
#pragma once

#include <cstdint>
#include <string>

namespace vidrask_test {

/// A file system mounted on a folder while the object lives: what the
/// two kinds below share.
class MountedDisk {
public:
    virtual ~MountedDisk() = default;
    MountedDisk(const MountedDisk&) = delete;
    MountedDisk& operator=(const MountedDisk&) = delete;
    bool is_mounted() const { return mounted_; }
    /// Why it is not mounted; "" when it is.
    const std::string& why() const { return why_; }
    const std::string& path() const { return path_; }

protected:
    /// Makes the folder `path` if it is missing.
    explicit MountedDisk(const std::string& path);
    std::string path_;
    bool mounted_ = false;
    std::string why_;
};

/// A tmpfs on `path` (made if missing) with the mount options `options`
/// ("size=98304", "size=2m,nr_inodes=12").
class TmpfsDisk : public MountedDisk {
public:
    TmpfsDisk(const std::string& path, const std::string& options);
    ~TmpfsDisk() override;
};

/// The full path of the tool `name` on PATH, /usr/sbin or /sbin; "" when
/// it is not there.
std::string find_tool(const std::string& name);

/// Makes `image` an empty ext4 file system of `bytes` with blocks of
/// `block_size` bytes, no blocks kept for root, and mkfs.ext4's `-O`
/// features `features` ("^dir_index"; "" for its defaults). False when
/// mkfs.ext4 is missing or fails; *why then says why.
bool make_ext4_image(const std::string& image, std::int64_t bytes, int block_size,
                     const std::string& features, std::string* why);

/// The file system in `image` loop-mounted on `path` (made if missing).
class LoopMount : public MountedDisk {
public:
    LoopMount(const std::string& image, const std::string& path);
    ~LoopMount() override;
};

/// True when the folder's file system has unnamed files (O_TMPFILE).
bool has_unnamed_files(const std::string& folder);

/// The bytes that new files may take on the folder's file system
/// (statvfs's f_bavail), once everything written so far is on the disk;
/// -1 when it cannot be told.
std::int64_t free_bytes(const std::string& folder);

}  // namespace vidrask_test
