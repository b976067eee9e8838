// Tests against files over 1 GiB, written by ffmpeg and GStreamer at test
// time in a temporary folder and removed afterwards. Both writers go over
// to OpenDML at 1 GiB: the first "RIFF" part ("AVI ") holds the header
// list, the first frames and "idx1"; the further frames follow in parts
// "RIFF" of type "AVIX", each with its own "movi" list and an "ix00"
// standard index, which the "indx" super index in the header lists; the
// true frame count stands in "dmlh". The count at offset 48 counts only the
// frames of the first part.
//
// Each file is made once and serves every check on it: all frames, each
// compared with ffmpeg's decoding of the same file read through a pipe
// (and that decoding with the writer's source), then -sl on the last frame,
// then (ffmpeg's file) the same file cut short. Each of these runs is then
// made once more through `cat |` and through a FIFO, and must give exactly
// the run on the file: its exit status, every console line but the one
// naming the input, and files of the same names and hashes. The BMP files
// of a run are removed before the next run. At most one big file and its
// BMP files exist at a time (about 4.4 GB): ctest runs these tests one at
// a time (a resource lock in CMakeLists.txt).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "realworld_support.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::count_line;
using vidrask_test::describe;
using vidrask_test::FrameStream;
using vidrask_test::kBanner;
using vidrask_test::kInstallFfmpeg;
using vidrask_test::kInstallGstreamer;
using vidrask_test::kSaving;
using vidrask_test::list_dir;
using vidrask_test::listing;
using vidrask_test::parameter_table;
using vidrask_test::progress_through;
using vidrask_test::read_file;
using vidrask_test::run_in;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::Tools;
using vidrask_test::without_input_line;

constexpr std::int64_t kGiB = std::int64_t{1} << 30;
constexpr int kRate = 25;
const char kInputName[] = "big.avi";
const char kInput[] = "../big.avi";
const char kFirstBmp[] = "f000.bmp";
constexpr int kNameDigits = 3;

// ---------------------------------------------------------------------------
// Where the frames lie, as the test reads the writers' files: enough to
// count the parts and to cut the file inside a chosen frame.
//
// | offset | size | field                                               |
// |--------|------|-----------------------------------------------------|
// | 0      | 4    | tag: "RIFF", "LIST", "00dc", ...                    |
// | 4      | 4    | size of the data behind the header, unsigned        |
// | 8      | 4    | type of a "RIFF" or "LIST": "AVI ", "AVIX", "movi"  |
// A chunk's data is followed by one pad byte when its size is odd.
constexpr std::int64_t kTagOffset = 0;
constexpr std::int64_t kSizeOffset = 4;
constexpr std::int64_t kTypeOffset = 8;
constexpr std::int64_t kChunkHeaderSize = 8;
constexpr std::int64_t kListHeaderSize = 12;

struct FrameChunk {
    std::int64_t data_offset;
    std::uint32_t size;
    int part;  ///< 0: the first "RIFF", 1: the first "AVIX", ...
};

struct ChunkHeader {
    std::string tag;
    std::uint32_t size;
    std::string type;
};

bool read_header(int fd, std::int64_t position, ChunkHeader* header) {
    std::uint8_t bytes[kListHeaderSize];
    if (::pread(fd, bytes, sizeof bytes, position) != static_cast<ssize_t>(sizeof bytes)) {
        return false;
    }
    Bytes view(bytes, bytes + sizeof bytes);
    header->tag.assign(bytes + kTagOffset, bytes + kTagOffset + 4);
    header->size = vidrask_test::get_le(view, kSizeOffset, 4);
    header->type.assign(bytes + kTypeOffset, bytes + kTypeOffset + 4);
    return true;
}

std::int64_t chunk_end(std::int64_t position, std::uint32_t size) {
    return position + kChunkHeaderSize + size + (size & 1);
}

