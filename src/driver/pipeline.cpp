// The threaded run of all frames: workers read and write frames side by
// side, and the run ends with the files, console text and result of the
// serial loop.
//
// Frames live in a ring of slots. Each slot has one state and one owner:
//   kFree     the run's thread: it finds the frame and decides its file
//   kQueued   nobody: it waits in the queue, the workers' only source
//   kWorking  the one worker that took it: it reads the frame, makes its
//             unnamed file (or opens the one made for it) and writes it
//   kDone     the run's thread: it names the file and prints, in frame order
// One exception: a frame of a stream that goes into pipes is queued while
// the run's thread still takes it; until it has, the run's thread keeps the
// parts that Slot names, and its worker hands the slot back only after.
// The state changes only under the lock, and only the run's thread frees a
// slot, after its frame is printed. A frame whose name exists never enters
// the queue: the run's thread writes it in its turn through the serial
// loop's steps, once every frame before it is printed.
//
// Names appear in frame order: a new file is written unnamed and linked in
// its turn (where the system has no unnamed files, no later file is created
// while a frame before it may still be written in its turn, and each is
// kept in its turn: on Windows a file not yet kept vanishes when it is
// closed, also when the process is killed). A frame whose
// file fails, however it was written (in its turn, ahead, an unnamed file
// that cannot be made, a name that finds no room), takes back every file
// made ahead, and the frames from it are redone with the serial steps; only
// they print the failure. An interruption takes them back and stops.
//
// From a file, each worker copies its frame from the input into its file
// piece by piece, through a buffer of its own; every slot holds the run's
// own image, which only the run's thread uses, for the frames it writes in
// their turn. From a stream (a pipe), the run's thread takes each frame in
// file order. On Linux it moves the frame's bytes into the slot's own
// pipes, which holds the stream only for the move; the slot is queued
// before the move, and its worker copies the bytes into the slot's image
// and writes them, piece by piece, as the pipes fill (Slot says who owns
// which part meanwhile). Elsewhere, or in a slot without pipes, the run's
// thread reads the frame into the image before the slot is queued, and
// the worker only writes it.
#include "driver/pipeline.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/cli.h"
#include "driver/driver.h"
#include "driver/frame_pipes.h"
#include "platform/file_io.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

// The default number of workers, from the benchmark's runs (see the
// README's performance section). Below kSerialBelow bytes an image costs
// less to write than its file costs to make, and every file is named by
// the run's thread alone, so workers add CPU time but no speed: the serial
// loop runs. Up to kFewWorkersBelow, three workers are as fast as any number;
// above it, six are the fastest.
constexpr std::int32_t kSerialBelow = 8 * 1024;
constexpr std::int32_t kFewWorkersBelow = 64 * 1024;
constexpr std::int32_t kFewWorkers = 3;
// A worker copies a frame of a file through a buffer of its own this
// large (the README's figures compare it with whole frame images).
constexpr std::int64_t kPieceBytes = 256 * 1024;

enum SlotState : std::int32_t { kFree, kQueued, kWorking, kDone };

/// One frame in flight and the image that holds it. `state` is touched
/// under the lock only; every other field only by the owner that the state
/// names (see the table at the top). One exception: from a stream, a
/// dropped frame copies the image of the frame before, which a worker may
/// be writing into its file meanwhile; both only read it, since that image
/// was filled by the run's thread before its slot was queued (a frame that
/// went into pipes is waited for, see held_pixels).
struct Slot {
    SlotState state;
    std::int32_t index;
    FrameLocation location;
    std::uint8_t* image;
    AheadFile file;
    bool pixels_ready;  ///< the run's thread read them (from a stream) before it was queued
    bool read_failed;   ///< the pixels could not be read whole, by whichever thread read them
    bool in_pipes;      ///< some of its pixels wait in `pipes`, to be copied into `image`
    FramePipes pipes;   ///< made before the workers start, none where they cannot be had
    // A frame of a stream that goes into pipes is queued before the run's
    // thread takes it, so that its worker writes what has come while the
    // rest still comes. Until `taking` ends, the run's thread fills the
    // pipes that are not whole and the image behind `bytes_ready`; the
    // worker takes only what lies before it. While a worker holds the
    // slot, these three change only under the lock.
    bool taking;               ///< the run's thread is still taking the frame
    bool take_failed;          ///< once `taking` ended: the frame could not be taken whole
    std::int64_t bytes_ready;  ///< stored bytes in their places, in the image or in whole pipes
    char name[name_capacity];
};

