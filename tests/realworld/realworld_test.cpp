// Tests against AVI files written by real programs. ffmpeg and GStreamer
// make uncompressed videos at test time; the program splits them, and
// every BMP file it writes is compared with the frames as ffmpeg decodes
// them from the same file, row by row, so that a flipped, shifted or padded
// frame fails. ffmpeg also reads the BMP files back on its own. The kinds of
// file the program does not take (other pixel formats) must be refused
// without a single BMP file. Files over 1 GiB are in bigfile_test.cpp.
//
// What the writers make (ffmpeg 5.1, GStreamer 1.22):
// - ffmpeg -c:v rawvideo -pix_fmt bgr24: handler code empty, "strf" at 164,
//   height -H at 180 (rows top first), 24 bits, no compression; a JUNK chunk
//   (the room for an index) and an odml JUNK inside the header list, then an
//   INFO list and a JUNK chunk before "movi"; frames tagged "00dc", rows
//   padded to 4 bytes. -flipped_raw_rgb 1 writes a positive height but does
//   not turn the rows: with -vf vflip it makes a proper bottom-up file.
//   Written to a pipe, the file cannot be gone back over: the frame counts
//   stay 0, the sizes of "RIFF" and "movi" 0xFFFFFFFF, and there is no index.
// - GStreamer avimux with video/x-raw,format=BGR (16 to 4096 pixels each
//   way): handler code empty, positive height, rows bottom first and padded
//   to 4 bytes, an odml list inside the header list, frames tagged "00db".
// Tags (ffmpeg -metadata, GStreamer taginject) go into an INFO list between
// the header list and "movi". With one video stream both writers put
// nothing but the frames into "movi" of a file below 1 GiB; a sound track
// is a second stream whose chunks ("01wb") lie between the frames, and
// "idx1" lists them beside the frames.
//
// The tools are found on PATH. When one is missing the tests skip and say
// what to install; when the environment variable VIDRASK_CI is 1 they fail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "realworld_support.h"
#include "support/test_support.h"

