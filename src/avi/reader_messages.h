// Two messages of the AVI readers of avi.h that the program's run prints
// as well: it reads its frames through the frame source, which prints
// nothing, and it judges the frame count of a stream only at the stream's
// end. Each is defined beside the reader that prints it.
//
// Internal to the program (src/avi/ and src/driver/); not one of the
// installed headers.
#pragma once

#include <cstdint>

namespace vidrask {

/// "Chyba: spatny format souboru", for a video the header reader refuses
/// (avi_reader.cpp).
void print_wrong_format();

/// "Chyba: nelze nacist snimek #index", for a frame that cannot be read
/// (frame_reader.cpp).
void print_unreadable_frame(std::int32_t index);

}  // namespace vidrask
