// How a frame's output file is opened (see output_file.h).
#include "driver/output_file.h"

#include "bmp/bmp.h"
#include "platform/file_io.h"
#include "platform/folder_io.h"

namespace vidrask {

namespace {

// Files shorter than this are written without reserving their size first:
// the extra call costs 11 to 15 % of a run of tiny frames (the README's
// figures), for a file of a block or two.
constexpr std::int32_t kReserveFrom = 8 * 1024;

/// Reserves the space of a file of `length` bytes about to be written.
void reserve_for(int fd, std::int32_t length) {
    if (length >= kReserveFrom) {
        reserve_space(fd, length);
    }
}

bool written_whole(int fd, const std::uint8_t* image, std::int32_t length) {
    reserve_for(fd, length);
    return write_bmp_to(fd, image, length) == kBmpStored;
}

/// An unnamed file in the folder, or -1; turns unnamed files off for the
/// run when the folder has none.
int create_unnamed(OutputFolder* folder) {
    bool unsupported = false;
    int fd = create_unnamed_in(folder->fd, &unsupported);
    if (unsupported) {
        folder->unnamed_files = false;
    }
    return fd;
}

/// Links a whole unnamed file; closes it either way. A file that cannot be
/// linked for another reason than a full disk turns unnamed files off for
/// the run: the next ones would fail too.
LinkResult link_and_close(OutputFolder* folder, int fd, const char* name) {
    LinkResult linked = link_unnamed(fd, folder->fd, name, &folder->link_by_descriptor);
    close_file(fd);
    if (linked == kLinkFailed) {
        folder->unnamed_files = false;
    }
    return linked;
}

/// After a new file made `way` was not kept as `kept` says: a link refused
/// for another reason than its name or room means a drive without hard
/// links, and the run's later new files are made the marked way. True when
/// the folder switched so.
bool switched_to_marked(OutputFolder* folder, NewFileWay way, LinkResult kept) {
    if (kept != kLinkFailed || way != kNewHidden) {
        return false;
    }
    folder->new_file_way = kNewMarked;
    return true;
}

/// Keeps a file from create_new_in, whole, under the name, or undoes it,
/// and closes it either way; says what keep_new_file did.
LinkResult keep_or_discard(const OutputFolder& folder, int fd, const char* name,
                           NewFileWay way) {
    LinkResult kept = keep_new_file(fd, folder.fd, name, way);
    if (kept == kLinked) {
        close_file(fd);
    } else {
        discard_new_file(fd, folder.fd, name);
    }
    return kept;
}

/// Makes a new file for the name the folder's way, writes the image into
/// it, keeps it when whole, and closes it (on Windows a file not kept
/// vanishes as it is closed). kLinked when stored; kNameTaken when no new
/// file could be made or the name was made meanwhile, kLinkFailed when the
/// file could not be kept for another reason: the frame then goes to the
/// name as it stands now; kLinkNoSpace when the file could not be written
/// or kept for want of room.
LinkResult store_new_once(OutputFolder* folder, const char* name, const std::uint8_t* image,
                          std::int32_t length) {
    NewFileWay way = folder->new_file_way;
    int fd = create_new_in(folder->fd, name, way);
    if (fd < 0) {
        return kNameTaken;
    }
    if (!written_whole(fd, image, length)) {
        close_file(fd);  // on Windows it vanishes; elsewhere the part written stays
        return kLinkNoSpace;
    }
    LinkResult kept = keep_or_discard(*folder, fd, name, way);
    if (switched_to_marked(folder, way, kept)) {
        // The drive has no hard links: this frame is written once more, the
        // marked way, rather than rewritten in place under its name.
        return store_new_once(folder, name, image, length);
    }
    return kept;
}

/// Writes the image under the name: creating it or truncating what is
/// there, links followed.
FileOutcome write_named(const OutputFolder& folder, const char* name, const std::uint8_t* image,
                        std::int32_t length) {
    int fd = open_to_rewrite_in(folder.fd, name);
    if (fd < 0) {
        return kFileCannotOpen;
    }
    bool whole = written_whole(fd, image, length);
    close_file(fd);
    return whole ? kFileStored : kFileCannotWrite;
}

/// What a file made ahead comes to in its turn after its link: named, a
/// failed frame (no room for the name), or the frame written in its turn.
AheadTurn turn_after_link(LinkResult linked) {
    switch (linked) {
        case kLinked:
            return kAheadNamed;
        case kLinkNoSpace:
            return kAheadFailed;
        case kNameTaken:
        case kLinkFailed:
            break;
    }
    return kAheadToTurn;
}

}  // namespace

OutputFolder open_output_folder(const char* first_name) {
    return OutputFolder{open_folder_of(first_name), true, true, kNewHidden};
}

void close_output_folder(const OutputFolder& folder) {
    close_folder(folder.fd);
}

FileOutcome store_frame_file(OutputFolder* folder, int input, const char* name,
                             const std::uint8_t* image, std::int32_t length) {
    // Truncating the input would destroy the video being read.
    bool exists = false;
    if (is_same_file_in(input, folder->fd, name, &exists)) {
        return kFileIsInput;
    }
    // A dangling link does not show as existing here; the link of the
    // unnamed file then finds its name taken.
    if (folder->unnamed_files && !exists) {
        int fd = create_unnamed(folder);
        if (fd >= 0) {
            if (!written_whole(fd, image, length)) {
                close_file(fd);
                return kFileCannotWrite;
            }
            LinkResult linked = link_and_close(folder, fd, name);
            if (linked == kLinked) {
                return kFileStored;
            }
            if (linked == kLinkNoSpace) {
                return kFileCannotWrite;  // unlinked, the file gave its space back
            }
            // The name was taken meanwhile, or the file cannot be linked:
            // the frame goes to the name as it stands now.
        }
    }
    // Without an unnamed file, a name that is not there yet is made new
    // (which fails on any name that exists), so that it is kept only whole
    // where the system can say so (Windows).
    if (!exists) {
        LinkResult kept = store_new_once(folder, name, image, length);
        if (kept == kLinked) {
            return kFileStored;
        }
        if (kept == kLinkNoSpace) {
            return kFileCannotWrite;
        }
        // The name was made meanwhile (Windows): it is rewritten.
    }
    return write_named(*folder, name, image, length);
}

AheadFile open_ahead(OutputFolder* folder, const char* name, bool may_name) {
    NewFileWay way = folder->new_file_way;
    AheadFile in_turn{-1, kInTurn, way, false, kFileCannotWrite};
    if (name_exists_in(folder->fd, name)) {
        return in_turn;
    }
    if (folder->unnamed_files) {
        return AheadFile{-1, kAheadUnnamed, way, false, kFileCannotWrite};
    }
    int fd = may_name ? create_new_in(folder->fd, name, way) : -1;
    return fd >= 0 ? AheadFile{fd, kAheadNew, way, false, kFileCannotWrite} : in_turn;
}

bool begin_ahead(int folder_fd, AheadFile* file, std::int32_t length) {
    if (file->kind == kAheadUnnamed) {
        file->fd = create_unnamed_in(folder_fd, &file->unsupported);
        if (file->fd < 0) {
            file->written = kFileCannotOpen;
            return false;
        }
    }
    reserve_for(file->fd, length);
    return true;
}

void end_ahead(AheadFile* file, bool whole) {
    file->written = whole ? kFileStored : kFileCannotWrite;
}

void write_ahead(int folder_fd, AheadFile* file, const std::uint8_t* image, std::int32_t length) {
    if (begin_ahead(folder_fd, file, length)) {
        end_ahead(file, write_bmp_to(file->fd, image, length) == kBmpStored);
    }
}

AheadTurn finish_ahead(OutputFolder* folder, AheadFile* file, const char* name) {
    if (file->written != kFileStored) {
        if (!file->unsupported) {
            return kAheadFailed;
        }
        folder->unnamed_files = false;
        return kAheadToTurn;
    }
    int fd = file->fd;
    file->fd = -1;
    if (file->kind == kAheadNew) {
        // Kept or undone, the file is closed: nothing of it is the run's to
        // undo any more. A frame not kept goes to its name as it stands in
        // its turn (made meanwhile, or on a drive without hard links free
        // for the marked way).
        file->kind = kInTurn;
        LinkResult kept = keep_or_discard(*folder, fd, name, file->way);
        switched_to_marked(folder, file->way, kept);
        return turn_after_link(kept);
    }
    return turn_after_link(link_and_close(folder, fd, name));
}

void discard_ahead(const OutputFolder& folder, AheadFile* file, const char* name) {
    if (file->fd >= 0 && file->kind == kAheadNew) {
        discard_new_file(file->fd, folder.fd, name);
    } else if (file->fd >= 0) {
        close_file(file->fd);
    }
    file->fd = -1;
    file->kind = kInTurn;
}

}  // namespace vidrask