struct Pipeline {
    // Set before the workers start and never changed while they run. Of
    // the run, the workers read only its input, header and image length,
    // which stay as they are; the rest of it is the run's thread's.
    Run* run;
    int folder_fd;  ///< the output folder, for the workers' unnamed files
    std::int32_t slot_count;

    // The ring: each slot's state under the lock, its other fields by the
    // owner that the state names (Slot).
    Slot slots[kMaxSlots];
    // Worker t's own buffer (a run from a file), made before it starts and
    // freed after it ended.
    std::uint8_t* buffers[kMaxWorkers];

    // Under the lock.
    std::mutex mutex;
    std::condition_variable work_queued;  ///< the workers wait here
    std::condition_variable work_done;    ///< the run's thread waits here
    std::condition_variable bytes_taken;  ///< workers wait here for a frame still being taken
    Slot* queue[kMaxSlots];         ///< slots in kQueued, oldest first
    std::int32_t queue_first;
    std::int32_t queue_size;
    std::int32_t working;                 ///< slots in kWorking
    bool closing;                         ///< the workers end once the queue is empty

    // The run's thread's own.
    FrameWalk* walk;
    char name[name_capacity];  ///< the name of frame `dispatched`
    std::int32_t dispatched;   ///< frames given a slot: 0 to dispatched - 1
    std::int32_t committed;    ///< frames printed: 0 to committed - 1
    std::int32_t last_in_turn; ///< the latest frame given to the run's thread, or -1
    std::int32_t last_unnamed; ///< the latest frame given out as unnamed, or -1
    bool from_stream;          ///< the walk reads a stream: frames are read as found
    std::int64_t stream_holds; ///< file offset of the pixels of frame dispatched - 1, -1: none
    bool last_piped;           ///< frame dispatched - 1 went into its slot's pipes
    bool walk_ended;           ///< no frame after `dispatched` - 1 will be given a slot
    bool frame_missing;        ///< the walk found no frame `dispatched`
};

Slot* slot_of(Pipeline* p, std::int32_t index) {
    return &p->slots[index % p->slot_count];
}

void set_state(Pipeline* p, Slot* slot, SlotState state) {
    std::lock_guard<std::mutex> lock(p->mutex);
    slot->state = state;
}

bool is_done(Pipeline* p, const Slot* slot) {
    std::lock_guard<std::mutex> lock(p->mutex);
    return slot->state == kDone;
}

void wait_until_done(Pipeline* p, const Slot* slot) {
    std::unique_lock<std::mutex> lock(p->mutex);
    p->work_done.wait(lock, [&] { return slot->state == kDone; });
}

void enqueue(Pipeline* p, Slot* slot) {
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        slot->state = kQueued;
        p->queue[(p->queue_first + p->queue_size) % kMaxSlots] = slot;
        ++p->queue_size;
    }
    p->work_queued.notify_one();
}

/// A worker's part for a frame of a file, on a slot it owns: the frame's
/// bytes go from the input into its file piece by piece, through `buffer`
/// (the BMP header, then room for a piece), which stays in the processor's
/// cache; the header rides in the first write.
void copy_in_pieces(const Pipeline& p, Slot* slot, std::uint8_t* buffer) {
    const Run& run = *p.run;
    AheadFile* file = &slot->file;
    if (!begin_ahead(p.folder_fd, file, run.image.length)) {
        return;
    }
    std::int64_t frame_size = run.image.length - kBmpHeaderSize;
    std::int64_t done = 0;
    bool whole = true;
    do {
        std::int64_t got =
            read_frame_piece(file_source(run.input), slot->location, run.image.length,
                             run.info.height, run.info.top_down, done,
                             buffer + kBmpHeaderSize, kPieceBytes);
        if (got < 0) {
            slot->read_failed = true;
            whole = false;
            break;
        }
        std::int64_t from = done == 0 ? 0 : kBmpHeaderSize;
        std::int64_t count = kBmpHeaderSize + got - from;
        whole = write_all(file->fd, buffer + from, count) == count;
        done += got;
    } while (whole && done < frame_size);
    end_ahead(file, whole);
}