namespace {

using vidrask_test::Bytes;
using vidrask_test::count_line;
using vidrask_test::describe;
using vidrask_test::ends_with;
using vidrask_test::expect_bmp_header;
using vidrask_test::ffmpeg_video;
using vidrask_test::shell_quoted;
using vidrask_test::find_tools;
using vidrask_test::gst_caps;
using vidrask_test::kBytesPerPixel;
using vidrask_test::kInstallFfmpeg;
using vidrask_test::kInstallGstreamer;
using vidrask_test::list_dir;
using vidrask_test::listing;
using vidrask_test::read_file;
using vidrask_test::run_in;
using vidrask_test::RunResult;
using vidrask_test::ScopedTempDir;
using vidrask_test::Tools;
using vidrask_test::without_input_line;

const char kWrongFormat[] = "Chyba: spatny format souboru\n";
const char kInputName[] = "in.avi";
const char kOutputFolder[] = "out";

/// Decodes every frame of `input` (in `folder`) with ffmpeg to packed BGR,
/// top row first and no row padding, and returns the bytes.
Bytes decode_with_ffmpeg(const Tools& tools, const std::string& folder,
                         const std::string& input, const std::string& raw_name) {
    std::vector<std::string> words = vidrask_test::ffmpeg_start(tools);
    words.insert(words.end(), {"-i", input, "-threads", "1", "-f", "rawvideo", "-pix_fmt",
                               "bgr24", raw_name});
    RunResult run = run_in(folder, words);
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    return run.exit_status == 0 ? read_file(folder + "/" + raw_name) : Bytes();
}

// ---------------------------------------------------------------------------
// BMP checks

/// Compares the pixel rows of a BMP file with frame `index` of `decoded`
/// (top row first, packed).
void expect_bmp_pixels(const Bytes& bmp, const Bytes& decoded, int index, int width,
                       int height, const std::string& name) {
    std::size_t frame_bytes = vidrask_test::packed_frame_size(width, height);
    std::size_t frame_start = frame_bytes * static_cast<std::size_t>(index);
    ASSERT_GE(decoded.size(), frame_start + frame_bytes);
    vidrask_test::expect_bmp_pixels(bmp, decoded.data() + frame_start, width, height,
                                    name + " (frame " + std::to_string(index) + ")");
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
    kFfmpegTopDown,      // ffmpeg's default: negative height, rows top first
    kFfmpegBottomUp,     // ffmpeg -vf vflip -flipped_raw_rgb 1: positive height
    kFfmpegTagged,       // top-down, with a title and a comment in the INFO list
    kFfmpegToPipe,       // top-down, written to a pipe: counts 0, no index
    kFfmpegWithSound,    // top-down, odd-sized sound chunks between the frames
    kGstreamer,          // GStreamer avimux: positive height, rows bottom first
    kGstreamerTagged,    // the same with an INFO list (odd-sized entries) before "movi"
    kGstreamerWithSound, // the same with odd-sized sound chunks between the frames
    kGstreamerToPipe,    // written to a pipe: the RIFF holds only the header and an
                         // empty "movi" list, the frames and "idx1" follow behind both
};

bool is_gstreamer(Writer writer) {
    return writer == Writer::kGstreamer || writer == Writer::kGstreamerTagged ||
           writer == Writer::kGstreamerWithSound || writer == Writer::kGstreamerToPipe;
}

bool writes_to_pipe(Writer writer) {
    return writer == Writer::kFfmpegToPipe || writer == Writer::kGstreamerToPipe;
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
    case Writer::kFfmpegToPipe:
        return "ffmpeg_to_pipe";
    case Writer::kFfmpegWithSound:
        return "ffmpeg_with_sound";
    case Writer::kGstreamer:
        return "gstreamer";
    case Writer::kGstreamerTagged:
        return "gstreamer_tagged";
    case Writer::kGstreamerWithSound:
        return "gstreamer_with_sound";
    case Writer::kGstreamerToPipe:
        return "gstreamer_to_pipe";
    }
    return "unknown";
}

// Runs of more than 1000 frames need a longer counter in the BMP names.
constexpr int kLongRun = 1000;

std::string describe_case(const VideoCase& c) {
    std::string name = writer_name(c.writer) + "_" + std::to_string(c.width) + "x" +
                       std::to_string(c.height);
    return c.frames > kLongRun ? name + "_" + std::to_string(c.frames) + "_frames" : name;
}

// Shown by GoogleTest for a failing case instead of the case's bytes.
void PrintTo(const VideoCase& c, std::ostream* out) {
    *out << describe_case(c) << ", " << c.frames << " frames";
}

std::string case_name(const testing::TestParamInfo<VideoCase>& info) {
    return describe_case(info.param);
}

/// Digits of the counter in the case's BMP names.
int name_digits(const VideoCase& c) {
    return c.frames > kLongRun ? 5 : 3;
}

std::string bmp_name(const VideoCase& c, int index) {
    return vidrask_test::numbered_bmp(name_digits(c), index);
}

// The sound tracks: 8-bit mono sine at 321 (GStreamer) and 441 (ffmpeg)
// samples per video frame, so that every sound chunk has an odd size and
// a pad byte behind it.
std::string ffmpeg_sine(int frames) {
    return "sine=frequency=440:sample_rate=11025:samples_per_frame=441:duration=" +
           std::to_string(frames / 25 + 1);
}

const char kGstreamerSine[] = "audio/x-raw,format=U8,rate=8025,channels=1";
const char kGstreamerSineBuffer[] = "samplesperbuffer=321";

