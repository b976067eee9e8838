// A frame's turn and the redo rule (see frame_turn.h).
#include "driver/frame_turn.h"

#include "driver/stream_slots.h"
#include "platform/interrupt.h"

namespace vidrask {

namespace {

/// A frame whose pixels were not read: a read of the stream that an
/// interruption cut short is no fault of the frame.
FrameOutcome unread(const Pipeline& p) {
    return unread_frame(pixels_missing(stream_walk(p)));
}

/// The serial loop's steps for the frame of `slot`, named `foc`: read
/// (unless its pixels came from a stream already), then its file stored.
FrameOutcome store_serially(Pipeline* p, Slot* slot, const char* foc) {
    Run* run = p->run;
    std::int64_t holds = -1;  // a frame of a file is read in its turn, whatever came before
    if (slot->read_failed || !pixels_out_of_pipes(*run, slot) ||
        (!p->from_stream && read_frame_pixels(*run, slot->location, slot->image, slot->image,
                                              &holds, nullptr) != kPixelsRead)) {
        return unread(*p);
    }
    FileOutcome file =
        store_frame_file(&run->folder, run->input, foc, slot->image, run->image.length);
    return file == kFileStored ? FrameOutcome{kFrameStored, kFileStored} : file_failed(file);
}

/// After an interruption, with every slot taken back: names and counts the
/// frames whose files the workers wrote whole, in frame order, up to the
/// first that is not (or the last name); nothing new is started for any
/// frame.
void keep_finished_frames(Pipeline* p, char* foc) {
    while (p->committed < p->dispatched) {
        Slot* slot = slot_of(p, p->committed);
        bool whole = slot->file.kind != kInTurn && !slot->read_failed &&
                     slot->file.written == kFileStored;
        if (!whole || finish_ahead(&p->run->folder, &slot->file, slot->name) != kAheadNamed) {
            return;
        }
        ++p->committed;
        FrameOutcome counted{count_stored_frame(p->run, slot->index, foc), kFileStored};
        if (counted.result != kFrameStored) {
            end_at_frame(p->run, counted, slot->index);  // its message; the run ends interrupted
            return;
        }
    }
}

}  // namespace

FrameOutcome take_turn(Pipeline* p, Slot* slot, const char* foc) {
    if (!slot->read_failed && slot->file.kind != kInTurn) {
        AheadTurn ahead = finish_ahead(&p->run->folder, &slot->file, slot->name);
        if (ahead == kAheadNamed) {
            return FrameOutcome{kFrameStored, kFileStored};
        }
        if (ahead == kAheadFailed) {
            return file_failed(slot->file.written);
        }
    }
    return store_serially(p, slot, foc);
}

void discard_files_ahead(Pipeline* p) {
    for (std::int32_t index = p->committed; index < p->dispatched; ++index) {
        Slot* slot = slot_of(p, index);
        discard_ahead(p->run->folder, &slot->file, slot->name);
    }
}

RunEnd redo_serially(Pipeline* p, char* foc, std::int32_t until) {
    discard_files_ahead(p);
    if (p->from_stream) {
        give_back_pipes(p, until);  // their descriptors may be what the frame's file lacked
    }
    for (; p->committed < until; ++p->committed) {
        Slot* slot = slot_of(p, p->committed);
        slot->file = AheadFile{-1, kInTurn, kNewHidden, false, kFileCannotWrite};
        if (interruption() != 0) {
            return kRunInterrupted;
        }
        FrameOutcome outcome = store_serially(p, slot, foc);
        if (outcome.result == kFrameStored) {
            outcome.result = count_stored_frame(p->run, slot->index, foc);
        }
        if (outcome.result != kFrameStored) {
            return end_at_frame(p->run, outcome, slot->index);
        }
    }
    if (until < p->dispatched) {
        return kRunGoesOnSerially;  // frame `until` is still being taken
    }
    if (p->frame_missing) {
        return end_of_walk(p->run, stream_walk(*p), p->dispatched);
    }
    return p->walk_ended && p->dispatched == p->run->info.frame_count ? kRunComplete
                                                                       : kRunGoesOnSerially;
}

RunEnd stop_interrupted(Pipeline* p, char* foc) {
    take_back_slots(&p->ring);
    keep_finished_frames(p, foc);
    discard_files_ahead(p);
    return kRunInterrupted;
}

}  // namespace vidrask