/// Copies the pixels that wait in the pipes of a slot, owned by the caller,
/// into its image. False when they cannot be read.
bool pixels_out_of_pipes(const Run& run, Slot* slot) {
    if (slot->in_pipes && !empty_pipes_into_image(run, &slot->pipes, slot->image)) {
        return false;
    }
    slot->in_pipes = false;
    return true;
}

/// Waits, in a worker, until the stored bytes of the frame of `slot`
/// before `upto` are in their places, or the run's thread has ended taking
/// it. False when the frame could not be taken whole.
bool wait_for_bytes(Pipeline* p, const Slot* slot, std::int64_t upto) {
    std::unique_lock<std::mutex> lock(p->mutex);
    p->bytes_taken.wait(lock, [&] { return !slot->taking || slot->bytes_ready >= upto; });
    return slot->taking || !slot->take_failed;
}

/// A worker's part for a frame of a stream stored bottom row first that
/// comes through pipes, on a slot it owns: the image is written piece by
/// piece, each piece as soon as it has come out of the pipes (while the
/// processor's cache still holds it), also while the run's thread still
/// takes the rest. The image ends up whole all the same, also when the
/// file fails, as a frame redone in its turn needs it.
void write_out_of_pipes(Pipeline* p, Slot* slot) {
    const Run& run = *p->run;
    AheadFile* file = &slot->file;
    if (!begin_ahead(p->folder_fd, file, run.image.length)) {
        return;  // the pixels stay in the pipes for the frame's turn
    }
    std::int64_t written = 0;  // bytes of the image, its header first
    bool whole = true;
    while (whole && written < run.image.length) {
        std::int64_t upto = written + kPieceBytes < run.image.length ? written + kPieceBytes
                                                                      : run.image.length;
        if (!wait_for_bytes(p, slot, upto - kBmpHeaderSize) ||
            !pipes_into_image_upto(run, &slot->pipes, slot->image, upto - kBmpHeaderSize)) {
            slot->read_failed = true;
            end_ahead(file, false);
            return;
        }
        whole = write_all(file->fd, slot->image + written, upto - written) == upto - written;
        written = upto;
    }
    slot->read_failed = !wait_for_bytes(p, slot, run.image.length) ||
                        !pixels_out_of_pipes(run, slot);
    end_ahead(file, whole);
}

/// A worker's part for a frame of a stream, taken by the run's thread.
void write_taken(Pipeline* p, Slot* slot) {
    if (slot->in_pipes && !p->run->info.top_down) {
        write_out_of_pipes(p, slot);
    } else if (!wait_for_bytes(p, slot, p->run->image.length) ||
               !pixels_out_of_pipes(*p->run, slot)) {
        slot->read_failed = true;
    } else {
        write_ahead(p->folder_fd, &slot->file, slot->image, p->run->image.length);
    }
    // The slot goes back only once its frame is taken: the run's thread
    // may still fill it until then. A frame not taken whole is unreadable,
    // also where its file was not even begun.
    if (!wait_for_bytes(p, slot, p->run->image.length)) {
        slot->read_failed = true;
    }
}

/// A worker's part, on a slot it owns: a frame of a file is copied into
/// its file; a frame of a stream, taken by the run's thread, is written.
void read_and_write(Pipeline* p, Slot* slot, std::uint8_t* buffer) {
    if (slot->pixels_ready) {
        write_taken(p, slot);
    } else {
        copy_in_pieces(*p, slot, buffer);
    }
}

