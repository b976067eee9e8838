// Helpers of the tests against files written by real programs: finding
// ffmpeg and GStreamer, running them, checking the program's BMP files
// against their decoding, and reading a decoding frame by frame through a
// pipe, so that a GiB-sized video is compared without a second copy on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace vidrask_test {

constexpr int kBytesPerPixel = 3;
constexpr std::size_t kBmpHeaderSize = 54;

bool in_ci();

/// Paths of the peer programs, found on PATH; empty when not found.
struct Tools {
    std::string ffmpeg;
    std::string ffprobe;
    std::string gst_launch;
};

Tools find_tools();

extern const char kInstallFfmpeg[];
extern const char kInstallGstreamer[];

// Ends the test when a tool is missing: a failure in CI, a skip elsewhere.
#define REQUIRE_TOOL(path, advice)                                          \
    do {                                                                    \
        if ((path).empty()) {                                               \
            if (vidrask_test::in_ci()) {                                    \
                FAIL() << "missing in CI: " << (advice);                    \
            }                                                               \
            GTEST_SKIP() << (advice);                                       \
        }                                                                   \
    } while (false)

RunResult run_in(const std::string& folder, const std::vector<std::string>& words);
std::string describe(const RunResult& run);

/// The output with the line of the parameter table that names the input
/// left out: a stream is named otherwise than the file.
std::string without_input_line(const std::string& output);

/// Shell commands that run the program on `video` (a path from the folder
/// it runs in) as a stream, with `words` behind the input: through
/// `cat |` on standard input, and through a FIFO ../in.fifo that the
/// program opens before its writer does.
std::vector<std::string> stream_commands(const std::string& video, const std::string& words);

/// `words` as a shell command line, each word quoted (none holds a quote).
std::string shell_quoted(const std::vector<std::string>& words);

/// ffmpeg, quiet, overwriting its output, on one thread: tiny frames go
/// many times faster than with a pool of threads, and the tests run side
/// by side anyway. Give "-threads 1" among the output options as well.
std::vector<std::string> ffmpeg_start(const Tools& tools);

/// ffmpeg's test picture as an input of lavfi, at 25 per second.
std::string testsrc(int width, int height);

/// ffmpeg's test picture, `frames` frames of width x height at 25 per
/// second, as uncompressed video of pixel format `pix_fmt`; the output
/// options and name follow.
std::vector<std::string> ffmpeg_video(const Tools& tools, int width, int height, int frames,
                                      const std::string& pix_fmt);

/// The caps of raw video of the given format and size at 25 per second.
std::string gst_caps(const std::string& format, int width, int height);

/// GStreamer's SMPTE bars, `frames` buffers; the caps and the rest of the
/// pipeline follow.
std::vector<std::string> gst_video(const Tools& tools, int frames);

std::uint32_t get_le(const Bytes& bytes, std::size_t offset, int count);

/// Bytes of one row of a 24-bit picture padded to 4 bytes, as in BMP files
/// and in the AVI files of both writers.
std::size_t padded_row_size(int width);

/// Bytes of one frame of packed BGR (rows not padded).
std::size_t packed_frame_size(int width, int height);

/// Checks the header of a 24-bit bottom-up BMP file of width x height.
void expect_bmp_header(const Bytes& bmp, int width, int height, const std::string& name);

/// Compares the pixel rows of a BMP file (bottom row first, each padded to
/// 4 bytes) with `frame` (packed BGR, top row first). Reports the first row
/// that differs; false when one does.
bool expect_bmp_pixels(const Bytes& bmp, const std::uint8_t* frame, int width, int height,
                       const std::string& name);

bool ends_with(const std::string& text, const std::string& tail);

/// A BMP name of the pattern "f%0*d.bmp" with `digits` digits.
std::string numbered_bmp(int digits, int index);

/// The frames a program writes to its standard output as raw video, read
/// one at a time. Rows arrive `stride` bytes apart (the packed size or
/// more) and are handed out packed, top row first as the program writes
/// them.
class FrameStream {
public:
    FrameStream(const std::vector<std::string>& argv, int width, int height,
                std::size_t stride);
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    /// The next frame into `frame`; false when the stream ends before a
    /// whole frame.
    bool next(Bytes* frame);
    /// Reads the rest, waits for the program and returns its exit status
    /// (128 + signal when killed); `extra_bytes` gets what came after the
    /// last whole frame.
    int finish(std::size_t* extra_bytes);

private:
    bool read_exactly(std::uint8_t* target, std::size_t count);

    int pipe_ = -1;
    pid_t child_ = -1;
    int width_;
    int height_;
    std::size_t stride_;
    Bytes row_;
};

/// ffmpeg's decoding of `video` as packed BGR, top row first.
std::vector<std::string> ffmpeg_decoding(const Tools& tools, const std::string& video);

}  // namespace vidrask_test
