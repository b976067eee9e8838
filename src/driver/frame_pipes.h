// Frames of a stream held in own pipes (file_io.h) on their way from the
// stream to a worker (frame_pipes.cpp): the run's thread moves each frame's
// bytes out of the stream's pipe without copying them, so that it holds
// the stream only for that, and the worker copies them into its frame
// image. Linux only; elsewhere no pipes are made and frames are read.
//
// Internal to the program; not one of the installed headers.
#pragma once

#include <cstdint>

#include "avi/frame_source.h"
#include "avi/input_stream.h"
#include "driver/run.h"

namespace vidrask {

/// Makes the pipes that hold one frame of images of `length` bytes. False,
/// with none made, where they cannot all be had; frames too large for
/// kMaxFramePipes pipes get none.
bool open_frame_pipes(std::int32_t length, FramePipes* pipes);

/// Closes the pipes, with what they hold.
void close_frame_pipes(FramePipes* pipes);

/// Takes the frame at `location`, readable (frame_chunk_readable), which
/// the walk over a stream found last: its bytes go into `pipes` (empty) as
/// far as they can be moved; the bytes that the stream has behind its
/// position, those of a stream that cannot be moved, and those that do not
/// fit are read into `image`. kPixelsRead when the pipes and the image hold
/// the whole frame between them; else as read_frame_pixels says.
/// `ready(context, bytes)`, when given, is told each time the stored bytes
/// before `bytes` are all in their places, in the image or in pipes that
/// are whole, so that they can be taken out while the rest still comes.
using FrameBytesReady = void (*)(void* context, std::int64_t bytes);
PixelRead take_frame_into_pipes(const Run& run, const FrameLocation& location,
                                FramePipes* pipes, std::uint8_t* image, FrameWalk* walk,
                                FrameBytesReady ready = nullptr, void* context = nullptr);

/// Copies the bytes that the pipes hold into their places in `image`,
/// which then holds the whole frame taken by take_frame_into_pipes; the
/// pipes are empty afterwards. False when the pipes cannot be read.
bool empty_pipes_into_image(const Run& run, FramePipes* pipes, std::uint8_t* image);

/// empty_pipes_into_image for the stored bytes of the frame before `upto`
/// only, so that a frame can be taken out of the pipes piece by piece,
/// front to back; the rest stays in the pipes for the next call.
bool pipes_into_image_upto(const Run& run, FramePipes* pipes, std::uint8_t* image,
                           std::int64_t upto);

}  // namespace vidrask