/// A worker: takes slots from the queue until the run closes it. `buffer`
/// is its own (nullptr from a stream).
void work(Pipeline* p, std::uint8_t* buffer) {
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->work_queued.wait(lock, [&] { return p->queue_size > 0 || p->closing; });
        if (p->queue_size == 0) {
            return;
        }
        Slot* slot = p->queue[p->queue_first];
        p->queue_first = (p->queue_first + 1) % kMaxSlots;
        --p->queue_size;
        slot->state = kWorking;
        ++p->working;
        lock.unlock();
        read_and_write(p, slot, buffer);
        lock.lock();
        slot->state = kDone;
        --p->working;
        p->work_done.notify_one();
    }
}

/// True when no frame given out so far may yet be written under its name in
/// its turn: those given to the run's thread, and those given out as
/// unnamed, which go to their names in their turns once the folder proves
/// to have no unnamed files.
bool earlier_frames_named(const Pipeline& p) {
    return p.last_in_turn < p.committed && p.last_unnamed < p.committed;
}

bool can_dispatch(const Pipeline& p) {
    if (p.walk_ended || p.dispatched - p.committed >= p.slot_count) {
        return false;
    }
    // Without unnamed files, a file made ahead appears under its name at
    // once: none may appear while a frame before it may still be written
    // in its turn, so that names appear in frame order.
    return p.run->folder.unnamed_files || earlier_frames_named(p);
}

/// The image that holds the pixels taken last, those of the frame before
/// `slot`, for a dropped frame that repeats them. Where that frame went
/// into pipes, its worker copies them into its image: the run's thread
/// waits for it, and then owns the slot. nullptr when they cannot be had.
const std::uint8_t* held_pixels(Pipeline* p, const Slot* slot) {
    if (slot->index == 0) {
        return slot->image;
    }
    Slot* before = slot_of(p, slot->index - 1);
    if (!p->last_piped) {
        return before->image;
    }
    if (before->index >= p->committed) {
        wait_until_done(p, before);
    }
    return pixels_out_of_pipes(*p->run, before) ? before->image : nullptr;
}

/// True when the frame of `slot`, just found in a stream, is a dropped
/// frame that repeats the pixels taken last.
bool repeats_frame_before(const Pipeline& p, const Slot& slot) {
    return slot.location.offset >= 0 && slot.location.offset == p.stream_holds;
}

/// True when the frame just found goes into the pipes of its slot: the
/// slot has them, and the frame is one to read, not a repeat of the one
/// before.
bool goes_into_pipes(const Pipeline& p, const Slot& slot) {
    const Run& run = *p.run;
    const FrameLocation& location = slot.location;
    return p.from_stream && !repeats_frame_before(p, slot) && slot.pipes.count > 0 &&
           frame_chunk_readable(location, run.image.length, run.info.height, run.info.top_down);
}

/// Reads the frame just found from the stream into the image of its free
/// slot. The pixels taken last are those of the frame before it, in that
/// frame's slot.
bool take_from_stream(Pipeline* p, Slot* slot) {
    slot->in_pipes = false;
    const std::uint8_t* held = repeats_frame_before(*p, *slot) ? held_pixels(p, slot) : slot->image;
    p->last_piped = false;
    return held != nullptr && read_frame_pixels(*p->run, slot->location, slot->image, held,
                                                &p->stream_holds, p->walk) == kPixelsRead;
}

/// What the run's thread tells a worker of a frame it is still taking.
struct Taking {
    Pipeline* pipeline;
    Slot* slot;
};

void tell_bytes_ready(void* context, std::int64_t bytes) {
    auto* taking = static_cast<Taking*>(context);
    {
        std::lock_guard<std::mutex> lock(taking->pipeline->mutex);
        taking->slot->bytes_ready = bytes;
    }
    taking->pipeline->bytes_taken.notify_all();
}

/// Takes the frame of `slot` into its pipes, telling its worker, when it
/// has one (`queued`), how far the bytes have come. Ends the walk when the
/// frame cannot be taken whole.
void take_into_pipes(Pipeline* p, Slot* slot, bool queued) {
    p->stream_holds = -1;
    p->last_piped = true;
    Taking taking{p, slot};
    bool taken = take_frame_into_pipes(*p->run, slot->location, &slot->pipes, slot->image,
                                       p->walk, queued ? tell_bytes_ready : nullptr,
                                       &taking) == kPixelsRead;
    if (taken) {
        p->stream_holds = slot->location.offset;
    } else {
        p->walk_ended = true;  // nothing can be read behind a frame that was not read whole
    }
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        slot->taking = false;
        slot->take_failed = !taken;
    }
    p->bytes_taken.notify_all();
}

