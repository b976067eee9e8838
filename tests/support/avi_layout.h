// AVI files of any layout for tests, assembled chunk by chunk: a header
// list whose fixed part is the program's own writer's (so that the header
// reader sees its standard offsets), with an optional second stream, an
// OpenDML "odml" list and an "indx" super index; a "movi" list holding any
// sequence of chunks ("rec " lists, JUNK, sound chunks, dropped and odd-size
// chunks); an "idx1"; further "RIFF AVIX" parts with "ix00" indexes. The
// indexes are filled in once every chunk has its place, so that they point
// where the chunks really are; a test that wants them wrong edits the bytes.
//
// Index layouts written here (little-endian):
//   "idx1" entry (16 bytes): tag (4), flags (4), offset of the chunk header
//     from the "movi" type field (4; absolute when `absolute_idx1`), size (4)
//   "ix00" (standard index): longs per entry 2 (2), sub type 0 (1), type 1
//     (1), entries (4), chunk id "00db" (4), base offset (8), reserved (4),
//     then entries: offset of the chunk's data from the base (4), size (4)
//   "indx" (super index): longs per entry 4 (2), sub type 0 (1), type 0
//     (1), entries (4), chunk id "00db" (4), reserved (12), then entries:
//     file offset of an "ix00" chunk header (8), its size with header (4),
//     frames it covers (4)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/avi_fixture.h"  // put_u32
#include "support/test_support.h"

namespace vidrask_test {

/// What an index chunk of the layout is, filled in by build_layout.
enum class IndexKind { none, idx1, ix00, indx };

/// One chunk of a file being built: a leaf (tag, data) or a list ("RIFF",
/// "LIST": tag, list type, children).
struct Chunk {
    std::string tag;
    std::string list_type;          ///< lists only
    Bytes data;                     ///< leaves only
    std::vector<Chunk> children;    ///< lists only
    std::int64_t declared_size;     ///< the size field to write; -1: the true size
    std::int32_t stream;            ///< stream number of a data chunk, -1 for others
    IndexKind index;                ///< an index to fill in
    std::int32_t index_first;       ///< ix00: first frame chunk it covers (file order)
    std::int32_t index_count;       ///< ix00: frame chunks it covers
};

Chunk leaf(const std::string& tag, const Bytes& data);
Chunk list(const std::string& tag, const std::string& type, std::vector<Chunk> children);

/// The chunk of frame `frame` of stream 0: frame_pixels(width, height, frame).
Chunk frame_chunk(std::int32_t width, std::int32_t height, std::int32_t frame,
                  const std::string& tag = "00db");
/// A frame chunk of size 0 (a dropped frame).
Chunk dropped_frame(const std::string& tag = "00db");
/// A frame chunk of `size` bytes of a pattern (for a size that is wrong).
Chunk sized_frame(std::int64_t size, const std::string& tag = "00db");
/// Frame chunks `first` to `first + count - 1`.
std::vector<Chunk> frame_chunks(std::int32_t width, std::int32_t height, std::int32_t first,
                                std::int32_t count);
/// A sound chunk "01wb" of `size` bytes (stream 1).
Chunk sound_chunk(std::int64_t size);
/// A "JUNK" chunk of `size` zero bytes.
Chunk junk_chunk(std::int64_t size);
Chunk rec_list(std::vector<Chunk> children);
Chunk movi_list(std::vector<Chunk> children);
/// An "idx1" of every stream chunk of the first "RIFF" part.
Chunk idx1_chunk();
/// An "ix00" of frame chunks `first` to `first + count - 1` (file order).
Chunk ix00_chunk(std::int32_t first, std::int32_t count);
/// A "RIFF" "AVIX" part with one "movi" list.
Chunk avix_part(std::vector<Chunk> movi_children);

/// The header list and its settings. The fixed part (main header, first
/// stream's "strh" and "strf") comes from the program's writer, so that
/// offsets 0 to 211 are the standard ones; the rest follows it.
struct HeaderSettings {
    std::int32_t width = 4;
    std::int32_t height = 2;
    std::int32_t frames_per_second = 25;
    std::uint32_t total_frames = 0;       ///< 4 bytes at 48
    std::uint32_t streams = 1;            ///< 4 bytes at 56
    std::string first_stream_type = "vids";
    bool top_down = false;                ///< negative bitmap height at 180
    bool sound_stream = false;            ///< a second "strl" of type "auds"
    std::int64_t dmlh_total = -1;         ///< an "odml" list with a "dmlh" of this total
    std::int32_t super_index_entries = 0; ///< an "indx" in the first "strl" with this many entries
};

Chunk header_list(const HeaderSettings& settings);

/// The settings of a video of width x height whose main header gives
/// `total_frames`, the others at their defaults.
HeaderSettings video_header(std::int32_t width, std::int32_t height, std::uint32_t total_frames);

/// `settings` with a second stream, of sound, behind the video stream.
HeaderSettings with_sound(HeaderSettings settings);

/// The first part: "RIFF" "AVI " with the header list and `rest` (JUNK,
/// "movi", "idx1", ...).
Chunk avi_part(const HeaderSettings& settings, std::vector<Chunk> rest);

/// A built file and where its chunks went.
struct Layout {
    Bytes bytes;
    std::vector<std::int64_t> frame_headers;  ///< file offset of each frame chunk's header
    std::int64_t movi_type = -1;              ///< offset of the first "movi" type field
    std::int64_t idx1_header = -1;            ///< offset of the "idx1" chunk header
    std::vector<std::int64_t> ix00_headers;   ///< offset of each "ix00" chunk header
    std::int64_t indx_header = -1;            ///< offset of the "indx" chunk header
};

/// An OpenDML file of two parts: frames 0 to `first_part` - 1 in the first
/// "movi" (with an idx1 of them), the rest of `frames` in a "RIFF" "AVIX".
/// With `indexes`, an "indx" of two entries in the header and an "ix00" in
/// each "movi". The frames are settings.width x settings.height.
Layout two_part_video(HeaderSettings settings, std::int32_t first_part, std::int32_t frames,
                      bool indexes);

/// The chunks of frames 0 to `frames` - 1 of stream 0, back to back but for
/// a "JUNK" chunk of 4 bytes behind frame `junk_behind`: frame
/// `junk_behind` + 1 is not where the frame before it ends.
std::vector<Chunk> frames_with_junk_behind(std::int32_t width, std::int32_t height,
                                           std::int32_t frames, std::int32_t junk_behind);

/// A file of one "RIFF" part: a header of `frames` frames of width x height
/// at `frames_per_second`, the "movi" list holding `movi`, and an "idx1".
Bytes one_movi_video(std::int32_t width, std::int32_t height, std::int32_t frames_per_second,
                     std::int32_t frames, std::vector<Chunk> movi);

/// Serialises the top-level chunks in order (pad byte behind odd data) and
/// fills in every index. With `absolute_idx1`, the "idx1" offsets are file
/// offsets.
Layout build_layout(const std::vector<Chunk>& top_level, bool absolute_idx1 = false);

}  // namespace vidrask_test
