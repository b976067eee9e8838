// Fuzz target: the fuzzed bytes are the input video of a whole extraction
// run (AVI reader, frame source, index, BMP output, name advance), with the
// output files going to a scratch folder that is emptied before each run.
// Inputs of even length store every frame; those of odd length store the
// one frame that their last byte names (-1 to 14), so that the range check,
// the one-frame mode and the index readers are fuzzed as well.
//
// The files of each run are checked against a model: its own plain walk
// over the input's bytes in memory, written from the rules of the chunk
// layout below rather than from the program's walk.
//
//   where                          what the model's walk does there
//   the "movi" list (size field    its children from movi_position + 8 to
//   at movi_position)              movi_position + 4 + size, or the file's end
//   behind the first RIFF          each top-level "RIFF" "AVIX" in turn, and
//   (8 + size, + 1 when odd)       in it each "LIST" "movi"; any other
//                                  top-level chunk ends the walk
//   a "LIST" "rec " (size >= 4)    its children, up to its end or its
//                                  parent's, the first
//   "00db"/"00dc", any case        a frame; size 0 repeats the frame before
//   anything else                  passed over: tag (4), size (4), data,
//                                  a pad byte behind an odd size
//
// The first "movi" list runs on to the end of the file, and the walk ends
// there, when its size is 0xFFFFFFFF, or when its children end exactly at
// its end, which is the first RIFF's, with a frame chunk header behind it.
//
// A full run stores frame i as file o<i>.bmp until the first frame that is
// missing, of the wrong size or cut by the end of the file, or until the
// tenth file (the one-digit name then cannot advance). A one-frame run
// stores the walk's frame, or the data of any well-formed frame chunk in
// the file, since a damaged index may point at one; it may end without a
// file when a well-formed frame chunk header has its data cut off.
//
// Stream mode: each input then goes through the run once more as a FIFO
// that a thread fills in random pieces (mostly shorter than a chunk
// header, seeded by the input), so that the program's reads come back
// short at every kind of boundary. The run must store exactly the files
// of the run on the file, with the same result. Two kinds of run may
// differ: a one-frame run where the run on the file took its frame from a
// damaged index (the stream, which has no index to use, must then hold
// the walk's frame), and a run over a first "movi" list that runs past an
// OpenDML part, to which the walk over a file comes back later, or over a
// list in which a frame's data run past the list's end, behind which the
// walk over a file goes on inside those data (the stream's files must be
// the same up to there).
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "avi/avi.h"
#include "avi/frame_source.h"
#include "cli/cli.h"
#include "driver/driver.h"
#include "fuzz_support.h"

