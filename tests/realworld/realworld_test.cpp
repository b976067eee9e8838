// Tests against AVI files written by real programs. ffmpeg and GStreamer
// make small uncompressed videos at test time; the program splits them, and
// every BMP file it writes is compared with the frames as ffmpeg decodes
// them from the same file, row by row, so that a flipped, shifted or padded
// frame fails. ffmpeg also reads the BMP files back on its own. The kinds of
// file the program does not take (other pixel formats, a sound track) must be
// refused without a single BMP file.
//
// What the writers make (ffmpeg 5.1, GStreamer 1.22):
// - ffmpeg -c:v rawvideo -pix_fmt bgr24: handler code empty, "strf" at 164,
//   height -H at 180 (rows top first), 24 bits, no compression; a JUNK chunk
//   (the room for an index) and an odml JUNK inside the header list, then an
//   INFO list and a JUNK chunk before "movi"; frames tagged "00dc", rows
//   padded to 4 bytes. -flipped_raw_rgb 1 writes a positive height but does
//   not turn the rows: with -vf vflip it makes a proper bottom-up file.
// - GStreamer avimux with video/x-raw,format=BGR (16 to 4096 pixels each
//   way): handler code empty, positive height, rows bottom first and padded
//   to 4 bytes, an odml list inside the header list, frames tagged "00db".
// Tags (ffmpeg -metadata, GStreamer taginject) go into an INFO list between
// the header list and "movi". Both writers put nothing but the frames into
// "movi" for a file below 1 GiB with one video stream, so that the frames
// lie back to back.
//
// The tools are found on PATH. When one is missing the tests skip and say
// what to install; when the environment variable VIDRASK_CI is 1 they fail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::count_line;
using vidrask_test::list_dir;
using vidrask_test::listing;
using vidrask_test::read_file;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;

// BMP file header and info header fields that the checks read.
constexpr std::size_t kBmpMagicOffset = 0;        // "BM"
constexpr std::size_t kBmpFileSizeOffset = 2;     // 4 bytes
constexpr std::size_t kBmpPixelStartOffset = 10;  // 4 bytes
constexpr std::size_t kBmpInfoSizeOffset = 14;    // 4 bytes, 40
constexpr std::size_t kBmpWidthOffset = 18;       // 4 bytes, signed
constexpr std::size_t kBmpHeightOffset = 22;      // 4 bytes, signed, > 0: bottom-up
constexpr std::size_t kBmpPlanesOffset = 26;      // 2 bytes, 1
constexpr std::size_t kBmpBitCountOffset = 28;    // 2 bytes, 24
constexpr std::size_t kBmpCompressionOffset = 30; // 4 bytes, 0
constexpr std::size_t kBmpHeaderSize = 54;
constexpr std::size_t kBmpInfoHeaderSize = 40;
constexpr int kBytesPerPixel = 3;

const char kWrongFormat[] = "Chyba: spatny format souboru\n";
const char kInputName[] = "in.avi";
const char kOutputFolder[] = "out";

// ---------------------------------------------------------------------------
// Finding the tools

bool in_ci() {
    const char* flag = std::getenv("VIDRASK_CI");
    return flag != nullptr && std::string(flag) == "1";
}

/// The full path of an executable `name` found on PATH as a shell would
/// find it, or "" when there is none.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

/// Paths of the peer programs; empty when not found.
struct Tools {
    std::string ffmpeg;
    std::string ffprobe;
    std::string gst_launch;
};

Tools find_tools() {
    return Tools{find_on_path("ffmpeg"), find_on_path("ffprobe"),
                 find_on_path("gst-launch-1.0")};
}

const char kInstallFfmpeg[] = "install ffmpeg (apt-get install ffmpeg) to run this test";
const char kInstallGstreamer[] =
    "install GStreamer's tools (apt-get install gstreamer1.0-tools "
    "gstreamer1.0-plugins-base gstreamer1.0-plugins-good) to run this test";

// Ends the test when a tool is missing: a failure in CI, a skip elsewhere.
#define REQUIRE_TOOL(path, advice)                                          \
    do {                                                                    \
        if ((path).empty()) {                                               \
            if (in_ci()) {                                                  \
                FAIL() << "missing in CI: " << (advice);                    \
            }                                                               \
            GTEST_SKIP() << (advice);                                       \
        }                                                                   \
    } while (false)

