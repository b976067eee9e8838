// The threaded run of all frames: the run's thread finds each frame,
// decides its file and hands it to a worker, which writes it; the run's
// thread then names the files and prints, in frame order, so that the run
// ends with the files, console text and result of the serial loop.
//
// Frames live in the slots of a ring (slot_ring.h), whose state names each
// slot's owner. A new file is written unnamed and linked in its turn
// (where the system has no unnamed files, no later file is created while a
// frame before it may still be written in its turn, and each is kept in its
// turn: on Windows a file not yet kept vanishes when it is closed, also when
// the process is killed), so names appear in frame order; a frame whose
// name exists never enters the queue: the run's thread writes it in its
// turn with the serial steps. From a file, a worker copies its frame from
// the input into its file piece by piece, through a buffer of its own;
// from a stream, the run's thread takes each frame into its slot before
// queueing it (stream_slots.h), and while the stream's writer stalls, it
// takes the turns of the frames done from inside the wait of that read (a
// StallLook, file_io.h). A turn that does not store its frame ends the run
// as frame_turn.h says.
#include "driver/pipeline.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "driver/driver.h"
#include "driver/frame_turn.h"
#include "driver/stream_slots.h"
#include "platform/descriptors.h"
#include "platform/file_io.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

// The default number of workers and how many frames a worker takes at
// once, from the benchmark's runs (see the README's performance section).
// Every file is named by the run's thread alone, so below
// kFewWorkersBelow bytes four workers make and write the files as fast as
// the run's thread names them, and more only add CPU time. Short jobs are
// handed over several at once, so that a wake-up of a worker costs less
// than the files it makes: kMaxTake frames below kTakeMostBelow, kTakeSome
// below kFewWorkersBelow. Above it, twelve workers, one frame at a time,
// are the fastest.
constexpr std::int32_t kFewWorkersBelow = 512 * 1024;
constexpr std::int32_t kFewWorkers = 4;
constexpr std::int32_t kTakeMostBelow = 64 * 1024;
constexpr std::int32_t kTakeSome = 4;
// From a stream, whose frames the run's thread takes one at a time: below
// kStreamSerialBelow bytes an image costs less to write than its file
// costs to make, and the serial loop runs; up to kStreamFewWorkersBelow,
// three workers are as fast as any number; above it, twelve. From
// kStreamFewWorkersFrom on, three workers again: they keep up with the
// stream, and each image and pipe set fewer is one less to fill and give
// back at the run's start and end (the README's pipe section).
constexpr std::int32_t kStreamSerialBelow = 8 * 1024;
constexpr std::int32_t kStreamFewWorkersBelow = 64 * 1024;
constexpr std::int32_t kStreamFewWorkersFrom = 1024 * 1024;
constexpr std::int32_t kStreamFewWorkers = 3;
// A worker copies a frame of a file through a buffer of its own this
// large (the README's figures compare it with whole frame images).
constexpr std::int64_t kPieceBytes = 256 * 1024;
// From this size on, a frame of a file whose rows stand bottom first, as
// its BMP file holds them, goes through the worker's own pipe instead,
// copied once rather than twice; smaller ones are faster through the
// buffer (the README's figures).
constexpr std::int32_t kCopyThroughPipeFrom = kFewWorkersBelow;

/// A worker's job for a frame of a file: the frame's bytes go from the
/// input into its file piece by piece, through `buffer` (the BMP header,
/// then room for a piece), which stays in the processor's cache; the header
/// rides in the first write. Where the worker has its own `pipe`, a frame
/// stored bottom row first goes through that instead.
void copy_in_pieces(const Pipeline& p, Slot* slot, std::uint8_t* buffer,
                    const OwnPipe& pipe) {
    const Run& run = *p.run;
    AheadFile* file = &slot->file;
    if (!begin_ahead(p.folder_fd, file, run.image.length)) {
        return;
    }
    std::int64_t frame_size = frame_size_of(run.image.length);
    std::int64_t done = 0;
    bool header_written = false;
    bool whole = true;
    // Rows bottom first stand in the file as the BMP file holds them: the
    // pipe takes them whole; whatever it leaves goes the ordinary way,
    // which also tells why it was left.
    if (pipe.read_end >= 0 && !run.info.top_down &&
        frame_chunk_readable(slot->location, run.image.length, run.info.height, false)) {
        header_written = write_all(file->fd, buffer, kBmpHeaderSize) == kBmpHeaderSize;
        whole = header_written;
        if (whole) {
            done = copy_through_pipe(run.input, slot->location.offset, file->fd, frame_size,
                                     pipe);
        }
    }
    // A frame of no pixels still has its read checked, as the serial loop
    // reads it.
    while (whole && !(header_written && done == frame_size)) {
        std::int64_t got =
            read_frame_piece(file_source(run.input), slot->location, run.image.length,
                             run.info.height, run.info.top_down, done,
                             buffer + kBmpHeaderSize, kPieceBytes);
        if (got < 0) {
            slot->read_failed = true;
            whole = false;
            break;
        }
        // The header rides in the first write.
        std::int64_t from = header_written ? kBmpHeaderSize : 0;
        std::int64_t count = kBmpHeaderSize + got - from;
        whole = write_all(file->fd, buffer + from, count) == count;
        header_written = true;
        done += got;
    }
    end_ahead(file, whole);
}

