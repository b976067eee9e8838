// A frame's turn in the threaded run, and what the run does when a turn
// does not store its frame (frame_turn.cpp). Frames are printed in frame
// order: the oldest frame, once done, takes its turn on the run's thread.
//
// The redo rule: a frame whose file fails, however it was written (in its
// turn, ahead, an unnamed file that cannot be made, a name that finds no
// room), takes back every file made ahead and, from a stream, every own
// pipe (emptied into its frame's image), and the frames from it are
// redone with the serial steps, so that the run ends where the serial loop
// ends (files made ahead may hold the space or the inodes that the frame
// lacked, own pipes the descriptors); only those steps print the failure.
// An interruption keeps the frames written whole, in frame order, takes
// back the rest and stops.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include "driver/threaded_run.h"

namespace vidrask {

/// The turn of the oldest frame, done and so the run's thread's: names its
/// file made ahead, or stores it with the serial steps where it waits for
/// its turn. Prints nothing; the frame is not counted yet.
FrameOutcome take_turn(Pipeline* p, Slot* slot, const char* foc);

/// Removes the files made ahead for the frames not yet printed.
void discard_files_ahead(Pipeline* p);

/// After the file of frame `committed` failed, with every slot taken back:
/// the redo rule, for the frames before `until`. `until` is
/// `p->dispatched`, or the frame that the run's thread is taking from a
/// stream while its writer has stalled, whose pipes it keeps. If those
/// frames are stored, the serial steps go on behind them
/// (kRunGoesOnSerially): with frame `until`, once it is taken, where it is
/// not yet.
RunEnd redo_serially(Pipeline* p, char* foc, std::int32_t until);

/// After an interruption: takes every slot back, names and prints the
/// frames whose files the workers wrote whole, in frame order, up to the
/// first that is not, and removes the other files made ahead.
RunEnd stop_interrupted(Pipeline* p, char* foc);

}  // namespace vidrask