std::vector<std::string> gstreamer_command(const Tools& tools, const VideoCase& c) {
    std::vector<std::string> words = vidrask_test::gst_video(tools, c.frames);
    words.push_back(gst_caps("BGR", c.width, c.height));
    words.push_back("!");
    if (c.writer == Writer::kGstreamerTagged) {
        words.insert(words.end(), {"taginject", "tags=title=abc,comment=xy", "!"});
    }
    if (c.writer == Writer::kGstreamerWithSound) {
        words.insert(words.end(),
                     {"mux.", "audiotestsrc", "num-buffers=" + std::to_string(c.frames),
                      kGstreamerSineBuffer, "!", kGstreamerSine, "!", "mux.", "avimux",
                      "name=mux"});
    } else {
        words.push_back("avimux");
    }
    if (c.writer == Writer::kGstreamerToPipe) {
        // Into a real pipe, which avimux cannot seek back in at its end to
        // fill in the sizes (gst-launch then fails; `cat` tells the status).
        words.insert(words.end(), {"!", "fdsink", "fd=1"});
        return {"/bin/sh", "-c", shell_quoted(words) + " 2>/dev/null | cat"};
    }
    words.insert(words.end(), {"!", "filesink", std::string("location=") + kInputName});
    return words;
}

std::vector<std::string> ffmpeg_command(const Tools& tools, const VideoCase& c) {
    if (c.writer == Writer::kFfmpegWithSound) {
        // Both inputs come before the output options.
        std::vector<std::string> words = vidrask_test::ffmpeg_start(tools);
        words.insert(words.end(),
                     {"-f", "lavfi", "-i", vidrask_test::testsrc(c.width, c.height), "-f",
                      "lavfi", "-i", ffmpeg_sine(c.frames), "-frames:v",
                      std::to_string(c.frames), "-threads", "1", "-c:v", "rawvideo",
                      "-pix_fmt", "bgr24", "-c:a", "pcm_u8", kInputName});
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
    if (c.writer == Writer::kFfmpegToPipe) {
        words.insert(words.end(), {"-f", "avi", "pipe:1"});
    } else {
        words.push_back(kInputName);
    }
    return words;
}

/// Writes the case's video as `kInputName` in `folder`; false (with a
/// failure) when the writer fails.
bool make_video(const Tools& tools, const std::string& folder, const VideoCase& c) {
    RunResult made = run_in(folder, is_gstreamer(c.writer) ? gstreamer_command(tools, c)
                                                           : ffmpeg_command(tools, c));
    EXPECT_EQ(made.exit_status, 0) << describe(made);
    if (made.exit_status != 0) {
        return false;
    }
    if (writes_to_pipe(c.writer)) {
        vidrask_test::write_file(folder + "/" + kInputName,
                                 Bytes(made.output.begin(), made.output.end()));
    }
    return true;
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
    std::vector<std::string> words = vidrask_test::gst_video(tools, c.frames);
    words.insert(words.end(),
                 {gst_caps("BGR", c.width, c.height), "!", "filesink", "location=" + raw_name});
    RunResult run = run_in(folder, words);
    EXPECT_EQ(run.exit_status, 0) << describe(run);
    if (run.exit_status != 0) {
        return Bytes();
    }
    // GStreamer pads each BGR row to 4 bytes; drop the padding.
    Bytes padded = read_file(folder + "/" + raw_name);
    std::size_t packed = static_cast<std::size_t>(c.width) * kBytesPerPixel;
    std::size_t stride = vidrask_test::padded_row_size(c.width);
    Bytes frames;
    for (std::size_t start = 0; start + packed <= padded.size(); start += stride) {
        frames.insert(frames.end(), padded.begin() + static_cast<std::ptrdiff_t>(start),
                      padded.begin() + static_cast<std::ptrdiff_t>(start + packed));
    }
    return frames;
}

/// Runs the program on `video` (in `dir`) once more, through `cat |` and
/// through a FIFO, each in a folder of its own with `words` behind the
/// input, and expects exactly the run on the file: the exit status, every
/// console line but the input's, every file. `file_run` and `file_folder`
/// are the run on the file and its folder. The FIFO's writer is known to
/// have opened it (a reader that never reads waits for it) before the
/// program opens it.
void expect_stream_runs_match(const ScopedTempDir& dir, const std::string& video,
                              const std::string& words, const RunResult& file_run,
                              const std::string& file_folder) {
    const std::string program = vidrask_test::vidrask_binary();
    const std::string commands[] = {
        "cat ../" + video + " | '" + program + "' -fic /dev/stdin " + words,
        "mkfifo ../in.fifo && { cat ../" + video + " > ../in.fifo & } && exec 3< ../in.fifo && '" +
            program + "' -fic ../in.fifo " + words + "; status=$?; rm ../in.fifo; exit $status",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        std::string folder = dir.file(&command == &commands[0] ? "through_cat" : "through_fifo");
        ::mkdir(folder.c_str(), 0700);
        RunResult run = run_in(folder, {"/bin/sh", "-c", command});
        EXPECT_EQ(run.exit_status, file_run.exit_status) << describe(run);
        EXPECT_EQ(without_input_line(run.output), without_input_line(file_run.output));
        std::vector<std::string> names = list_dir(folder);
        ASSERT_TRUE(names == list_dir(file_folder)) << names.size() << " files";
        for (const std::string& name : names) {
            ASSERT_TRUE(read_file(folder + "/" + name) == read_file(file_folder + "/" + name))
                << name << " differs from the run on the file";
        }
    }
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

    ASSERT_TRUE(make_video(tools, dir.path(), c));
    Bytes decoded = decode_with_ffmpeg(tools, dir.path(), kInputName, "decoded.raw");
    std::size_t frame_bytes = vidrask_test::packed_frame_size(c.width, c.height);
    ASSERT_EQ(decoded.size(), frame_bytes * static_cast<std::size_t>(c.frames));
    ASSERT_TRUE(decoded == source_frames(tools, dir.path(), c))
        << "ffmpeg does not decode the file as its source made it";
    expect_not_symmetric(decoded, c.width, c.height);

    std::string out = make_output_folder(dir);
    std::string input = std::string("../") + kInputName;
    std::string first_name = bmp_name(c, 0);
    RunResult run = run_in(out, {vidrask_test::vidrask_binary(), "-fic", input, "-foc",
                                 first_name});
    ASSERT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_EQ(run.output, vidrask_test::kBanner +
                              vidrask_test::parameter_table(input, first_name, "-1") +
                              listing(c.width, c.height, c.frames, 25) + vidrask_test::kSaving +
                              vidrask_test::progress_through(c.frames - 1, c.frames) +
                              count_line(c.frames));

    std::vector<std::string> expected_names;
    for (int i = 0; i < c.frames; ++i) {
        expected_names.push_back(bmp_name(c, i));
    }
    std::vector<std::string> names = list_dir(out);
    ASSERT_EQ(names.size(), expected_names.size());
    ASSERT_TRUE(names == expected_names) << "from " << names.front() << " to " << names.back();
    for (int i = 0; i < c.frames && !HasFailure(); ++i) {
        Bytes bmp = read_file(out + "/" + bmp_name(c, i));
        expect_bmp_header(bmp, c.width, c.height, bmp_name(c, i));
        expect_bmp_pixels(bmp, decoded, i, c.width, c.height, bmp_name(c, i));
    }

    // An independent reader: ffprobe gives the size, ffmpeg decodes the BMP
    // files to the same pixels as the video.
    EXPECT_EQ(probe_size(tools, out, first_name),
              std::to_string(c.width) + "," + std::to_string(c.height));
    std::string pattern = "f%0" + std::to_string(name_digits(c)) + "d.bmp";
    Bytes reread = decode_with_ffmpeg(tools, out, pattern, "../reread.raw");
    EXPECT_TRUE(reread == decoded) << "ffmpeg reads the BMP files as other pixels";

    expect_stream_runs_match(dir, kInputName, "-foc " + first_name, run, out);
}

// Widths cover every row padding (width mod 4 of 0 to 3), a single column
// and an odd width beyond 256; heights a single row and odd heights. A
// long capture has more frames than 2 bytes can count; a file written to a
// pipe has no counts and no index at all; sound tracks put chunks of other
// sizes between the frames.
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
                    VideoCase{Writer::kFfmpegTopDown, 16, 16, 70000},
                    VideoCase{Writer::kFfmpegBottomUp, 1, 7, 3},
                    VideoCase{Writer::kFfmpegBottomUp, 5, 7, 3},
                    VideoCase{Writer::kFfmpegBottomUp, 321, 241, 4},
                    VideoCase{Writer::kFfmpegBottomUp, 320, 240, 3},
                    VideoCase{Writer::kFfmpegTagged, 5, 7, 3},
                    VideoCase{Writer::kFfmpegTagged, 321, 241, 3},
                    VideoCase{Writer::kFfmpegToPipe, 64, 48, 30},
                    VideoCase{Writer::kFfmpegToPipe, 5, 7, 3},
                    VideoCase{Writer::kFfmpegWithSound, 64, 48, 50},
                    VideoCase{Writer::kFfmpegWithSound, 5, 7, 4}),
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
                    VideoCase{Writer::kGstreamerTagged, 321, 241, 3},
                    VideoCase{Writer::kGstreamerWithSound, 64, 48, 50},
                    VideoCase{Writer::kGstreamerWithSound, 17, 19, 4},
                    VideoCase{Writer::kGstreamerToPipe, 64, 48, 30},
                    VideoCase{Writer::kGstreamerToPipe, 17, 19, 3}),
    case_name);

