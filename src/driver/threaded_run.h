// The state that the parts of the threaded run share: its frames in
// flight (Slot), each in a slot of the ring (slot_ring.h), and the run
// around them (Pipeline). The parts: the run's thread's loop and the
// workers' job (pipeline.cpp), the images, pipes and take of a stream's
// frames (stream_slots.cpp), a frame's turn and the redo rule
// (frame_turn.cpp).
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/frame_source.h"
#include "cli/cli.h"
#include "driver/output_file.h"
#include "driver/run.h"
#include "driver/slot_ring.h"

namespace vidrask {

/// Descriptors that stay free beside one for each slot's file while the
/// run takes pipes of its own (a stream's slots, the workers' copies): the
/// file of a frame written in its turn, and a few for the system's own
/// use, so that the pipes never end a run that the one-thread loop
/// finishes.
inline constexpr std::int64_t kSpareDescriptors = 3;

/// One frame in flight. Its fields are the owner's that the slot's state
/// names (slot_ring.h): the run's thread fills a free slot, the worker
/// writes the frame's file, the run's thread takes the turn of a done one.
struct Slot {
    // Set by the run's thread while the slot is free, then only read: the
    // run's thread reads them also while a worker holds the slot.
    std::int32_t index;
    FrameLocation location;
    char name[name_capacity];
    // The owner's.
    AheadFile file;     ///< made ahead by the run's thread, written by the worker
    bool read_failed;   ///< the pixels could not be read whole, by whichever owner read them
    bool in_pipes;      ///< from a stream: some of its pixels wait in `pipes`
    FramePipes pipes;   ///< from a stream: made before the workers start, or none
    std::uint8_t* image;  ///< from a file: the run's own image, used by the run's thread only;
                          ///< from a stream: the slot's own (slot 0: the run's)
};

struct Pipeline {
    // Set before the workers start and not changed while they run; the
    // workers read them.
    Run* run;
    int folder_fd;  ///< the output folder, for the workers' unnamed files
    bool from_stream;
    std::int32_t slot_count;
    std::int32_t take;  ///< frames a worker takes at once, and the run's thread hands over

    SlotRing ring;
    Slot slots[kMaxSlots];  ///< each the owner's that its state in `ring` names
    /// Worker t's own buffer (a run from a file), made before the workers
    /// start and freed after they ended.
    std::uint8_t* buffers[kMaxWorkers];
    /// Worker t's own pipe, through which it copies the frames of a file
    /// that stand in it as their files hold them (pipeline.cpp): made
    /// before the workers start and closed after they ended; read_end -1
    /// where there is none.
    OwnPipe copy_pipes[kMaxWorkers];

    // The run's thread's own.
    FrameWalk* walk;
    char name[name_capacity];  ///< the name of frame `dispatched`
    std::int32_t dispatched;   ///< frames given a slot: 0 to dispatched - 1
    std::int32_t committed;    ///< frames printed: 0 to committed - 1
    std::int32_t last_in_turn; ///< the latest frame given to the run's thread, or -1
    std::int32_t last_unnamed; ///< the latest frame given out as unnamed, or -1
    bool walk_ended;           ///< no frame after `dispatched` - 1 will be given a slot
    bool frame_missing;        ///< the walk found no frame `dispatched`
    /// From a stream: the frame whose bytes the run's thread is taking; the
    /// turns of those before it are taken while its writer stalls.
    std::int32_t taking;
    char* foc;                 ///< the name of frame `committed`, which each turn advances
    /// A turn taken while the writer stalled ended the threaded run, as
    /// `stall_end` says; kRunGoesOnSerially: with frame `taking` stored in
    /// its turn once it is taken.
    bool ended_in_stall;
    RunEnd stall_end;
};

/// The walk whose reads may have been cut short by an interruption: a
/// stream's; a file's reads never are (pixels_missing).
inline const FrameWalk* stream_walk(const Pipeline& p) {
    return p.from_stream ? p.walk : nullptr;
}

inline std::int32_t slot_number(const Pipeline& p, std::int32_t index) {
    return index % p.slot_count;
}

inline Slot* slot_of(Pipeline* p, std::int32_t index) {
    return &p->slots[slot_number(*p, index)];
}

}  // namespace vidrask
