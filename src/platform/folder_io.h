// Output files made relative to their folder: the folder is opened once per
// run, and every file of the run is created, linked and removed relative to
// that descriptor, so that a file made ahead is removed where it was made,
// even if the folder is renamed meanwhile.
//
// A name is passed whole, as the user gave it (its folder part included);
// the POSIX side uses the part behind the last '/' relative to the folder
// descriptor, or the whole name when the folder is kWholeNames. Windows has
// no folder descriptors: its side always uses the whole name, and has no
// unnamed files; its new files are deleted when closed until they are kept
// instead (create_new_in). No function here prints anything.
#pragma once

namespace vidrask {

/// The folder value that makes every call below use the whole name.
inline constexpr int kWholeNames = -100;

/// Opens the folder that holds `name` (the current folder for a name
/// without '/'). Returns its descriptor, or kWholeNames when it cannot be
/// opened (then each name is used whole and fails as it would alone).
int open_folder_of(const char* name);

/// Closes a folder from open_folder_of; kWholeNames is left alone.
void close_folder(int folder);

/// True when `name` exists in the folder in any form: a file, a folder, a
/// link, a dangling link. Links are not followed. Always false on Windows,
/// where create_new_in alone decides.
bool name_exists_in(int folder, const char* name);

/// Creates an unnamed file for writing in the folder, which link_unnamed
/// gives its name once it is whole; closing it unlinked leaves nothing.
/// Returns the descriptor, or -1; `*unsupported` is set when the folder's
/// file system (or the system) has no unnamed files at all.
int create_unnamed_in(int folder, bool* unsupported);

/// What link_unnamed did.
enum LinkResult : int {
    kLinked = 0,     ///< the file now has the name
    kNameTaken = 1,  ///< the name exists (made by someone else meanwhile)
    kLinkFailed = 2, ///< the file could not be linked at all
    kLinkNoSpace = 3, ///< the folder has no room for one more name (a full disk or quota)
};

/// Gives the unnamed file `fd` the name `name` in the folder. Never
/// replaces an existing name. `*by_descriptor` (true at first) says to try
/// the faster link by descriptor, which needs a privilege; it is cleared
/// when that is refused, and the link goes through /proc/self/fd.
LinkResult link_unnamed(int fd, int folder, const char* name, bool* by_descriptor);

/// How create_new_in makes a new file on Windows, and keep_new_file keeps
/// it; the POSIX side has one way only and takes no notice of it.
enum NewFileWay : int {
    /// Under a hidden name of its own, deleted when closed, and linked to
    /// its name when kept.
    kNewHidden = 0,
    /// Under its own name, marked for deletion by the call after the one
    /// that makes it, until it is kept: for drives without hard links
    /// (exFAT). A kill between the two calls leaves the file empty.
    kNewMarked = 1,
};

/// Creates a new file for writing, permission bits 0600; fails when the
/// name exists in any form (file, link, dangling link). Returns the
/// descriptor, or -1. On Windows the file is deleted when closed, made
/// `way`: closed before keep_new_file, for whatever reason (a failed write,
/// the process killed), it leaves nothing, under its name or any other.
/// A file of the marked way that cannot be marked is removed at once, and
/// the call fails.
int create_new_in(int folder, const char* name, NewFileWay way);

/// Keeps a file from create_new_in once it is whole, under `name` (the
/// name it was made for), the `way` it was made: on Windows a hidden file
/// gets the name now, by a link that never replaces a name made meanwhile
/// (kNameTaken), and a marked one is unmarked; elsewhere it has its name
/// already (kLinked). A file not kept is undone by discard_new_file.
LinkResult keep_new_file(int fd, int folder, const char* name, NewFileWay way);

/// Undoes a file from create_new_in that is not kept, and closes it: on
/// Windows closing alone does it (the file vanishes, and another file made
/// under its name meanwhile stays); elsewhere the file has its name, which
/// is removed as well, when it is still this file.
void discard_new_file(int fd, int folder, const char* name);

/// Opens a file for writing, creating it with permission bits 0600 or
/// truncating it; links are followed. Returns the descriptor, or -1.
int open_to_rewrite_in(int folder, const char* name);

/// Removes the name from the folder; the result is not reported.
void remove_in(int folder, const char* name);

/// True when `name` in the folder (links followed) is the open file `fd`.
/// A name that cannot be stat'ed is not it. `*exists` tells whether it could
/// be (a dangling link cannot).
bool is_same_file_in(int fd, int folder, const char* name, bool* exists);

}  // namespace vidrask