// ---------------------------------------------------------------------------
// Running programs

RunResult run_in(const std::string& folder, const std::vector<std::string>& words) {
    return vidrask_test::run_program(words, folder);
}

std::string describe(const RunResult& run) {
    return "exit status " + std::to_string(run.exit_status) + "\nstdout:\n" + run.output +
           "\nstderr:\n" + run.errors;
}

/// ffmpeg's test picture, `frames` frames of width x height at 25 per
/// second, as uncompressed AVI of pixel format `pix_fmt`.
std::vector<std::string> ffmpeg_video(const Tools& tools, int width, int height, int frames,
                                      const std::string& pix_fmt) {
    return {tools.ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
            "-frames:v", std::to_string(frames), "-c:v", "rawvideo", "-pix_fmt", pix_fmt};
}

/// The caps of GStreamer's SMPTE bars of the given raw format and size.
std::string gst_caps(const std::string& format, int width, int height) {
    return "video/x-raw,format=" + format + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=25/1";
}

/// Decodes every frame of `input` (in `folder`) with ffmpeg to packed BGR,
/// top row first and no row padding, and returns the bytes.
Bytes decode_with_ffmpeg(const Tools& tools, const std::string& folder,
                         const std::string& input, const std::string& raw_name) {
    RunResult run = run_in(folder, {tools.ffmpeg, "-nostdin", "-v", "error", "-y", "-i", input,
                                    "-f", "rawvideo", "-pix_fmt", "bgr24", raw_name});
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    return run.exit_status == 0 ? read_file(folder + "/" + raw_name) : Bytes();
}

// ---------------------------------------------------------------------------
// BMP checks

std::uint32_t get_le(const Bytes& bytes, std::size_t offset, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value * 256 + bytes[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

std::size_t bmp_row_size(int width) {
    std::size_t packed = static_cast<std::size_t>(width) * kBytesPerPixel;
    return (packed + 3) / 4 * 4;
}

/// Checks the header of a 24-bit bottom-up BMP file of width x height.
void expect_bmp_header(const Bytes& bmp, int width, int height, const std::string& name) {
    std::size_t size = kBmpHeaderSize + bmp_row_size(width) * static_cast<std::size_t>(height);
    ASSERT_EQ(bmp.size(), size) << name;
    EXPECT_EQ(bmp[kBmpMagicOffset], 'B') << name;
    EXPECT_EQ(bmp[kBmpMagicOffset + 1], 'M') << name;
    EXPECT_EQ(get_le(bmp, kBmpFileSizeOffset, 4), size) << name;
    EXPECT_EQ(get_le(bmp, kBmpPixelStartOffset, 4), kBmpHeaderSize) << name;
    EXPECT_EQ(get_le(bmp, kBmpInfoSizeOffset, 4), kBmpInfoHeaderSize) << name;
    EXPECT_EQ(static_cast<std::int32_t>(get_le(bmp, kBmpWidthOffset, 4)), width) << name;
    EXPECT_EQ(static_cast<std::int32_t>(get_le(bmp, kBmpHeightOffset, 4)), height) << name;
    EXPECT_EQ(get_le(bmp, kBmpPlanesOffset, 2), 1u) << name;
    EXPECT_EQ(get_le(bmp, kBmpBitCountOffset, 2), 24u) << name;
    EXPECT_EQ(get_le(bmp, kBmpCompressionOffset, 4), 0u) << name;
}

/// Compares the pixel rows of a BMP file (bottom row first, each padded to
/// 4 bytes) with frame `index` of `decoded` (top row first, packed). Reports
/// the first row that differs and stops there.
void expect_bmp_pixels(const Bytes& bmp, const Bytes& decoded, int index, int width,
                       int height, const std::string& name) {
    std::size_t packed = static_cast<std::size_t>(width) * kBytesPerPixel;
    std::size_t frame_start = packed * static_cast<std::size_t>(height) *
                              static_cast<std::size_t>(index);
    ASSERT_GE(decoded.size(), frame_start + packed * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* bmp_row =
            bmp.data() + kBmpHeaderSize + bmp_row_size(width) * static_cast<std::size_t>(y);
        const std::uint8_t* picture_row =
            decoded.data() + frame_start + packed * static_cast<std::size_t>(height - 1 - y);
        if (!std::equal(bmp_row, bmp_row + packed, picture_row)) {
            ADD_FAILURE() << name << ": BMP row " << y << " (from the bottom) is not row "
                          << height - 1 - y << " of frame " << index << " as ffmpeg decodes it";
            return;
        }
    }
}

/// The picture must differ between its top and bottom rows, or a flipped
/// frame would pass.
void expect_not_symmetric(const Bytes& decoded, int width, int height) {
    if (height < 2) {
        return;
    }
    std::size_t packed = static_cast<std::size_t>(width) * kBytesPerPixel;
    bool symmetric = true;
    for (int y = 0; y < height / 2 && symmetric; ++y) {
        symmetric = std::equal(decoded.begin() + static_cast<std::ptrdiff_t>(packed * y),
                               decoded.begin() + static_cast<std::ptrdiff_t>(packed * (y + 1)),
                               decoded.begin() +
                                   static_cast<std::ptrdiff_t>(packed * (height - 1 - y)));
    }
    EXPECT_FALSE(symmetric) << "the test picture reads the same upside down";
}

std::string bmp_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.bmp", index);
    return name;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

/// A fresh folder for the program's BMP files, so that its listing shows
/// exactly what the program wrote.
std::string make_output_folder(const ScopedTempDir& dir) {
    std::string folder = dir.file(kOutputFolder);
    EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    return folder;
}

std::vector<std::string> bmp_files_in(const std::string& folder) {
    std::vector<std::string> bmps;
    for (const std::string& name : list_dir(folder)) {
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".bmp") == 0) {
            bmps.push_back(name);
        }
    }
    return bmps;
}