/// Makes the file of the frame of `slot` ahead where it can be: true when
/// the frame goes to the workers, false when it waits for its turn (its
/// name exists).
bool open_file_ahead(Pipeline* p, Slot* slot) {
    slot->file = open_ahead(&p->run->folder, slot->name, earlier_frames_named(*p));
    if (slot->file.kind == kInTurn) {
        p->last_in_turn = slot->index;
        return false;
    }
    if (slot->file.kind == kAheadUnnamed) {
        p->last_unnamed = slot->index;
    }
    return true;
}

/// Gives a frame that goes into pipes its file, then hands it to the
/// workers before it is taken, so that its worker writes what has come
/// while the rest still comes; a frame whose name exists is taken first
/// and kept for its turn.
void dispatch_into_pipes(Pipeline* p, Slot* slot) {
    slot->read_failed = false;
    slot->in_pipes = true;
    slot->taking = true;
    slot->bytes_ready = 0;
    if (!open_file_ahead(p, slot)) {
        take_into_pipes(p, slot, false);
        slot->read_failed = slot->take_failed;
        set_state(p, slot, kDone);
        return;
    }
    enqueue(p, slot);
    take_into_pipes(p, slot, true);
}

/// Gives the next frame of the walk a slot (free, so the run's thread's),
/// names it and makes its file, then hands it to the workers, or keeps it
/// for its turn when its name exists.
void dispatch_next(Pipeline* p) {
    Slot* slot = slot_of(p, p->dispatched);
    if (!next_frame(p->walk, &slot->location)) {
        p->walk_ended = true;
        p->frame_missing = true;
        return;
    }
    slot->index = p->dispatched;
    std::strcpy(slot->name, p->name);
    ++p->dispatched;
    // The run ends after a frame whose name cannot be advanced; the message
    // comes in its turn, when the frame is printed.
    p->walk_ended = p->dispatched == p->run->info.frame_count || !next_output_name(p->name);
    slot->pixels_ready = p->from_stream;
    slot->taking = false;
    slot->take_failed = false;
    if (goes_into_pipes(*p, *slot)) {
        dispatch_into_pipes(p, slot);
        return;
    }
    slot->read_failed = p->from_stream && !take_from_stream(p, slot);
    if (slot->read_failed) {
        // Nothing can be read behind a frame that was not read whole.
        p->walk_ended = true;
        slot->file = AheadFile{-1, kInTurn, false, kFileCannotWrite};
        set_state(p, slot, kDone);
        return;
    }
    if (!open_file_ahead(p, slot)) {
        set_state(p, slot, kDone);
        return;
    }
    enqueue(p, slot);
}

/// What a frame's turn found, before anything is printed.
enum Turn : std::int32_t {
    kTurnStored,       ///< its file is whole under its name
    kTurnFileFailed,   ///< its file was not stored, whichever way it was written
    kTurnUnreadable,   ///< its pixels could not be read
    kTurnInterrupted,  ///< an interruption cut the read of its pixels short
};

/// A frame whose pixels were not read: a read of the stream that an
/// interruption cut short is no fault of the frame.
Turn unread_turn(const Pipeline& p) {
    return pixels_missing(p.from_stream ? p.walk : nullptr) == kPixelsInterrupted
               ? kTurnInterrupted
               : kTurnUnreadable;
}

/// The serial loop's steps for the frame of `slot`, named `foc`: read
/// (unless its pixels came from a stream already), then its file stored;
/// `*outcome` says how a file that was not stored failed.
Turn store_serially(Pipeline* p, Slot* slot, const char* foc, FileOutcome* outcome) {
    Run* run = p->run;
    std::int64_t holds = -1;  // a frame of a file is read in its turn, whatever came before
    if (slot->read_failed || !pixels_out_of_pipes(*run, slot) ||
        (!slot->pixels_ready && read_frame_pixels(*run, slot->location, slot->image, slot->image,
                                                  &holds, nullptr) != kPixelsRead)) {
        return unread_turn(*p);
    }
    *outcome = store_frame_file(&run->folder, run->input, foc, slot->image, run->image.length);
    return *outcome == kFileStored ? kTurnStored : kTurnFileFailed;
}