namespace {

// Where the main header keeps the width and the height (16 bits each).
constexpr std::size_t kWidthOffset = 64;
constexpr std::size_t kHeightOffset = 68;
constexpr std::int64_t kBmpHeader = 54;
// Frame images up to this size are built; bigger ones that the program
// would still allocate (up to 2 GiB) are skipped: an input of a few KiB
// cannot hold such a frame, so they only add the time of clearing the
// image. Sizes beyond 2^31 - 1 are kept: the program must refuse them.
constexpr std::int64_t kLargestImage = 4 << 20;
// One counter digit: at most 10 output files per run, then the name
// advance fails as it does for out999.bmp.
constexpr const char* kOutputName = "o0.bmp";
constexpr std::int32_t kFrameChoices = 16;
constexpr std::int32_t kOutputFiles = 10;
// The model's walk needs no frames beyond the last one a run can store.
constexpr std::size_t kFramesModelled = kFrameChoices;

// The chunk layout.
constexpr std::int64_t kTagSize = 4;
constexpr std::int64_t kChunkHeader = 8;  // tag, size
constexpr std::int64_t kListHeader = 12;  // tag, size, list type
constexpr std::int64_t kRiffSizeOffset = 4;
constexpr std::int64_t kMoviChildrenFromSize = 8;  // size (4), "movi" (4)
constexpr std::int64_t kMoviDataFromSize = 4;
constexpr std::int64_t kSizeNotKnown = 0xFFFFFFFF;

std::int64_t read16(const std::uint8_t* data, std::size_t offset) {
    return data[offset] | (data[offset + 1] << 8);
}

// The length of every BMP file of the video, or -1 for a file too short to
// say.
std::int64_t image_length(const std::uint8_t* data, std::size_t size) {
    if (size < kHeightOffset + 2) {
        return -1;
    }
    std::int64_t width = read16(data, kWidthOffset);
    std::int64_t height = read16(data, kHeightOffset);
    return kBmpHeader + height * (3 * width + width % 4);
}

/// A frame chunk as the model's walk found it.
struct ModelFrame {
    std::int64_t data;  ///< offset of its data
    std::int64_t size;  ///< its size field
};

/// The model's walk over the input held in memory.
struct ModelWalk {
    const std::uint8_t* bytes;
    std::int64_t size;
    std::vector<ModelFrame> frames;
    /// The end of the first list in which a frame's data ran past the
    /// list's end: the walk over a file goes on behind the list, inside or
    /// before those data, where a stream, which has read them, cannot come
    /// back. -1 when there is none.
    std::int64_t comes_back = -1;

    bool enough() const { return frames.size() >= kFramesModelled; }

    std::int64_t u32(std::int64_t offset) const {
        std::int64_t value = 0;
        for (std::int64_t i = 3; i >= 0; --i) {
            value = value << 8 | bytes[offset + i];
        }
        return value;
    }

    bool tag_at(std::int64_t offset, const char* tag) const {
        return offset + kTagSize <= size && std::memcmp(bytes + offset, tag, kTagSize) == 0;
    }

    /// A list `tag` of type `type` at `offset`, its list type inside the file.
    bool list_at(std::int64_t offset, const char* tag, const char* type) const {
        return offset + kListHeader <= size && tag_at(offset, tag) &&
               u32(offset + kTagSize) >= kTagSize && tag_at(offset + kChunkHeader, type);
    }