/// Adds the frame chunks ("00dc"/"00db") of the "movi" list at `list`.
void add_frames_of_movi(int fd, std::int64_t list, std::uint32_t list_size, int part,
                        std::vector<FrameChunk>* chunks) {
    std::int64_t end = chunk_end(list, list_size);
    ChunkHeader chunk;
    for (std::int64_t at = list + kListHeaderSize; at < end && read_header(fd, at, &chunk);
         at = chunk_end(at, chunk.size)) {
        if (chunk.tag == "00dc" || chunk.tag == "00db") {
            chunks->push_back(FrameChunk{at + kChunkHeaderSize, chunk.size, part});
        }
    }
}

/// The frame chunks of every "movi" list of every part, in file order.
std::vector<FrameChunk> frame_chunks(const std::string& path) {
    std::vector<FrameChunk> chunks;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return chunks;
    }
    std::int64_t part_start = 0;
    ChunkHeader part;
    for (int index = 0; read_header(fd, part_start, &part) && part.tag == "RIFF"; ++index) {
        std::int64_t part_end = chunk_end(part_start, part.size);
        ChunkHeader list;
        for (std::int64_t at = part_start + kListHeaderSize;
             at < part_end && read_header(fd, at, &list); at = chunk_end(at, list.size)) {
            if (list.tag == "LIST" && list.type == "movi") {
                add_frames_of_movi(fd, at, list.size, index, &chunks);
            }
        }
        part_start = part_end;
    }
    ::close(fd);
    return chunks;
}

// ---------------------------------------------------------------------------
// Runs and checks

struct BigVideo {
    int width;
    int height;
    int frames;
};

std::int64_t file_size(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

RunResult run_vidrask(const std::string& folder, const std::string& sl) {
    return run_in(folder, {vidrask_test::vidrask_binary(), "-fic", kInput, "-foc", kFirstBmp,
                           "-sl", sl});
}

std::string bmp_name(int index) {
    return vidrask_test::numbered_bmp(kNameDigits, index);
}

std::vector<std::string> bmp_names(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back(bmp_name(i));
    }
    return names;
}

void remove_files(const std::string& folder) {
    for (const std::string& name : list_dir(folder)) {
        ::unlink((folder + "/" + name).c_str());
    }
}

/// The list of BMP files in `folder` must be f000.bmp to the `count`-th.
void expect_bmp_files(const std::string& folder, int count) {
    std::vector<std::string> names = list_dir(folder);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(names == bmp_names(count));
}