/// The turn of the oldest frame, done and so the run's thread's: names its
/// file made ahead, or stores it with the serial steps where it waits for
/// its turn.
Turn take_turn(Pipeline* p, Slot* slot, const char* foc, FileOutcome* outcome) {
    if (!slot->read_failed && slot->file.kind != kInTurn) {
        AheadTurn ahead = finish_ahead(&p->run->folder, &slot->file, slot->name);
        if (ahead == kAheadNamed) {
            return kTurnStored;
        }
        if (ahead == kAheadFailed) {
            return kTurnFileFailed;
        }
    }
    return store_serially(p, slot, foc, outcome);
}

/// Prints what ended the run at frame `index` after `turn`.
RunEnd end_at_frame(Turn turn, std::int32_t index, FileOutcome outcome) {
    if (turn == kTurnInterrupted) {
        return kRunInterrupted;
    }
    if (turn == kTurnUnreadable) {
        print_unreadable_frame(index);
    } else {
        print_file_failure(outcome);
    }
    return kRunFailed;
}

/// Takes every frame not yet printed back from the workers: the queued
/// ones at once, the ones in work once they are done. Afterwards the run's
/// thread owns every slot.
void take_back_frames(Pipeline* p) {
    std::unique_lock<std::mutex> lock(p->mutex);
    for (; p->queue_size > 0; --p->queue_size) {
        Slot* slot = p->queue[p->queue_first];
        p->queue_first = (p->queue_first + 1) % kMaxSlots;
        slot->state = kDone;
    }
    p->work_done.wait(lock, [&] { return p->working == 0; });
}

/// Removes the files made ahead for the frames not yet printed.
void discard_files_ahead(Pipeline* p) {
    for (std::int32_t index = p->committed; index < p->dispatched; ++index) {
        Slot* slot = slot_of(p, index);
        discard_ahead(p->run->folder, &slot->file, slot->name);
    }
}

/// After an interruption, with every slot taken back: names and prints the
/// frames whose files the workers wrote whole, in frame order, up to the
/// first that is not; nothing new is started for any frame. A run whose
/// reader waited for a stream then keeps the frames done meanwhile.
void keep_finished_frames(Pipeline* p, char* foc) {
    while (p->committed < p->dispatched) {
        Slot* slot = slot_of(p, p->committed);
        bool whole = slot->file.kind != kInTurn && !slot->read_failed &&
                     slot->file.written == kFileStored;
        if (!whole || finish_ahead(&p->run->folder, &slot->file, slot->name) != kAheadNamed) {
            return;
        }
        ++p->committed;
        if (count_stored_frame(p->run, slot->index, foc) != kFrameCounted) {
            return;
        }
    }
}

/// Stops the run after an interruption: the frames whose files the
/// workers wrote whole are kept, in frame order; the other files made
/// ahead are removed.
RunEnd stop_interrupted(Pipeline* p, char* foc) {
    take_back_frames(p);
    keep_finished_frames(p, foc);
    discard_files_ahead(p);
    return kRunInterrupted;
}

/// After the file of frame `committed` failed, however it was written (in
/// its turn or ahead), with every slot taken back: every file made ahead is
/// taken back, giving back its space, and the frames in the ring are done
/// again with the serial steps, so that the run ends where the serial loop
/// ends. If they succeed, the serial loop goes on behind them.
RunEnd redo_serially(Pipeline* p, char* foc) {
    discard_files_ahead(p);
    for (; p->committed < p->dispatched; ++p->committed) {
        Slot* slot = slot_of(p, p->committed);
        slot->file = AheadFile{-1, kInTurn, false, kFileCannotWrite};
        if (interruption() != 0) {
            return kRunInterrupted;
        }
        FileOutcome outcome = kFileStored;
        Turn turn = store_serially(p, slot, foc, &outcome);
        if (turn != kTurnStored) {
            return end_at_frame(turn, slot->index, outcome);
        }
        if (count_stored_frame(p->run, slot->index, foc) != kFrameCounted) {
            return kRunFailed;
        }
    }
    if (p->frame_missing) {
        return end_at_frame(unread_turn(*p), p->dispatched, kFileStored);
    }
    return p->walk_ended && p->dispatched == p->run->info.frame_count ? kRunComplete
                                                                       : kRunGoesOnSerially;
}