    static std::int64_t next_chunk(std::int64_t offset, std::int64_t chunk_size) {
        return offset + kChunkHeader + chunk_size + (chunk_size & 1);
    }
};

bool is_frame_tag(const std::uint8_t* tag) {
    auto lower = [](std::uint8_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return tag[0] == '0' && tag[1] == '0' && lower(tag[2]) == 'd' &&
           (lower(tag[3]) == 'b' || lower(tag[3]) == 'c');
}

/// The children of a list from `begin` to `end`; `depth` counts the lists
/// the walk is in, the "movi" list being 1. Returns where the walk stopped.
std::int64_t walk_children(ModelWalk* walk, std::int64_t begin, std::int64_t end,
                           std::int32_t depth) {
    std::int64_t at = begin;
    while (at + kChunkHeader <= end && !walk->enough()) {
        std::int64_t chunk_size = walk->u32(at + kTagSize);
        if (is_frame_tag(walk->bytes + at)) {
            walk->frames.push_back(ModelFrame{at + kChunkHeader, chunk_size});
            if (ModelWalk::next_chunk(at, chunk_size) > end && walk->comes_back < 0) {
                walk->comes_back = end;
            }
        } else if (walk->list_at(at, "LIST", "rec ") && depth < vidrask::kMaxListDepth) {
            std::int64_t own_end = at + kChunkHeader + chunk_size;
            walk_children(walk, at + kListHeader, own_end < end ? own_end : end, depth + 1);
        }
        at = ModelWalk::next_chunk(at, chunk_size);
    }
    return at;
}

/// A "movi" list whose tag is at `at`: its children, up to its end or the
/// file's.
void walk_movi(ModelWalk* walk, std::int64_t size_field) {
    std::int64_t end = size_field + kMoviDataFromSize + walk->u32(size_field);
    walk_children(walk, size_field + kMoviChildrenFromSize, end < walk->size ? end : walk->size,
                  1);
}

/// The "LIST" "movi" children of the "RIFF" "AVIX" part at `part`.
void walk_part(ModelWalk* walk, std::int64_t part) {
    std::int64_t own_end = part + kChunkHeader + walk->u32(part + kTagSize);
    std::int64_t end = own_end < walk->size ? own_end : walk->size;
    for (std::int64_t at = part + kListHeader; at + kChunkHeader <= end && !walk->enough();) {
        if (walk->list_at(at, "LIST", "movi")) {
            walk_movi(walk, at + kTagSize);
        }
        at = ModelWalk::next_chunk(at, walk->u32(at + kTagSize));
    }
}

/// The first "movi" list, whose size field is at `size_field`, walked.
/// True when it runs on to the end of the file (see the table above).
bool walk_first_movi(ModelWalk* walk, std::int64_t size_field, std::int64_t riff_end) {
    std::int64_t movi_size = walk->u32(size_field);
    std::int64_t children = size_field + kMoviChildrenFromSize;
    if (movi_size == kSizeNotKnown) {
        walk_children(walk, children, walk->size, 1);
        return true;
    }
    std::int64_t own_end = size_field + kMoviDataFromSize + movi_size;
    std::int64_t end = own_end < walk->size ? own_end : walk->size;
    std::int64_t stop = walk_children(walk, children, end, 1);
    bool runs_on = stop == end && end == riff_end && riff_end + kChunkHeader <= walk->size &&
                   is_frame_tag(walk->bytes + riff_end);
    if (runs_on) {
        walk_children(walk, riff_end, walk->size, 1);
    }
    return runs_on;
}

ModelWalk walk_frames(const std::uint8_t* data, std::size_t size, std::int32_t movi_position) {
    ModelWalk walk{data, static_cast<std::int64_t>(size), {}};
    if (movi_position + kTagSize > walk.size || kRiffSizeOffset + kTagSize > walk.size) {
        return walk;
    }
    std::int64_t riff_size = walk.u32(kRiffSizeOffset);
    if (walk_first_movi(&walk, movi_position, kChunkHeader + riff_size + (riff_size & 1))) {
        return walk;
    }
    for (std::int64_t at = kChunkHeader + riff_size + (riff_size & 1);
         at + kChunkHeader <= walk.size && walk.list_at(at, "RIFF", "AVIX") && !walk.enough();
         at = ModelWalk::next_chunk(at, walk.u32(at + kTagSize))) {
        walk_part(&walk, at);
    }
    return walk;
}

/// The pixel area of a BMP file holding the `frame_size` bytes at `offset`
/// (offset -1: all zero), rows turned over for a video stored top row first.
std::string pixels_at(const ModelWalk& walk, const vidrask::AviInfo& info,
                      std::int64_t frame_size, std::int64_t offset) {
    if (offset < 0) {
        return std::string(static_cast<std::size_t>(frame_size), '\0');
    }
    const char* frame = reinterpret_cast<const char*>(walk.bytes + offset);
    if (!info.top_down || frame_size == 0) {
        return std::string(frame, static_cast<std::size_t>(frame_size));
    }
    std::int64_t row = frame_size / info.height;
    std::string pixels;
    for (std::int64_t r = info.height - 1; r >= 0; --r) {
        pixels.append(frame + r * row, static_cast<std::size_t>(row));
    }
    return pixels;
}

/// The location of frame `index` as a run reads it: a dropped frame takes
/// the latest frame with data before it. False when the frame is missing,
/// of the wrong size or cut; `offset` -1 stands for all zero.
bool frame_location(const ModelWalk& walk, std::int64_t index, std::int64_t frame_size,
                    std::int64_t* offset) {
    if (index >= static_cast<std::int64_t>(walk.frames.size())) {
        return false;
    }
    *offset = -1;
    for (std::int64_t i = index; i >= 0; --i) {
        const ModelFrame& frame = walk.frames[static_cast<std::size_t>(i)];
        if (frame.size != 0) {
            *offset = frame.data;
            return frame.size == frame_size && frame.data + frame_size <= walk.size;
        }
    }
    return true;
}

std::string file_content(const std::string& path) {
    std::string content;
    int fd = ::open(path.c_str(), O_RDONLY);
    char chunk[65536];
    ssize_t got;
    while (fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0) {
        content.append(chunk, static_cast<std::size_t>(got));
    }
    if (fd >= 0) ::close(fd);
    return content;
}

std::string output_path(std::int32_t digit) {
    return vidrask_fuzz::scratch_dir() + "/o" + std::to_string(digit) + ".bmp";
}

bool exists(const std::string& path) {
    struct stat file;
    return ::stat(path.c_str(), &file) == 0;
}

/// The pixel area of the BMP file at `path`, after checking its length.
std::string stored_pixels(const std::string& path, std::int64_t length) {
    std::string content = file_content(path);
    if (static_cast<std::int64_t>(content.size()) != length) {
        vidrask_fuzz::fail("a BMP file is not as long as the frame image");
    }
    return content.substr(kBmpHeader);
}

/// A full run: files o0.bmp up to the first frame that cannot be stored,
/// each holding the walk's frame. It succeeds when it stored every frame
/// and could advance the name behind each.
void check_all_frames(const ModelWalk& walk, const vidrask::AviInfo& info, std::int64_t length,
                      int result) {
    std::int64_t frame_size = length - kBmpHeader;
    bool succeeds = info.frame_count < kOutputFiles;
    for (std::int32_t i = 0; i < kOutputFiles; ++i) {
        std::int64_t offset = -1;
        bool stored = i < info.frame_count && frame_location(walk, i, frame_size, &offset);
        if (exists(output_path(i)) != stored) {
            vidrask_fuzz::fail(stored ? "a frame that can be read was not stored"
                                      : "a frame that cannot be read was stored");
        }
        if (!stored) {
            succeeds = succeeds && i >= info.frame_count;
            break;
        }
        if (stored_pixels(output_path(i), length) != pixels_at(walk, info, frame_size, offset)) {
            vidrask_fuzz::fail("a BMP file does not hold the pixels of its frame");
        }
    }
    if ((result == 0) != succeeds) {
        vidrask_fuzz::fail("the result of a full run does not match its files");
    }
}

/// Offsets of the data of every well-formed frame chunk header in the input
/// (a frame tag and the frame size), wherever it lies; `cut` tells whether
/// one has its data cut by the end of the file.
std::vector<std::int64_t> well_formed_frames(const ModelWalk& walk, std::int64_t frame_size,
                                             bool* cut) {
    std::vector<std::int64_t> found;
    *cut = false;
    for (std::int64_t at = 0; at + kChunkHeader <= walk.size; ++at) {
        if (is_frame_tag(walk.bytes + at) && walk.u32(at + kTagSize) == frame_size) {
            if (at + kChunkHeader + frame_size <= walk.size) {
                found.push_back(at + kChunkHeader);
            } else {
                *cut = true;
            }
        }
    }
    return found;
}

/// A one-frame run of frame `sl`.
void check_one_frame(const ModelWalk& walk, const vidrask::AviInfo& info, std::int64_t length,
                     std::int32_t sl, int result) {
    if ((result == 0) != exists(output_path(0))) {
        vidrask_fuzz::fail("the result of a one-frame run does not match its file");
    }
    for (std::int32_t digit = 1; digit < kOutputFiles; ++digit) {
        if (exists(output_path(digit))) {
            vidrask_fuzz::fail("a one-frame run stored more than one file");
        }
    }
    std::int64_t frame_size = length - kBmpHeader;
    std::int64_t offset = -1;
    bool in_range = sl < info.frame_count;
    bool readable = in_range && frame_location(walk, sl, frame_size, &offset);
    bool cut = false;
    std::vector<std::int64_t> others = well_formed_frames(walk, frame_size, &cut);
    if (!exists(output_path(0))) {
        if (readable && !cut) {
            vidrask_fuzz::fail("a frame that can be read was not stored");
        }
        return;
    }
    if (!in_range) {
        vidrask_fuzz::fail("a frame out of range was stored");
    }
    std::string pixels = stored_pixels(output_path(0), length);
    if (readable && pixels == pixels_at(walk, info, frame_size, offset)) {
        return;
    }
    for (std::int64_t other : others) {
        if (pixels == pixels_at(walk, info, frame_size, other)) {
            return;  // what a damaged index pointed at
        }
    }
    vidrask_fuzz::fail("a BMP file does not hold the pixels of a frame of the input");
}

void check_outputs(const std::uint8_t* data, std::size_t size, std::int64_t length,
                   std::int32_t sl, const std::string& input, int result) {
    vidrask::AviInfo info{};
    int fd = ::open(input.c_str(), O_RDONLY);
    bool readable = vidrask::read_avi_header(fd, &info) == 0;
    ::close(fd);
    if (!readable || length > INT32_MAX) {
        if (result == 0) {
            vidrask_fuzz::fail("a run over a video that cannot be read succeeded");
        }
        for (std::int32_t digit = 0; digit < kOutputFiles; ++digit) {
            if (exists(output_path(digit))) {
                vidrask_fuzz::fail("a file was stored from a video that cannot be read");
            }
        }
        return;
    }
    ModelWalk walk = walk_frames(data, size, info.movi_position);
    if (sl < 0) {
        check_all_frames(walk, info, length, result);
    } else {
        check_one_frame(walk, info, length, sl, result);
    }
}

// --- stream mode -----------------------------------------------------------

constexpr const char* kFifoName = "in.fifo";
// Pieces of 1 to 17 bytes, one in four up to 4 KiB.
constexpr std::size_t kShortPiece = 17;
constexpr std::size_t kLongPiece = 4096;

/// The files o0.bmp to o9.bmp in the scratch folder, "" for a missing one.
std::vector<std::string> stored_files() {
    std::vector<std::string> files;
    for (std::int32_t digit = 0; digit < kOutputFiles; ++digit) {
        files.push_back(exists(output_path(digit)) ? file_content(output_path(digit)) : "");
    }
    return files;
}

void remove_stored_files() {
    for (std::int32_t digit = 0; digit < kOutputFiles; ++digit) {
        ::unlink(output_path(digit).c_str());
    }
}

/// Writes the input to the FIFO `path` in random pieces, until all of it
/// is written or the run has stopped reading.
void feed(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::uint32_t seed = 2166136261u;  // FNV-1a of the input
    for (std::size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 16777619u;
    }
    std::minstd_rand random(seed);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the run
    for (std::size_t done = 0; fd >= 0 && done < size;) {
        std::size_t most = random() % 4 == 0 ? kLongPiece : kShortPiece;
        std::size_t piece = 1 + random() % most;
        ssize_t put = ::write(fd, data + done, piece < size - done ? piece : size - done);
        if (put <= 0) {
            break;  // EPIPE: the run has stopped reading
        }
        done += static_cast<std::size_t>(put);
    }
    if (fd >= 0) ::close(fd);
}

/// The run of `sl` once more, its input a FIFO fed the same bytes and its
/// first output name `output` again (a run advances the name in `foc`).
int run_streamed(const std::uint8_t* data, std::size_t size, const std::string& output,
                 char* foc, std::int32_t sl) {
    std::strcpy(foc, output.c_str());
    std::string fifo = vidrask_fuzz::scratch_dir() + "/" + kFifoName;
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        vidrask_fuzz::fail("cannot make the FIFO of the stream mode");
    }
    std::thread feeder(feed, fifo, data, size);
    int result = vidrask::extract_frames(fifo.c_str(), foc, sl);
    feeder.join();
    ::unlink(fifo.c_str());
    return result;
}

/// A one-frame run through the stream that differs from the run on the
/// file: it must store the walk's frame when that can be read, and nothing
/// else.
void check_streamed_frame_is_the_walks(const std::uint8_t* data, std::size_t size,
                                       std::int64_t length, const std::string& input,
                                       std::int32_t sl, int result) {
    vidrask::AviInfo info{};
    int fd = ::open(input.c_str(), O_RDONLY);
    bool readable = vidrask::read_avi_header(fd, &info) == 0 && length <= INT32_MAX;
    ::close(fd);
    ModelWalk walk = walk_frames(data, size, info.movi_position);
    std::int64_t frame_size = length - kBmpHeader;
    std::int64_t offset = -1;
    bool stored =
        readable && sl < info.frame_count && frame_location(walk, sl, frame_size, &offset);
    std::vector<std::string> files = stored_files();
    for (std::int32_t digit = 1; digit < kOutputFiles; ++digit) {
        if (!files[static_cast<std::size_t>(digit)].empty()) {
            vidrask_fuzz::fail("a one-frame run through a stream stored more than one file");
        }
    }
    if ((result == 0) != stored || files[0].empty() == stored) {
        vidrask_fuzz::fail(
            "a one-frame run through a stream differs from the run on the file and the walk");
    }
    if (stored && (static_cast<std::int64_t>(files[0].size()) != length ||
                   files[0].substr(kBmpHeader) != pixels_at(walk, info, frame_size, offset))) {
        vidrask_fuzz::fail("a one-frame run through a stream stored another frame than the walk's");
    }
}

/// True when the "movi" list whose size field is at `size_field` runs (up
/// to its end or the file's) past `riff_end`, where a "RIFF" "AVIX" part
/// starts.
bool movi_runs_into_part(const ModelWalk& walk, std::int64_t size_field, std::int64_t riff_end) {
    std::int64_t movi_end = size_field + kMoviDataFromSize + walk.u32(size_field);
    return (movi_end < walk.size ? movi_end : walk.size) > riff_end &&
           walk.list_at(riff_end, "RIFF", "AVIX");
}

/// Where the walk over a file comes back to a part it passed over: a
/// "movi" list of the first RIFF or of a part runs past the end of its
/// RIFF, where a "RIFF" "AVIX" part starts. Returns the first such offset,
/// or -1. A stream cannot come back, unless the list's walk lands right on
/// the part (it then walks the part there, as a part); its run may differ
/// from the run on the file from the first frame at or behind that offset.
std::int64_t part_passed_over(const ModelWalk& walk, std::int64_t movi_position) {
    if (movi_position + kTagSize > walk.size || kRiffSizeOffset + kTagSize > walk.size ||
        walk.u32(movi_position) == kSizeNotKnown) {
        return -1;  // a list that runs to the end has no part behind it
    }
    std::int64_t riff_size = walk.u32(kRiffSizeOffset);
    std::int64_t at = kChunkHeader + riff_size + (riff_size & 1);
    if (movi_runs_into_part(walk, movi_position, at)) {
        return at;
    }
    for (; at + kListHeader <= walk.size && walk.list_at(at, "RIFF", "AVIX");
         at = ModelWalk::next_chunk(at, walk.u32(at + kTagSize))) {
        std::int64_t own_end = ModelWalk::next_chunk(at, walk.u32(at + kTagSize));
        std::int64_t end = own_end < walk.size ? own_end : walk.size;
        for (std::int64_t child = at + kListHeader; child + kChunkHeader <= end;
             child = ModelWalk::next_chunk(child, walk.u32(child + kTagSize))) {
            if (walk.list_at(child, "LIST", "movi") &&
                movi_runs_into_part(walk, child + kTagSize, own_end)) {
                return own_end;
            }
        }
    }
    return -1;
}

/// A stream run over an input whose walk comes back to the part at
/// `passed`, or to bytes behind a frame's data there: in a full run (`sl` -1), the files of frames whose chunks lie
/// before it are those of the run on the file; behind them, and in a
/// one-frame run, come only whole BMP files, in turn.
void check_streamed_before_part(const std::vector<std::string>& file_run,
                                const ModelWalk& walk, std::int64_t length, std::int32_t sl,
                                std::int64_t passed) {
    std::vector<std::string> files = stored_files();
    bool ended = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        bool before =
            sl < 0 && i < walk.frames.size() && walk.frames[i].data - kChunkHeader < passed;
        if (before && files[i] != file_run[i]) {
            vidrask_fuzz::fail("a run through a stream differs from the run on the file "
                               "before a part that the walk comes back to");
        }
        bool out_of_turn = ended || (sl >= 0 && i > 0);
        if (!files[i].empty() &&
            (out_of_turn || static_cast<std::int64_t>(files[i].size()) != length)) {
            vidrask_fuzz::fail("a run through a stream stored a file out of turn or cut");
        }
        ended = ended || files[i].empty();
    }
}