std::size_t hash_of(const Bytes& bytes) {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

/// What a whole run leaves for the checks after it.
struct Compared {
    Bytes last_frame;                ///< as ffmpeg decodes it
    std::vector<std::size_t> hashes; ///< of every BMP file, whole
};

/// Compares the BMP files of a run of every frame with ffmpeg's decoding of
/// `video`, frame by frame, and that decoding with the writer's `source`:
/// both must hold exactly the video's frames. Stops at the first frame that
/// differs.
Compared expect_every_bmp_is_decoded_frame(const Tools& tools, const std::string& video,
                                           const std::string& folder, const BigVideo& v,
                                           FrameStream* source) {
    Compared compared;
    std::size_t packed = static_cast<std::size_t>(v.width) * vidrask_test::kBytesPerPixel;
    FrameStream decoding(vidrask_test::ffmpeg_decoding(tools, video), v.width, v.height, packed);
    Bytes frame;
    Bytes source_frame;
    for (int i = 0; i < v.frames; ++i) {
        if (!decoding.next(&frame)) {
            ADD_FAILURE() << "ffmpeg decodes only " << i << " frames";
            return compared;
        }
        if (!source->next(&source_frame) || source_frame != frame) {
            ADD_FAILURE() << "ffmpeg does not decode frame " << i << " as its source made it";
            return compared;
        }
        Bytes bmp = read_file(folder + "/" + bmp_name(i));
        if (!vidrask_test::expect_bmp_pixels(bmp, frame.data(), v.width, v.height,
                                             bmp_name(i))) {
            return compared;
        }
        compared.hashes.push_back(hash_of(bmp));
    }
    // The program writes one header for all frames: the first and the last
    // file show it.
    vidrask_test::expect_bmp_header(read_file(folder + "/" + bmp_name(0)), v.width, v.height,
                                    bmp_name(0));
    vidrask_test::expect_bmp_header(read_file(folder + "/" + bmp_name(v.frames - 1)), v.width,
                                    v.height, bmp_name(v.frames - 1));
    std::size_t extra = 0;
    EXPECT_EQ(decoding.finish(&extra), 0);
    EXPECT_EQ(extra, 0u) << "ffmpeg decodes more frames than the program stores";
    EXPECT_EQ(source->finish(&extra), 0);
    EXPECT_EQ(extra, 0u) << "the source makes more frames than the file holds";
    compared.last_frame = frame;
    return compared;
}

/// Runs the program on the big file as a stream, `sl` given, through each
/// of vidrask_test::stream_commands into `folder` (which the run on the
/// file has left empty), and expects exactly `file_run`: its exit status,
/// its console lines but the input's, and files f000.bmp on whose hashes
/// are `hashes`. Empties `folder` after each run.
void expect_stream_runs_match(const std::string& folder, const std::string& sl,
                              const RunResult& file_run,
                              const std::vector<std::size_t>& hashes) {
    for (const std::string& command :
         vidrask_test::stream_commands(kInput, std::string("-foc ") + kFirstBmp + " -sl " + sl)) {
        SCOPED_TRACE(command);
        RunResult run = run_in(folder, {"/bin/sh", "-c", command});
        EXPECT_EQ(run.exit_status, file_run.exit_status) << describe(run);
        EXPECT_EQ(without_input_line(run.output), without_input_line(file_run.output));
        expect_bmp_files(folder, static_cast<int>(hashes.size()));
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            std::string name = bmp_name(static_cast<int>(i));
            if (hash_of(read_file(folder + "/" + name)) != hashes[i]) {
                ADD_FAILURE() << name << " differs from the run on the file";
                break;
            }
        }
        remove_files(folder);
    }
}

/// A run of every frame: exit status 0, the listing with the true count,
/// every progress line and every frame.
Compared expect_every_frame(const Tools& tools, const ScopedTempDir& dir, const BigVideo& v,
                            FrameStream* source) {
    std::string out = dir.file("out");
    RunResult run = run_vidrask(out, "-1");
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_EQ(run.output, kBanner + parameter_table(kInput, kFirstBmp, "-1") +
                              listing(v.width, v.height, v.frames, kRate) + kSaving +
                              progress_through(v.frames - 1, v.frames) + count_line(v.frames));
    expect_bmp_files(out, v.frames);
    Compared compared =
        expect_every_bmp_is_decoded_frame(tools, dir.file(kInputName), out, v, source);
    remove_files(out);
    expect_stream_runs_match(out, "-1", run, compared.hashes);
    return compared;
}

/// -sl on the last frame: that frame alone, and the count line 1.
void expect_last_frame_alone(const ScopedTempDir& dir, const BigVideo& v,
                             const Bytes& last_frame) {
    std::string out = dir.file("out");
    std::string last = std::to_string(v.frames - 1);
    RunResult run = run_vidrask(out, last);
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_EQ(run.output, kBanner + parameter_table(kInput, kFirstBmp, last) +
                              listing(v.width, v.height, v.frames, kRate) + count_line(1));
    expect_bmp_files(out, 1);
    Bytes bmp = read_file(out + "/" + kFirstBmp);
    vidrask_test::expect_bmp_header(bmp, v.width, v.height, kFirstBmp);
    if (last_frame.empty()) {
        ADD_FAILURE() << "no decoded last frame to compare with";
    } else {
        vidrask_test::expect_bmp_pixels(bmp, last_frame.data(), v.width, v.height,
                                        std::string(kFirstBmp) + " (frame " + last + ")");
    }
    remove_files(out);
    expect_stream_runs_match(out, last, run, {hash_of(bmp)});
}