/// Takes the turn of the oldest frame, done; what is printed follows from
/// what the turn found. True when the threaded run goes on; else `*end`
/// says how it ended.
bool commit_oldest(Pipeline* p, Slot* oldest, char* foc, RunEnd* end) {
    FileOutcome outcome = kFileStored;
    Turn turn = take_turn(p, oldest, foc, &outcome);
    if (turn == kTurnStored) {
        ++p->committed;
        set_state(p, oldest, kFree);
        if (count_stored_frame(p->run, oldest->index, foc) == kFrameCounted) {
            return true;
        }
        // There is no next name, after its message.
        take_back_frames(p);
        discard_files_ahead(p);
        *end = kRunFailed;
        return false;
    }
    if (turn == kTurnInterrupted) {
        *end = stop_interrupted(p, foc);
        return false;
    }
    take_back_frames(p);
    if (turn == kTurnFileFailed) {
        // Files made ahead may hold the space or the inodes that the frame
        // lacked: only the serial steps, with them taken back, tell.
        *end = redo_serially(p, foc);
    } else {
        discard_files_ahead(p);
        *end = end_at_frame(turn, oldest->index, outcome);
    }
    return false;
}

/// The run's own thread: commits what is done, gives out new frames, and
/// waits only when neither can be done.
RunEnd run_frames(Pipeline* p, char* foc) {
    RunEnd end = kRunComplete;
    for (;;) {
        if (interruption() != 0) {
            return stop_interrupted(p, foc);
        }
        Slot* oldest = slot_of(p, p->committed);
        if (p->committed < p->dispatched && is_done(p, oldest)) {
            if (!commit_oldest(p, oldest, foc, &end)) {
                return end;
            }
            continue;
        }
        if (can_dispatch(*p)) {
            dispatch_next(p);
            continue;
        }
        if (p->committed == p->dispatched) {
            return p->frame_missing ? end_at_frame(unread_turn(*p), p->dispatched, kFileStored)
                                    : kRunComplete;
        }
        wait_until_done(p, oldest);
    }
}

/// Gives the slots their images: the run's own, then copies of its header
/// in zeroed memory (untouched until a frame is read into it). Returns the
/// slots that have one; a failed allocation only means fewer slots.
std::int32_t make_images(Pipeline* p, const FrameImage& image, std::int32_t wanted) {
    p->slots[0].image = image.buffer;
    std::int32_t made = 1;
    while (made < wanted) {
        auto* buffer = static_cast<std::uint8_t*>(
            std::calloc(1, static_cast<std::size_t>(image.length)));
        if (buffer == nullptr) {
            break;
        }
        std::memcpy(buffer, image.buffer, kBmpHeaderSize);
        p->slots[made].image = buffer;
        ++made;
    }
    return made;
}

/// Leaves the run's own image as the serial loop would have it after the
/// last frame given a slot: from a stream, holding that frame's pixels,
/// which a dropped frame behind it repeats.
void hand_back_image(Pipeline* p) {
    Run* run = p->run;
    run->image_holds = -1;
    if (!p->from_stream || p->dispatched == 0) {
        return;
    }
    Slot* last = slot_of(p, p->dispatched - 1);
    if (!pixels_out_of_pipes(*run, last)) {
        return;
    }
    copy_pixels(run->image.buffer, last->image, run->image.length);
    run->image_holds = p->stream_holds;
}

/// The slots of a run from a file: all of them hold the run's own image,
/// which only the run's thread uses, for the frames it writes in its turn.
std::int32_t share_run_image(Pipeline* p, std::int32_t wanted) {
    for (std::int32_t s = 0; s < wanted; ++s) {
        p->slots[s].image = p->run->image.buffer;
    }
    return wanted;
}