// One frame chosen with -sl. The one-frame mode turns a top-down frame the
// right way up as well, and finds frame K among sound chunks (an index
// whose entries are not all frames).
struct OneFrameCase {
    VideoCase video;
    int chosen;
};

void PrintTo(const OneFrameCase& c, std::ostream* out) {
    PrintTo(c.video, out);
    *out << ", frame " << c.chosen;
}

std::string one_frame_name(const testing::TestParamInfo<OneFrameCase>& info) {
    return describe_case(info.param.video) + "_frame_" + std::to_string(info.param.chosen);
}

class RealWorldOneFrame : public testing::TestWithParam<OneFrameCase> {};

TEST_P(RealWorldOneFrame, ChosenFrameIsTheFrameAsFfmpegDecodesIt) {
    const VideoCase& c = GetParam().video;
    const int chosen = GetParam().chosen;
    Tools tools = find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    if (is_gstreamer(c.writer)) {
        REQUIRE_TOOL(tools.gst_launch, kInstallGstreamer);
    }
    ScopedTempDir dir;
    ASSERT_TRUE(make_video(tools, dir.path(), c));
    Bytes decoded = decode_with_ffmpeg(tools, dir.path(), kInputName, "decoded.raw");

    std::string out = make_output_folder(dir);
    std::string input = std::string("../") + kInputName;
    RunResult run = run_in(out, {vidrask_test::vidrask_binary(), "-fic", input, "-foc",
                                 "f000.bmp", "-sl", std::to_string(chosen)});
    ASSERT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_EQ(run.output, vidrask_test::kBanner +
                              vidrask_test::parameter_table(input, "f000.bmp",
                                                            std::to_string(chosen)) +
                              listing(c.width, c.height, c.frames, 25) + count_line(1));
    ASSERT_EQ(list_dir(out), std::vector<std::string>{"f000.bmp"});
    Bytes bmp = read_file(out + "/f000.bmp");
    expect_bmp_header(bmp, c.width, c.height, "f000.bmp");
    expect_bmp_pixels(bmp, decoded, chosen, c.width, c.height, "f000.bmp");

    expect_stream_runs_match(dir, kInputName, "-foc f000.bmp -sl " + std::to_string(chosen), run,
                             out);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, RealWorldOneFrame,
    testing::Values(OneFrameCase{VideoCase{Writer::kFfmpegTopDown, 321, 241, 4}, 2},
                    OneFrameCase{VideoCase{Writer::kFfmpegToPipe, 64, 48, 30}, 29},
                    OneFrameCase{VideoCase{Writer::kFfmpegWithSound, 64, 48, 50}, 37},
                    OneFrameCase{VideoCase{Writer::kGstreamerWithSound, 64, 48, 50}, 37},
                    OneFrameCase{VideoCase{Writer::kGstreamerToPipe, 64, 48, 30}, 29}),
    one_frame_name);