/// A worker's job for a frame of a stream, taken by the run's thread: what
/// waits in the slot's pipes goes into its image, which is then written.
void write_taken(const Pipeline& p, Slot* slot) {
    if (!pixels_out_of_pipes(*p.run, slot)) {
        slot->read_failed = true;
        return;
    }
    write_ahead(p.folder_fd, &slot->file, slot->image, p.run->image.length);
}

/// The workers' job (SlotJob), on a slot the worker owns.
void write_frame(void* context, std::int32_t slot, std::int32_t worker) {
    auto* p = static_cast<Pipeline*>(context);
    if (p->from_stream) {
        write_taken(*p, &p->slots[slot]);
    } else {
        copy_in_pieces(*p, &p->slots[slot], p->buffers[worker], p->copy_pipes[worker]);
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

/// Takes the turn of the oldest frame, done; what is printed follows from
/// what the turn found. True when the threaded run goes on; else `*end`
/// says how it ended. A redo stops before frame `until` (redo_serially).
bool commit_oldest(Pipeline* p, Slot* oldest, std::int32_t until, RunEnd* end) {
    char* foc = p->foc;
    FrameOutcome outcome = take_turn(p, oldest, foc);
    if (outcome.result == kFrameStored) {
        ++p->committed;
        set_slot_state(&p->ring, slot_number(*p, oldest->index), kSlotFree);
        outcome.result = count_stored_frame(p->run, oldest->index, foc);
        if (outcome.result == kFrameStored) {
            return true;
        }
        take_back_slots(&p->ring);
        discard_files_ahead(p);
        *end = end_at_frame(p->run, outcome, oldest->index);
        return false;
    }
    if (outcome.result == kFrameInterrupted) {
        *end = stop_interrupted(p, foc);
        return false;
    }
    take_back_slots(&p->ring);
    if (outcome.result == kFrameFileFailed) {
        *end = redo_serially(p, foc, until);
    } else {
        discard_files_ahead(p);
        *end = end_at_frame(p->run, outcome, oldest->index);
    }
    return false;
}

/// The run's thread's StallLook while it takes frame `taking` from a
/// stream: the turns of the frames before it that are done, so that a
/// failed file ends the run while the stream's writer stalls, rather than
/// when its next bytes come. False when the run has ended.
bool take_turns_while_stalled(void* context) {
    auto* p = static_cast<Pipeline*>(context);
    while (!p->ended_in_stall && p->committed < p->taking &&
           slot_is_done(&p->ring, slot_number(*p, p->committed))) {
        RunEnd end = kRunComplete;
        if (!commit_oldest(p, slot_of(p, p->committed), p->taking, &end)) {
            p->ended_in_stall = true;
            p->stall_end = end;
        }
    }
    return !p->ended_in_stall || p->stall_end == kRunGoesOnSerially;
}

/// Finds the walk's next frame for `slot` (free, so the run's thread's),
/// names it and takes it from a stream. While the stream's writer stalls,
/// the run's thread takes the turns of the frames done meanwhile
/// (take_turns_while_stalled). False when the walk found no frame.
bool find_frame(Pipeline* p, Slot* slot) {
    // Until it is made, the frame's file is none: such a turn may take
    // back the files made ahead.
    slot->file = AheadFile{-1, kInTurn, kNewHidden, false, kFileCannotWrite};
    p->taking = p->dispatched;
    if (p->from_stream) {
        set_stall_look(take_turns_while_stalled, p);
    }
    bool found = next_frame(p->walk, &slot->location);
    if (found) {
        slot->index = p->dispatched;
        std::strcpy(slot->name, p->name);
        ++p->dispatched;
        // The run ends after a frame whose name cannot be advanced; the
        // message comes in its turn, when the frame is printed.
        p->walk_ended = (!p->run->count_at_end && p->dispatched == p->run->info.frame_count) ||
                        !next_output_name(p->name);
        slot->read_failed = p->from_stream && !take_stream_frame(p, slot);
    }
    if (p->from_stream) {
        set_stall_look(nullptr, nullptr);
    }
    return found;
}

/// Gives the next frame of the walk a slot and makes its file. True when
/// the slot is to go to the workers; false when the walk found no frame,
/// or the frame is kept for its turn (done) since its name exists or it
/// could not be taken, or a turn taken meanwhile ended the threaded run.
bool dispatch_next(Pipeline* p) {
    Slot* slot = slot_of(p, p->dispatched);
    std::int32_t number = slot_number(*p, p->dispatched);
    if (!find_frame(p, slot)) {
        p->walk_ended = true;
        p->frame_missing = true;
        return false;
    }
    if (p->ended_in_stall) {
        p->walk_ended = true;  // the frame is stored in its turn, if the run goes on
        return false;
    }
    if (slot->read_failed) {
        // Nothing can be read behind a frame that was not read whole.
        p->walk_ended = true;
        set_slot_state(&p->ring, number, kSlotDone);
        return false;
    }
    if (!open_file_ahead(p, slot)) {
        set_slot_state(&p->ring, number, kSlotDone);
        return false;
    }
    return true;
}

/// Gives out up to a take's worth of frames (Pipeline::take) and hands
/// those for the workers over at once, so that short jobs cost one
/// wake-up a take.
void dispatch_some(Pipeline* p) {
    std::int32_t to_workers[kMaxTake];
    std::int32_t count = 0;
    for (std::int32_t n = 0; n < p->take && can_dispatch(*p); ++n) {
        if (dispatch_next(p)) {
            to_workers[count++] = slot_number(*p, p->dispatched - 1);
        }
    }
    if (count > 0) {
        queue_slots(&p->ring, to_workers, count);
    }
}

/// The run's own thread: commits what is done, gives out new frames, and
/// waits only when neither can be done.
RunEnd run_frames(Pipeline* p) {
    RunEnd end = kRunComplete;
    for (;;) {
        if (interruption() != 0) {
            return stop_interrupted(p, p->foc);
        }
        Slot* oldest = slot_of(p, p->committed);
        std::int32_t number = slot_number(*p, p->committed);
        if (p->committed < p->dispatched && slot_is_done(&p->ring, number)) {
            if (!commit_oldest(p, oldest, p->dispatched, &end)) {
                return end;
            }
            continue;
        }
        if (can_dispatch(*p)) {
            dispatch_some(p);
            if (p->ended_in_stall) {
                // A redo that stored the frames before the one taken then
                // goes on with that frame, which is the serial steps' now.
                return p->stall_end == kRunGoesOnSerially
                           ? redo_serially(p, p->foc, p->dispatched)
                           : p->stall_end;
            }
            continue;
        }
        if (p->committed == p->dispatched) {
            return p->frame_missing
                       ? end_of_walk(p->run, stream_walk(*p), p->dispatched)
                       : kRunComplete;
        }
        if (p->from_stream && p->walk_ended) {
            release_idle_images(p);  // while the last frames are written
        }
        wait_until_done(&p->ring, number);
    }
}

/// How many frames of a file a worker takes at once.
std::int32_t frames_per_take(std::int32_t image_length) {
    if (image_length < kTakeMostBelow) {
        return kMaxTake;
    }
    return image_length < kFewWorkersBelow ? kTakeSome : 1;
}

/// Slots of a run from a file: each worker may hold a take while as much
/// again waits for it, and two more frames wait for their turns.
std::int32_t slots_for(std::int32_t workers, std::int32_t take) {
    std::int32_t wanted = 2 * (workers + 1) * take;
    return wanted < kMaxSlots ? wanted : kMaxSlots;
}

/// The slots of a run from a file: all of them hold the run's own image,
/// which only the run's thread uses, for the frames it writes in its turn.
std::int32_t share_run_image(Pipeline* p, std::int32_t wanted) {
    for (std::int32_t s = 0; s < wanted; ++s) {
        p->slots[s].image = p->run->image.buffer;
    }
    return wanted;
}

/// Up to `workers` buffers for the workers of a run from a file: the BMP
/// header, then room for a piece. Returns how many were made; a run from a
/// stream needs none.
std::int32_t make_piece_buffers(Pipeline* p, std::int32_t workers) {
    if (p->from_stream) {
        return workers;
    }
    std::int32_t made = 0;
    for (; made < workers; ++made) {
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(kBmpHeaderSize + kPieceBytes));
        if (buffer == nullptr) {
            break;  // no memory for more: the run goes on with those it has
        }
        std::memcpy(buffer, p->run->image.buffer, kBmpHeaderSize);
        p->buffers[made] = buffer;
    }
    return made;
}

void free_piece_buffers(Pipeline* p) {
    for (std::uint8_t* buffer : p->buffers) {
        std::free(buffer);
    }
}

void close_own_pipe(OwnPipe* pipe) {
    close_file(pipe->read_end);
    close_file(pipe->write_end);
    *pipe = OwnPipe{-1, -1};
}

/// Own pipes for the first of `workers` workers of a run from a file whose
/// frames go through them, as long as the system gives them and the files
/// the run makes ahead keep their descriptors.
void make_copy_pipes(Pipeline* p, std::int32_t workers) {
    for (OwnPipe& pipe : p->copy_pipes) {
        pipe = OwnPipe{-1, -1};
    }
    const Run& run = *p->run;
    if (p->from_stream || run.info.top_down || run.image.length < kCopyThroughPipeFrom) {
        return;
    }
    std::int64_t reserve = p->slot_count + kSpareDescriptors;
    for (std::int32_t t = 0; t < workers; ++t) {
        OwnPipe* pipe = &p->copy_pipes[t];
        if (!open_own_pipe(kMostPipeBytes, pipe)) {
            return;  // a user's pipe pages are limited: the rest copy through buffers
        }
        if (free_descriptors() < reserve) {
            close_own_pipe(pipe);
            return;
        }
    }
}

void close_copy_pipes(Pipeline* p) {
    for (OwnPipe& pipe : p->copy_pipes) {
        if (pipe.read_end >= 0) {
            close_own_pipe(&pipe);
        }
    }
}

}  // namespace