/// Gives each slot of a run from a stream its pipes, as long as the
/// system gives them; the slots without take their frames into images.
void make_pipes(Pipeline* p) {
    for (std::int32_t s = 0; s < p->slot_count; ++s) {
        if (!open_frame_pipes(p->run->image.length, &p->slots[s].pipes)) {
            return;
        }
    }
}

void free_images(Pipeline* p) {
    if (!p->from_stream) {
        return;
    }
    for (std::int32_t s = 0; s < p->slot_count; ++s) {
        close_frame_pipes(&p->slots[s].pipes);
        if (s > 0) {
            std::free(p->slots[s].image);
        }
    }
}

/// A worker's buffer for a run from a file: the BMP header, then room for
/// a piece. nullptr when it cannot be had.
std::uint8_t* make_piece_buffer(const Pipeline& p) {
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(kBmpHeaderSize + kPieceBytes));
    if (buffer != nullptr) {
        std::memcpy(buffer, p.run->image.buffer, kBmpHeaderSize);
    }
    return buffer;
}

/// Starts up to `workers` threads, each with its buffer; returns how many
/// started.
std::int32_t start_workers(Pipeline* p, std::thread* threads, std::int32_t workers) {
    std::int32_t started = 0;
    try {
        for (; started < workers; ++started) {
            std::uint8_t* buffer = p->from_stream ? nullptr : make_piece_buffer(*p);
            if (!p->from_stream && buffer == nullptr) {
                break;  // no memory for more: the run goes on with those it has
            }
            p->buffers[started] = buffer;
            threads[started] = std::thread(work, p, buffer);
        }
    } catch (const std::system_error&) {
        // The system gives no more threads: the run goes on with those it has.
        std::free(p->buffers[started]);
    }
    return started;
}

void stop_workers(Pipeline* p, std::thread* threads, std::int32_t started) {
    {
        std::lock_guard<std::mutex> lock(p->mutex);
        p->closing = true;
    }
    p->work_queued.notify_all();
    for (std::int32_t t = 0; t < started; ++t) {
        threads[t].join();
        std::free(p->buffers[t]);
    }
}

}  // namespace

std::int32_t choose_workers(std::int32_t image_length, std::int32_t asked, unsigned cores) {
    if (asked >= 1) {
        return asked;
    }
    if (image_length < kSerialBelow || cores < 2) {
        return 1;
    }
    // The run's own thread walks, makes the files and prints; it keeps a
    // core of its own.
    std::int64_t spare = static_cast<std::int64_t>(cores) - 1;
    std::int64_t wanted = image_length < kFewWorkersBelow ? kFewWorkers : kMaxWorkers;
    return static_cast<std::int32_t>(spare < wanted ? spare : wanted);
}

RunEnd store_frames_threaded(Run* run, FrameWalk* walk, char* foc, std::int32_t workers,
                             std::int32_t* next) {
    Pipeline pipeline{};
    Pipeline* p = &pipeline;
    p->run = run;
    p->folder_fd = run->folder.fd;
    p->walk = walk;
    std::strcpy(p->name, foc);
    p->last_in_turn = -1;
    p->last_unnamed = -1;
    p->from_stream = walk->source.stream != nullptr;
    p->stream_holds = -1;
    p->walk_ended = run->info.frame_count <= 0;
    workers = workers < kMaxWorkers ? workers : kMaxWorkers;
    if (p->from_stream) {
        workers = workers < kMaxFrameImages - 2 ? workers : kMaxFrameImages - 2;
        p->slot_count = make_images(p, run->image, workers + 2);
        make_pipes(p);
    } else {
        p->slot_count = share_run_image(p, 2 * workers + 2);
    }
    std::thread threads[kMaxWorkers];
    std::int32_t started = start_workers(p, threads, workers);
    RunEnd end = kRunGoesOnSerially;
    if (started > 0) {
        end = run_frames(p, foc);
        stop_workers(p, threads, started);
    }
    *next = p->dispatched;
    hand_back_image(p);
    free_images(p);
    return end;
}

}  // namespace vidrask