/// Makes the big file with `writer` and checks what the writer made is the
/// case: over `minimum` bytes, in at least `parts` parts, every frame a
/// chunk.
void make_big_file(const ScopedTempDir& dir, const std::vector<std::string>& writer,
                   const BigVideo& v, std::int64_t minimum, int parts) {
    RunResult made = run_in(dir.path(), writer);
    ASSERT_EQ(made.exit_status, 0) << describe(made);
    ASSERT_GT(file_size(dir.file(kInputName)), minimum);
    std::vector<FrameChunk> chunks = frame_chunks(dir.file(kInputName));
    ASSERT_EQ(chunks.size(), static_cast<std::size_t>(v.frames));
    ASSERT_GE(chunks.back().part + 1, parts);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
}

// ffmpeg: 1280 x 720, 800 frames, 2.2 GB: a first part of 389 frames, an
// "AVIX" part of 389 and a second "AVIX" part of 22, the last frames past
// 2 GiB.
TEST(RealWorldBigFile, FfmpegOpenDmlOver2GiBEveryFrameTheLastAloneAndCutShort) {
    Tools tools = vidrask_test::find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    const BigVideo v{1280, 720, 800};
    ScopedTempDir dir;
    std::vector<std::string> writer =
        vidrask_test::ffmpeg_video(tools, v.width, v.height, v.frames, "bgr24");
    writer.push_back(kInputName);
    ASSERT_NO_FATAL_FAILURE(make_big_file(dir, writer, v, 2 * kGiB, 3));

    std::vector<std::string> source_words =
        vidrask_test::ffmpeg_video(tools, v.width, v.height, v.frames, "bgr24");
    source_words.insert(source_words.end(), {"-f", "rawvideo", "pipe:1"});
    std::size_t packed = static_cast<std::size_t>(v.width) * vidrask_test::kBytesPerPixel;
    FrameStream source(source_words, v.width, v.height, packed);
    Compared compared = expect_every_frame(tools, dir, v, &source);
    expect_last_frame_alone(dir, v, compared.last_frame);

    // Cut in the middle of a frame of the second "AVIX" part: the frames
    // before it are stored as before, then the run ends at that frame.
    std::vector<FrameChunk> chunks = frame_chunks(dir.file(kInputName));
    std::size_t first_of_part = 0;
    while (first_of_part < chunks.size() && chunks[first_of_part].part < 2) {
        ++first_of_part;
    }
    ASSERT_LT(first_of_part, chunks.size());
    const int cut = static_cast<int>(first_of_part + (chunks.size() - first_of_part) / 2);
    const FrameChunk& chunk = chunks[static_cast<std::size_t>(cut)];
    ASSERT_EQ(::truncate(dir.file(kInputName).c_str(), chunk.data_offset + chunk.size / 2), 0);

    std::string out = dir.file("out");
    RunResult run = run_vidrask(out, "-1");
    EXPECT_EQ(run.exit_status, 1) << describe(run);
    EXPECT_EQ(run.output, kBanner + parameter_table(kInput, kFirstBmp, "-1") +
                              listing(v.width, v.height, v.frames, kRate) + kSaving +
                              progress_through(cut - 1, v.frames) +
                              "Chyba: nelze nacist snimek #" + std::to_string(cut) + "\n" +
                              count_line(cut));
    expect_bmp_files(out, cut);
    ASSERT_GE(compared.hashes.size(), static_cast<std::size_t>(cut));
    for (int i = 0; i < cut; ++i) {
        if (hash_of(read_file(out + "/" + bmp_name(i))) !=
            compared.hashes[static_cast<std::size_t>(i)]) {
            ADD_FAILURE() << bmp_name(i) << " differs from the run on the whole file";
            break;
        }
    }
    remove_files(out);
    expect_stream_runs_match(
        out, "-1", run,
        std::vector<std::size_t>(compared.hashes.begin(), compared.hashes.begin() + cut));
}