/// Stream mode: the files and the result of the run on the file `input`,
/// now through a FIFO.
void check_streamed(const std::uint8_t* data, std::size_t size, std::int64_t length,
                    const std::string& input, const std::string& output, char* foc,
                    std::int32_t sl, int file_result) {
    std::vector<std::string> file_run = stored_files();
    remove_stored_files();
    int result = run_streamed(data, size, output, foc, sl);
    if (result == file_result && stored_files() == file_run) {
        return;
    }
    vidrask::AviInfo info{};
    int fd = ::open(input.c_str(), O_RDONLY);
    bool readable = vidrask::read_avi_header(fd, &info) == 0;
    ::close(fd);
    ModelWalk walk = walk_frames(data, size, info.movi_position);
    std::int64_t passed = readable ? part_passed_over(walk, info.movi_position) : -1;
    if (readable && walk.comes_back >= 0 && (passed < 0 || walk.comes_back < passed)) {
        passed = walk.comes_back;
    }
    if (passed >= 0 && length >= 0) {
        check_streamed_before_part(file_run, walk, length, sl, passed);
        return;
    }
    if (sl < 0 || length < 0) {
        vidrask_fuzz::fail("a run through a stream differs from the run on the file");
    }
    check_streamed_frame_is_the_walks(data, size, length, input, sl, result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vidrask_fuzz::silence_stdout();
    std::signal(SIGPIPE, SIG_IGN);  // a feeder meets a FIFO the run has stopped reading
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int64_t length = image_length(data, size);
    if (length > kLargestImage && length <= INT32_MAX) {
        return 0;
    }
    vidrask_fuzz::empty_scratch_dir();
    std::string input = vidrask_fuzz::write_scratch_file("in.avi", data, size);
    static char foc[vidrask::name_capacity];
    std::string output = vidrask_fuzz::scratch_dir() + "/" + kOutputName;
    std::strcpy(foc, output.c_str());
    std::int32_t sl = size % 2 == 0 ? -1 : data[size - 1] % kFrameChoices - 1;
    int result = vidrask::extract_frames(input.c_str(), foc, sl);
    if (result > 0) {
        vidrask_fuzz::fail("extract_frames returned a positive value");
    }
    if (length >= 0) {
        check_outputs(data, size, length, sl, input, result);
    } else if (exists(output_path(0))) {
        vidrask_fuzz::fail("a file was stored from a video without a header");
    }
    check_streamed(data, size, length, input, output, foc, sl, result);
    return 0;
}
