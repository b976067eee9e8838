// The one place that decides how a frame's output file is opened: a new
// name, a name that exists (a file or a link, rewritten in place, as any
// program writing to that name would), the input itself (refused). The
// serial loop, the frames the threaded run writes in their turn and the
// frames it writes ahead all go through here.
//
// New files are written unnamed where the system allows it (Linux's
// O_TMPFILE) and get their name only once they are whole, so that no
// crash, kill or full disk leaves a partial new file under a frame's name.
// Elsewhere they are made new (create_new_in) and kept once whole
// (keep_new_file): on Windows such a file is written under a hidden name,
// deleted when closed, and linked to its name then, so that the same holds
// there; on a drive without hard links, where that link is refused, under
// its own name marked for deletion until it is kept; on a Linux file
// system without unnamed files the part written stays under the name.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "platform/folder_io.h"

namespace vidrask {

/// The folder of a run's output files.
struct OutputFolder {
    int fd;              ///< from open_folder_of (kWholeNames: names used whole)
    bool unnamed_files;  ///< new files are written unnamed and then linked
    bool link_by_descriptor;  ///< the faster way of linking them works
    /// How new files are made when they are not unnamed: kNewHidden until a
    /// link of one is refused for another reason than its name or room (a
    /// Windows drive without hard links), kNewMarked from then on.
    NewFileWay new_file_way;
};

/// What became of one frame's file.
enum FileOutcome : std::int32_t {
    kFileStored = 0,      ///< written whole under its name
    kFileCannotOpen = 1,  ///< "Chyba: soubor nelze otevrit"
    kFileCannotWrite = 2, ///< "Chyba: nelze zapsat data"
    kFileIsInput = 3,     ///< "Chyba: vystupni soubor je totozny se vstupnim"
};

/// How a file made ahead of its frame's turn was made.
enum AheadKind : std::int32_t {
    kAheadUnnamed = 0,  ///< unnamed: named by finish_ahead when its turn comes
    kAheadNew = 1,      ///< created new under its name: kept by finish_ahead in its turn
    kInTurn = 2,        ///< nothing made: the frame is written in its turn
};

/// A file made ahead of its frame's turn.
struct AheadFile {
    int fd;  ///< -1 when there is none (kInTurn, not yet made, or closed)
    AheadKind kind;
    NewFileWay way;       ///< how a kAheadNew file was made: the folder's way may change meanwhile
    bool unsupported;     ///< the writer found that the folder has no unnamed files
    FileOutcome written;  ///< what write_ahead gave; kFileCannotWrite before it ran
};

/// What became of a file made ahead, in its frame's turn.
enum AheadTurn : std::int32_t {
    kAheadNamed = 0,   ///< whole under its name
    kAheadFailed = 1,  ///< its write failed, no unnamed file could be had, or its name found
                       ///< no room: the frame's write failed, as if written in its turn
    kAheadToTurn = 2,  ///< the frame is yet to be written in its turn: the folder has no
                       ///< unnamed files, or its name was taken meanwhile, or the file could
                       ///< not be linked for another reason
};

/// Opens the folder of `first_name`, which every name of the run shares.
OutputFolder open_output_folder(const char* first_name);
void close_output_folder(const OutputFolder& folder);

/// The serial steps for one frame's file: the input check, then a new file
/// (unnamed and linked when whole, where possible, else made new and kept
/// when whole) or the existing name rewritten in place. A new file whose
/// link is refused as the folder's way (kNewHidden) is made once more the
/// marked way, and so are the run's later new files.
/// Where new files are written unnamed, hidden or marked (Windows), a
/// failed write leaves no new file behind (also when the whole file finds
/// no room for its name); elsewhere the new file keeps what was written,
/// and so does a rewritten file, as with any program.
FileOutcome store_frame_file(OutputFolder* folder, int input, const char* name,
                             const std::uint8_t* image, std::int32_t length);

/// For a frame to be written ahead of its turn: a new file for `name`, or
/// kInTurn when the name exists in any form or cannot be made new; such a
/// frame's file is then made by store_frame_file in its turn. A named file
/// is created here, in frame order, and only when `may_name` (no frame
/// written in its turn is still to come before it); an unnamed one is left
/// to write_ahead, since it needs no order.
AheadFile open_ahead(OutputFolder* folder, const char* name, bool may_name);

/// Writes the image into a file made ahead in the folder `folder_fd`,
/// making it first when it is unnamed; the file stays open for
/// finish_ahead. Touches nothing but `file`; sets its
/// `written` to kFileStored, kFileCannotOpen (no unnamed file could be
/// made) or kFileCannotWrite.
void write_ahead(int folder_fd, AheadFile* file, const std::uint8_t* image, std::int32_t length);

/// write_ahead in two halves, for a file written in pieces: begin_ahead
/// makes an unnamed file and reserves `length` bytes for it (false, with
/// `written` kFileCannotOpen, when no unnamed file could be made); once the
/// bytes are written to `file->fd`, end_ahead sets `written` from
/// `whole`. Touch nothing but `file`.
bool begin_ahead(int folder_fd, AheadFile* file, std::int32_t length);
void end_ahead(AheadFile* file, bool whole);

/// In the frame's turn, after write_ahead: gives a whole unnamed file its
/// name, or keeps a whole new one (keep_new_file) the way it was made, and
/// closes it (a new file not kept is undone); says what became of the
/// file. Files are kept in frame order this way, so that on Windows too a
/// kill leaves whole files of the first frames only. A new file whose link
/// is refused makes the folder's later new files the marked way; its frame
/// goes to its turn. A file that is not whole stays open for discard_ahead.
AheadTurn finish_ahead(OutputFolder* folder, AheadFile* file, const char* name);

/// Undoes a file made ahead that the run will not keep: an unnamed one is
/// closed and leaves nothing; a new one is undone by discard_new_file, so
/// that a file another program made under its name stays.
void discard_ahead(const OutputFolder& folder, AheadFile* file, const char* name);

}  // namespace vidrask