// GStreamer avimux bigfile=true: 1281 x 720 (rows padded to 3844 bytes),
// 400 frames, 1.1 GB: a first part of 388 frames and an "AVIX" part of 12.
TEST(RealWorldBigFile, GstreamerBigfileOver1GiBEveryFrameAndTheLastAlone) {
    Tools tools = vidrask_test::find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    REQUIRE_TOOL(tools.gst_launch, kInstallGstreamer);
    const BigVideo v{1281, 720, 400};
    ScopedTempDir dir;
    std::string caps = vidrask_test::gst_caps("BGR", v.width, v.height);
    std::vector<std::string> writer = vidrask_test::gst_video(tools, v.frames);
    writer.insert(writer.end(), {caps, "!", "avimux", "bigfile=true", "!", "filesink",
                                 std::string("location=") + kInputName});
    ASSERT_NO_FATAL_FAILURE(make_big_file(dir, writer, v, kGiB, 2));

    std::vector<std::string> source_words = vidrask_test::gst_video(tools, v.frames);
    source_words.insert(source_words.end(), {caps, "!", "fdsink", "fd=1"});
    FrameStream source(source_words, v.width, v.height, vidrask_test::padded_row_size(v.width));
    Compared compared = expect_every_frame(tools, dir, v, &source);
    expect_last_frame_alone(dir, v, compared.last_frame);
}

// ffmpeg writing into a pipe: 1920 x 1080, 720 frames, 4.5 GB, all in one
// "movi" list whose size, as the RIFF's, is 0xFFFFFFFF ("not known"), with
// no count in the header. The program reads the pipe as it comes and
// stores the last frame alone (one file, so the test needs no disk for
// the video): the listing counts every frame, the last one 2.5 GB past the
// walk's end at 4 GiB that the list's size would give.
TEST(RealWorldBigFile, FfmpegIntoAPipePast4GiBTheLastFrame) {
    Tools tools = vidrask_test::find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    const BigVideo v{1920, 1080, 720};
    ASSERT_GT(std::int64_t{v.width} * v.height * 3 * v.frames, 4 * kGiB);
    ScopedTempDir dir;
    std::string last = std::to_string(v.frames - 1);
    std::vector<std::string> writer =
        vidrask_test::ffmpeg_video(tools, v.width, v.height, v.frames, "bgr24");
    writer.insert(writer.end(), {"-f", "avi", "pipe:1"});
    std::vector<std::string> reader = {vidrask_test::vidrask_binary(), "-fic", "/dev/stdin",
                                       "-foc", kFirstBmp, "-sl", last};
    RunResult run =
        run_in(dir.path(), {"/bin/sh", "-c", vidrask_test::shell_quoted(writer) + " | " + vidrask_test::shell_quoted(reader)});
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_EQ(run.output, kBanner + parameter_table("/dev/stdin", kFirstBmp, last) +
                              listing(v.width, v.height, v.frames, kRate) + count_line(1));
    ASSERT_TRUE(list_dir(dir.path()) == std::vector<std::string>{kFirstBmp});

    std::vector<std::string> source = vidrask_test::ffmpeg_start(tools);
    source.insert(source.end(), {"-f", "lavfi", "-i", vidrask_test::testsrc(v.width, v.height),
                                 "-vf", "select=eq(n\\," + last + ")", "-frames:v", "1",
                                 "-threads", "1", "-pix_fmt", "bgr24", "-f", "rawvideo",
                                 "pipe:1"});
    std::size_t packed = static_cast<std::size_t>(v.width) * vidrask_test::kBytesPerPixel;
    FrameStream frames(source, v.width, v.height, packed);
    Bytes frame;
    ASSERT_TRUE(frames.next(&frame)) << "ffmpeg gives no frame " << last;
    Bytes bmp = read_file(dir.file(kFirstBmp));
    vidrask_test::expect_bmp_header(bmp, v.width, v.height, kFirstBmp);
    vidrask_test::expect_bmp_pixels(bmp, frame.data(), v.width, v.height, kFirstBmp);
    std::size_t extra = 0;
    EXPECT_EQ(frames.finish(&extra), 0);
}

}  // namespace
