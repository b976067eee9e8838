// The tool driver: the extraction run that turns frames into BMP files and
// the sequence of output file names.
#pragma once

#include <cstdint>

namespace vidrask {

/// The entry point's reading of the command line. Gives `fic`, `foc`
/// (buffers of name_capacity) and `sl` their defaults, then: without user
/// words prints the help screen and returns 1; otherwise parses the words
/// and refuses them when the parser fails, when the two names are equal
/// ignoring the case of A-Z, or when `sl` is below -1 (banner and "Chyba:
/// spatne argumenty", result -1); accepted, it prints the banner and the
/// parameter table and returns 0. Opens no file.
int read_arguments(int argc, char** argv, char* fic, char* foc, std::int32_t* sl);

/// The worker threads that a value of VIDRASK_THREADS (or null) asks for:
/// a whole number of 1 or more, capped at the most the threaded run holds;
/// 0 for anything else, which leaves the choice to the program.
std::int32_t threads_asked(const char* setting);

/// Stores every frame (sl = -1) or frame `sl` of the video `fic` as BMP
/// files named from `foc` (a buffer of name_capacity, advanced in place),
/// with the threads that VIDRASK_THREADS asks for. Prints the listing,
/// progress and the count line. Returns 0, or a negative value after the
/// failure was reported.
int extract_frames(const char* fic, char* foc, std::int32_t sl);

/// extract_frames with the threads given as threads_asked gives them.
int extract_frames_with_threads(const char* fic, char* foc, std::int32_t sl,
                                std::int32_t threads);

/// Turns `name` into the next output name in place by counting up the last
/// run of digits in front of the last '.'. Returns 0, or -1 after "Chyba:
/// nelze generovat dalsi jmeno souboru" with the name unchanged.
int advance_output_name(char* name);

/// advance_output_name without its message: false, with the name
/// unchanged, when there is no next name.
bool next_output_name(char* name);

/// True when the progress line of the next tenth `next_tenth` (1 to 9) is
/// due after frame `index` of `frame_count`: index x 10 / frame_count is
/// strictly greater than next_tenth, decided exactly in integers.
bool progress_line_due(std::int32_t index, std::int32_t frame_count, std::int32_t next_tenth);

}  // namespace vidrask