std::int32_t choose_workers(std::int32_t image_length, std::int32_t asked, unsigned cores,
                            bool from_stream) {
    if (asked >= 1) {
        return asked;
    }
    if (cores < 2 || (from_stream && image_length < kStreamSerialBelow)) {
        return 1;
    }
    // The run's own thread walks, names the files and prints; it keeps a
    // core of its own.
    std::int64_t spare = static_cast<std::int64_t>(cores) - 1;
    std::int64_t wanted;
    if (from_stream) {
        bool few = image_length < kStreamFewWorkersBelow || image_length >= kStreamFewWorkersFrom;
        wanted = few ? kStreamFewWorkers : kMaxWorkers;
    } else {
        wanted = image_length < kFewWorkersBelow ? kFewWorkers : kMaxWorkers;
    }
    return static_cast<std::int32_t>(spare < wanted ? spare : wanted);
}

RunEnd store_frames_threaded(Run* run, FrameWalk* walk, char* foc, std::int32_t workers,
                             std::int32_t* next) {
    *next = 0;
    // The slots' names make the run's state too large for a thread's stack.
    std::unique_ptr<Pipeline> pipeline(new (std::nothrow) Pipeline{});
    if (!pipeline) {
        return kRunGoesOnSerially;
    }
    Pipeline* p = pipeline.get();
    p->run = run;
    p->folder_fd = run->folder.fd;
    p->from_stream = walk->source.stream != nullptr;
    p->walk = walk;
    std::strcpy(p->name, foc);
    p->last_in_turn = -1;
    p->last_unnamed = -1;
    p->foc = foc;
    p->walk_ended = !run->count_at_end && run->info.frame_count <= 0;
    p->take = 1;
    workers = workers < kMaxWorkers ? workers : kMaxWorkers;
    if (p->from_stream) {
        // Frames too large for a second image within kImageBytesInFlight
        // are taken on one thread: the one-thread loop's memory, and its
        // time (the README's figures for large frames).
        std::int32_t room = stream_slots_for(run->image.length);
        if (room < 2) {
            *next = 0;
            return kRunGoesOnSerially;
        }
        // Each worker holds a slot while it writes, and two more let the
        // next frames wait ready; with room for fewer, one worker writes
        // while the run's thread takes the next frame.
        std::int32_t most = room > 2 ? room - 2 : 1;
        workers = workers < most ? workers : most;
        p->slot_count = make_stream_slots(p, workers + 2 < room ? workers + 2 : room);
    } else {
        p->take = frames_per_take(run->image.length);
        p->slot_count = share_run_image(p, slots_for(workers, p->take));
    }
    workers = make_piece_buffers(p, workers);
    make_copy_pipes(p, workers);
    RunEnd end = kRunGoesOnSerially;
    if (start_ring(&p->ring, workers, write_frame, p, p->take) > 0) {
        end = run_frames(p);
    }
    stop_ring(&p->ring);
    *next = p->dispatched;
    if (p->from_stream) {
        hand_back_image(p);
        free_stream_slots(p);
    } else {
        run->image_holds = -1;
    }
    free_piece_buffers(p);
    close_copy_pipes(p);
    return end;
}

}  // namespace vidrask