// ---------------------------------------------------------------------------
// A live pipe: ffmpeg writes the AVI to its standard output, with a 16-bit
// sound track, and the program reads it from standard input as it comes
// (`ffmpeg ... -f avi - | vidrask -fic /dev/stdin`). Such a file has no
// frame count and no index. Every BMP file must hold the frame as ffmpeg's
// source makes it, without a file in between.

TEST(RealWorldLivePipe, FfmpegWritingToThePipeWithSoundEveryFrameAsItsSourceMakesIt) {
    Tools tools = find_tools();
    REQUIRE_TOOL(tools.ffmpeg, kInstallFfmpeg);
    const VideoCase c{Writer::kFfmpegToPipe, 64, 48, 50};
    ScopedTempDir dir;
    Bytes source = source_frames(tools, dir.path(), c);
    ASSERT_EQ(source.size(),
              vidrask_test::packed_frame_size(c.width, c.height) * static_cast<std::size_t>(c.frames));
    expect_not_symmetric(source, c.width, c.height);

    std::vector<std::string> writer = vidrask_test::ffmpeg_start(tools);
    writer.insert(writer.end(),
                  {"-f", "lavfi", "-i", vidrask_test::testsrc(c.width, c.height), "-f", "lavfi",
                   "-i", ffmpeg_sine(c.frames), "-frames:v", std::to_string(c.frames),
                   "-threads", "1", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-c:a",
                   "pcm_s16le", "-f", "avi", "-"});
    std::string out = make_output_folder(dir);
    RunResult run = run_in(out, {"/bin/sh", "-c",
                                 shell_quoted(writer) + " | " +
                                     shell_quoted({vidrask_test::vidrask_binary(), "-fic",
                                                   "/dev/stdin", "-foc", "f000.bmp"})});
    ASSERT_EQ(run.exit_status, 0) << describe(run);
    EXPECT_EQ(run.output, vidrask_test::kBanner +
                              vidrask_test::parameter_table("/dev/stdin", "f000.bmp", "-1") +
                              listing(c.width, c.height, c.frames, 25) + vidrask_test::kSaving +
                              vidrask_test::progress_through(c.frames - 1, c.frames) +
                              count_line(c.frames));
    ASSERT_EQ(list_dir(out).size(), static_cast<std::size_t>(c.frames));
    for (int i = 0; i < c.frames && !HasFailure(); ++i) {
        Bytes bmp = read_file(out + "/" + bmp_name(c, i));
        expect_bmp_header(bmp, c.width, c.height, bmp_name(c, i));
        expect_bmp_pixels(bmp, source, i, c.width, c.height, bmp_name(c, i));
    }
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
        words = vidrask_test::ffmpeg_start(tools);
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

// 32, 16 and 8 bits per pixel, and the codes of grey and YUV pictures.
INSTANTIATE_TEST_SUITE_P(
    Writers, RealWorldRefused,
    testing::Values(RefusedCase{"ffmpeg_bgra", false, ffmpeg_refused("bgra")},
                    RefusedCase{"ffmpeg_rgb555le", false, ffmpeg_refused("rgb555le")},
                    RefusedCase{"ffmpeg_pal8", false, ffmpeg_refused("pal8")},
                    RefusedCase{"ffmpeg_gray", false, ffmpeg_refused("gray")},
                    RefusedCase{"ffmpeg_yuv420p", false, ffmpeg_refused("yuv420p")},
                    RefusedCase{"gstreamer_BGRx", true, gst_refused("BGRx")},
                    RefusedCase{"gstreamer_BGRA", true, gst_refused("BGRA")},
                    RefusedCase{"gstreamer_GRAY8", true, gst_refused("GRAY8")}),
    refused_name);

}  // namespace