/// The width and height of an image as ffprobe reads them: "W,H".
std::string probe_size(const Tools& tools, const std::string& folder, const std::string& name) {
    RunResult run = run_in(folder, {tools.ffprobe, "-v", "error", "-select_streams", "v:0",
                                    "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                    name});
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    std::string size = run.output;
    while (!size.empty() && (size.back() == '\n' || size.back() == '\r')) {
        size.pop_back();
    }
    return size;
}

// ---------------------------------------------------------------------------
// Videos the program reads

enum class Writer {
    kFfmpegTopDown,   // ffmpeg's default: negative height, rows top first
    kFfmpegBottomUp,  // ffmpeg -vf vflip -flipped_raw_rgb 1: positive height
    kFfmpegTagged,    // top-down, with a title and a comment in the INFO list
    kGstreamer,       // GStreamer avimux: positive height, rows bottom first
    kGstreamerTagged, // the same with an INFO list (odd-sized entries) before "movi"
};

bool is_gstreamer(Writer writer) {
    return writer == Writer::kGstreamer || writer == Writer::kGstreamerTagged;
}

struct VideoCase {
    Writer writer;
    int width;
    int height;
    int frames;
};

std::string writer_name(Writer writer) {
    switch (writer) {
    case Writer::kFfmpegTopDown:
        return "ffmpeg_top_down";
    case Writer::kFfmpegBottomUp:
        return "ffmpeg_bottom_up";
    case Writer::kFfmpegTagged:
        return "ffmpeg_tagged";
    case Writer::kGstreamer:
        return "gstreamer";
    case Writer::kGstreamerTagged:
        return "gstreamer_tagged";
    }
    return "unknown";
}

std::string describe_case(const VideoCase& c) {
    return writer_name(c.writer) + "_" + std::to_string(c.width) + "x" +
           std::to_string(c.height);
}

// Shown by GoogleTest for a failing case instead of the case's bytes.
void PrintTo(const VideoCase& c, std::ostream* out) {
    *out << describe_case(c) << ", " << c.frames << " frames";
}

std::string case_name(const testing::TestParamInfo<VideoCase>& info) {
    return describe_case(info.param);
}

/// The command that writes the case's video as `kInputName`.
std::vector<std::string> writer_command(const Tools& tools, const VideoCase& c) {
    if (is_gstreamer(c.writer)) {
        std::vector<std::string> words = {tools.gst_launch, "-q", "videotestsrc",
                                          "pattern=smpte",
                                          "num-buffers=" + std::to_string(c.frames), "!",
                                          gst_caps("BGR", c.width, c.height), "!"};
        if (c.writer == Writer::kGstreamerTagged) {
            words.insert(words.end(), {"taginject", "tags=title=abc,comment=xy", "!"});
        }
        words.insert(words.end(), {"avimux", "!", "filesink",
                                   std::string("location=") + kInputName});
        return words;
    }
    std::vector<std::string> words = ffmpeg_video(tools, c.width, c.height, c.frames, "bgr24");
    if (c.writer == Writer::kFfmpegTagged) {
        words.insert(words.end(), {"-metadata", "title=abc", "-metadata", "comment=xy"});
    }
    if (c.writer == Writer::kFfmpegBottomUp) {
        // The option only marks the rows as bottom first; the filter turns them.
        words.insert(words.end(), {"-vf", "vflip", "-flipped_raw_rgb", "1"});
    }
    words.push_back(kInputName);
    return words;
}

/// The same frames as the writer's source gives them, without a file in
/// between (packed BGR, top row first): the anchor that shows the decoded
/// reference itself is the right way up.
Bytes source_frames(const Tools& tools, const std::string& folder, const VideoCase& c) {
    const std::string raw_name = "source.raw";
    if (!is_gstreamer(c.writer)) {
        std::vector<std::string> words =
            ffmpeg_video(tools, c.width, c.height, c.frames, "bgr24");
        words.insert(words.end(), {"-f", "rawvideo", raw_name});
        RunResult run = run_in(folder, words);
        EXPECT_EQ(run.exit_status, 0) << describe(run);
        return run.exit_status == 0 ? read_file(folder + "/" + raw_name) : Bytes();
    }
    RunResult run = run_in(folder, {tools.gst_launch, "-q", "videotestsrc", "pattern=smpte",
                                    "num-buffers=" + std::to_string(c.frames), "!",
                                    gst_caps("BGR", c.width, c.height), "!", "filesink",
                                    "location=" + raw_name});
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    if (run.exit_status != 0) {
        return Bytes();
    }
    // GStreamer pads each BGR row to 4 bytes; drop the padding.
    Bytes padded = read_file(folder + "/" + raw_name);
    std::size_t packed = static_cast<std::size_t>(c.width) * kBytesPerPixel;
    std::size_t stride = bmp_row_size(c.width);
    Bytes frames;
    for (std::size_t start = 0; start + packed <= padded.size(); start += stride) {
        frames.insert(frames.end(), padded.begin() + static_cast<std::ptrdiff_t>(start),
                      padded.begin() + static_cast<std::ptrdiff_t>(start + packed));
    }
    return frames;
}

class RealWorldVideo : public testing::TestWithParam<VideoCase> {};

TEST_P(RealWorldVideo, EveryBmpIsTheFrameAsFfmpegDecodesIt) {
    const VideoCase& c = GetParam();
    Tools tools = find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    REQUIRE_TOOL(tools.ffprobe, kInstallFfmpeg);
    if (is_gstreamer(c.writer)) {
        REQUIRE_TOOL(tools.gst_launch, kInstallGstreamer);
    }
    ScopedTempDir dir;

    RunResult made = run_in(dir.path(), writer_command(tools, c));
    ASSERT_EQ(made.exit_status, 0) << describe(made);
    Bytes decoded = decode_with_ffmpeg(tools, dir.path(), kInputName, "decoded.raw");
    std::size_t frame_bytes =
        static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * kBytesPerPixel;
    ASSERT_EQ(decoded.size(), frame_bytes * static_cast<std::size_t>(c.frames));
    ASSERT_TRUE(decoded == source_frames(tools, dir.path(), c))
        << "ffmpeg does not decode the file as its source made it";
    expect_not_symmetric(decoded, c.width, c.height);

    std::string out = make_output_folder(dir);
    RunResult run = run_in(out, {vidrask_test::vidrask_binary(), "-fic",
                                 std::string("../") + kInputName, "-foc", "f000.bmp"});
    ASSERT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_NE(run.output.find(listing(c.width, c.height, c.frames, 25)), std::string::npos)
        << run.output;
    EXPECT_TRUE(ends_with(run.output, count_line(c.frames))) << run.output;

    std::vector<std::string> expected_names;
    for (int i = 0; i < c.frames; ++i) {
        expected_names.push_back(bmp_name(i));
    }
    ASSERT_EQ(list_dir(out), expected_names);
    for (int i = 0; i < c.frames; ++i) {
        Bytes bmp = read_file(out + "/" + bmp_name(i));
        expect_bmp_header(bmp, c.width, c.height, bmp_name(i));
        expect_bmp_pixels(bmp, decoded, i, c.width, c.height, bmp_name(i));
    }

    // An independent reader: ffprobe gives the size, ffmpeg decodes the BMP
    // files to the same pixels as the video.
    EXPECT_EQ(probe_size(tools, out, bmp_name(0)),
              std::to_string(c.width) + "," + std::to_string(c.height));
    Bytes reread = decode_with_ffmpeg(tools, out, "f%03d.bmp", "../reread.raw");
    EXPECT_TRUE(reread == decoded) << "ffmpeg reads the BMP files as other pixels";
}

// Widths cover every row padding (width mod 4 of 0 to 3), a single column
// and an odd width beyond 256; heights a single row and odd heights.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, RealWorldVideo,
    testing::Values(VideoCase{Writer::kFfmpegTopDown, 1, 1, 3},
                    VideoCase{Writer::kFfmpegTopDown, 1, 7, 3},
                    VideoCase{Writer::kFfmpegTopDown, 1, 241, 3},
                    VideoCase{Writer::kFfmpegTopDown, 2, 7, 3},
                    VideoCase{Writer::kFfmpegTopDown, 3, 7, 3},
                    VideoCase{Writer::kFfmpegTopDown, 5, 1, 3},
                    VideoCase{Writer::kFfmpegTopDown, 5, 7, 4},
                    VideoCase{Writer::kFfmpegTopDown, 6, 5, 3},
                    VideoCase{Writer::kFfmpegTopDown, 321, 1, 3},
                    VideoCase{Writer::kFfmpegTopDown, 321, 241, 5},
                    VideoCase{Writer::kFfmpegTopDown, 320, 240, 5},
                    VideoCase{Writer::kFfmpegBottomUp, 1, 7, 3},
                    VideoCase{Writer::kFfmpegBottomUp, 5, 7, 3},
                    VideoCase{Writer::kFfmpegBottomUp, 321, 241, 4},
                    VideoCase{Writer::kFfmpegBottomUp, 320, 240, 3},
                    VideoCase{Writer::kFfmpegTagged, 5, 7, 3},
                    VideoCase{Writer::kFfmpegTagged, 321, 241, 3}),
    case_name);

// avimux takes raw video of 16 to 4096 pixels each way.
INSTANTIATE_TEST_SUITE_P(
    Gstreamer, RealWorldVideo,
    testing::Values(VideoCase{Writer::kGstreamer, 16, 16, 3},
                    VideoCase{Writer::kGstreamer, 17, 19, 3},
                    VideoCase{Writer::kGstreamer, 18, 241, 3},
                    VideoCase{Writer::kGstreamer, 19, 17, 3},
                    VideoCase{Writer::kGstreamer, 321, 241, 5},
                    VideoCase{Writer::kGstreamer, 320, 240, 5},
                    VideoCase{Writer::kGstreamerTagged, 17, 19, 3},
                    VideoCase{Writer::kGstreamerTagged, 321, 241, 3}),
    case_name);

// One frame chosen with -sl from the middle of a top-down file: the
// one-frame mode turns it the right way up as well.
TEST(RealWorldOneFrame, ChosenFrameOfTopDownFileIsTheRightWayUp) {
    Tools tools = find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    ScopedTempDir dir;
    const int width = 321;
    const int height = 241;
    std::vector<std::string> words = ffmpeg_video(tools, width, height, 4, "bgr24");
    words.push_back(kInputName);
    RunResult made = run_in(dir.path(), words);
    ASSERT_EQ(made.exit_status, 0) << describe(made);
    Bytes decoded = decode_with_ffmpeg(tools, dir.path(), kInputName, "decoded.raw");

    std::string out = make_output_folder(dir);
    RunResult run = run_in(out, {vidrask_test::vidrask_binary(), "-fic",
                                 std::string("../") + kInputName, "-foc", "f000.bmp", "-sl",
                                 "2"});
    ASSERT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_TRUE(ends_with(run.output, count_line(1))) << run.output;
    ASSERT_EQ(list_dir(out), std::vector<std::string>{"f000.bmp"});
    Bytes bmp = read_file(out + "/f000.bmp");
    expect_bmp_header(bmp, width, height, "f000.bmp");
    expect_bmp_pixels(bmp, decoded, 2, width, height, "f000.bmp");
}

// ---------------------------------------------------------------------------
// Files the program refuses

struct RefusedCase {
    std::string name;
    bool gstreamer;
    /// Arguments of the writer between the tool's path and the output name
    /// (ffmpeg) or the whole pipeline (GStreamer).
    std::vector<std::string> arguments;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

std::string refused_name(const testing::TestParamInfo<RefusedCase>& info) {
    return info.param.name;
}

std::vector<std::string> ffmpeg_refused(const std::string& pix_fmt) {
    return {"-f", "lavfi", "-i", "testsrc=size=5x7:rate=25", "-frames:v", "3",
            "-c:v", "rawvideo", "-pix_fmt", pix_fmt};
}

std::vector<std::string> gst_refused(const std::string& format) {
    return {"videotestsrc", "pattern=smpte", "num-buffers=3", "!", gst_caps(format, 16, 16),
            "!", "avimux", "!", "filesink", std::string("location=") + kInputName};
}

class RealWorldRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(RealWorldRefused, WrongFormatAndNoBmp) {
    const RefusedCase& c = GetParam();
    Tools tools = find_tools();
    std::vector<std::string> words;
    if (c.gstreamer) {
        REQUIRE_TOOL(tools.gst_launch, kInstallGstreamer);
        words = {tools.gst_launch, "-q"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    } else {
        REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
        words = {tools.ffmpeg, "-nostdin", "-v", "error", "-y"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        words.push_back(kInputName);
    }
    ScopedTempDir dir;
    RunResult made = run_in(dir.path(), words);
    ASSERT_EQ(made.exit_status, 0) << describe(made);

    RunResult run = run_in(dir.path(), {vidrask_test::vidrask_binary(), "-fic", kInputName,
                                        "-foc", "f000.bmp"});
    EXPECT_EQ(run.exit_status, 1) << describe(run);
    EXPECT_NE(run.output.find(kWrongFormat), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Sirka obrazku"), std::string::npos) << run.output;
    EXPECT_TRUE(ends_with(run.output, count_line(0))) << run.output;
    EXPECT_TRUE(bmp_files_in(dir.path()).empty());
}

std::vector<std::string> ffmpeg_with_sound() {
    return {"-f", "lavfi", "-i", "testsrc=size=5x7:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=1", "-frames:v", "3", "-shortest",
            "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a", "pcm_s16le"};
}

std::vector<std::string> gst_with_sound() {
    return {"avimux", "name=mux", "!", "filesink", std::string("location=") + kInputName,
            "videotestsrc", "pattern=smpte", "num-buffers=3", "!", gst_caps("BGR", 16, 16),
            "!", "mux.", "audiotestsrc", "num-buffers=3", "!",
            "audio/x-raw,format=S16LE,rate=8000,channels=1", "!", "mux."};
}

// 32, 16 and 8 bits per pixel, the codes of grey and YUV pictures, and a
// sound track beside 24-bit frames.
INSTANTIATE_TEST_SUITE_P(
    Writers, RealWorldRefused,
    testing::Values(RefusedCase{"ffmpeg_bgra", false, ffmpeg_refused("bgra")},
                    RefusedCase{"ffmpeg_rgb555le", false, ffmpeg_refused("rgb555le")},
                    RefusedCase{"ffmpeg_pal8", false, ffmpeg_refused("pal8")},
                    RefusedCase{"ffmpeg_gray", false, ffmpeg_refused("gray")},
                    RefusedCase{"ffmpeg_yuv420p", false, ffmpeg_refused("yuv420p")},
                    RefusedCase{"ffmpeg_bgr24_with_sound", false, ffmpeg_with_sound()},
                    RefusedCase{"gstreamer_BGRx", true, gst_refused("BGRx")},
                    RefusedCase{"gstreamer_BGRA", true, gst_refused("BGRA")},
                    RefusedCase{"gstreamer_GRAY8", true, gst_refused("GRAY8")},
                    RefusedCase{"gstreamer_BGR_with_sound", true, gst_with_sound()}),
    refused_name);

}  // namespace
