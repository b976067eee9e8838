/*
 * Locates the peer programs, builds their command lines, and checks BMP files byte by byte against
 * raw BGR frames. The command builders return word lists that callers extend with options and an
 * output name before running them, so word order matters. Frames too large to hold together go
 * through FrameStream, which forks a program, reads its standard output through a pipe one frame
 * at a time, and is closed with finish to get the exit status. Mismatches are reported through
 * GoogleTest, so the helpers have to run inside a test.
 */
#include "realworld_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vidrask_test {

namespace {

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
// With the 14 bytes of file header before it, this gives the 54 of kBmpHeaderSize, where the
// pixels start.
constexpr std::size_t kBmpInfoHeaderSize = 40;

/// The full path of an executable `name` found on PATH as a shell would
/// find it, or "" when there is none.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is inclusive so that an empty entry after a trailing colon is still visited: for
    // "a:" the second round starts at 2, equal to the size, and yields "".
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) {
            end = folders.size();
        }
        std::string folder = folders.substr(start, end - start);
        // An empty PATH entry means the current folder, by shell convention.
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info;
        // The regular-file test is needed because a folder with search permission also passes
        // X_OK.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// Follows the shell's convention, so a program ended by SIGTERM (15) gives 143. It expects a
// status from waitpid for a child that has ended.
int exit_status_of(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

const char kInstallFfmpeg[] = "install ffmpeg (apt-get install ffmpeg) to run this test";
const char kInstallGstreamer[] =
    "install GStreamer's tools (apt-get install gstreamer1.0-tools "
    "gstreamer1.0-plugins-base gstreamer1.0-plugins-good) to run this test";

// Only the exact value "1" counts; unset, empty or "true" all mean a missing tool skips the test.
bool in_ci() {
    const char* flag = std::getenv("VIDRASK_CI");
    return flag != nullptr && std::string(flag) == "1";
}

Tools find_tools() {
    return Tools{find_on_path("ffmpeg"), find_on_path("ffprobe"),
                 find_on_path("gst-launch-1.0")};
}

RunResult run_in(const std::string& folder, const std::vector<std::string>& words) {
    return run_program(words, folder);
}

std::string describe(const RunResult& run) {
    return "exit status " + std::to_string(run.exit_status) + "\nstdout:\n" + run.output +
           "\nstderr:\n" + run.errors;
}

std::string without_input_line(const std::string& output) {
    std::string kept;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // The end moves past the newline, so kept lines retain theirs and a last line without one
        // is preserved unchanged.
        end = end == std::string::npos ? output.size() : end + 1;
        std::string line = output.substr(start, end - start);
        if (line.compare(0, 4, "fic ") != 0) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

// Neither `video` nor `words` is quoted here, so the shell splits them at spaces; that lets
// `words` carry several options. Both commands end with the program's own status: it is last in
// the pipeline, and the FIFO form saves it before wait and rm overwrite `$?`.
std::vector<std::string> stream_commands(const std::string& video, const std::string& words) {
    const std::string program = "'" + vidrask_binary() + "'";
    // The writer waits a little, so that the program is already waiting for
    // it; a writer that the run of -sl leaves behind ends by SIGPIPE.
    return {
        "cat " + video + " | " + program + " -fic /dev/stdin " + words,
        "mkfifo ../in.fifo || exit 1; { sleep 0.2; cat " + video + " > ../in.fifo; } & " +
            program + " -fic ../in.fifo " + words + "; status=$?; wait; rm ../in.fifo; exit $status",
    };
}

std::string shell_quoted(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "'" : " '") + word + "'";
    }
    return line;
}

std::vector<std::string> ffmpeg_start(const Tools& tools) {
    return {tools.ffmpeg, "-nostdin", "-v", "error", "-y", "-filter_threads", "1"};
}

std::string testsrc(int width, int height) {
    return "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25";
}

std::vector<std::string> ffmpeg_video(const Tools& tools, int width, int height, int frames,
                                      const std::string& pix_fmt) {
    std::vector<std::string> words = ffmpeg_start(tools);
    words.insert(words.end(), {"-f", "lavfi", "-i", testsrc(width, height), "-frames:v",
                               std::to_string(frames), "-threads", "1", "-c:v", "rawvideo",
                               "-pix_fmt", pix_fmt});
    return words;
}

std::string gst_caps(const std::string& format, int width, int height) {
    return "video/x-raw,format=" + format + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=25/1";
}

// The list ends in "!", so an element or caps must follow. The words are passed without a shell,
// so "!" needs no quoting.
std::vector<std::string> gst_video(const Tools& tools, int frames) {
    return {tools.gst_launch, "-q", "videotestsrc", "pattern=smpte",
            "num-buffers=" + std::to_string(frames), "!"};
}

std::uint32_t get_le(const Bytes& bytes, std::size_t offset, int count) {
    std::uint32_t value = 0;
    // Starts at the most significant byte, which little-endian order stores last: 64, 1, 0, 0
    // gives 1 * 256 + 64 = 320. A count above 4 would overflow the result, and the caller must
    // ensure the bytes exist.
    for (int i = count - 1; i >= 0; --i) {
        value = value * 256 + bytes[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

std::size_t padded_row_size(int width) {
    std::size_t packed = static_cast<std::size_t>(width) * kBytesPerPixel;
    // Rounds up to a multiple of 4: width 5 packs to 15 and gives 18 / 4 * 4 = 16, while width 4
    // stays at 12.
    return (packed + 3) / 4 * 4;
}

std::size_t packed_frame_size(int width, int height) {
    return static_cast<std::size_t>(width) * kBytesPerPixel * static_cast<std::size_t>(height);
}

void expect_bmp_header(const Bytes& bmp, int width, int height, const std::string& name) {
    std::size_t size = kBmpHeaderSize + padded_row_size(width) * static_cast<std::size_t>(height);
    // This must come first, since the reads below index into the header. On failure it returns
    // from this function only; the caller carries on.
    ASSERT_EQ(bmp.size(), size) << name;
    EXPECT_EQ(bmp[kBmpMagicOffset], 'B') << name;
    EXPECT_EQ(bmp[kBmpMagicOffset + 1], 'M') << name;
    EXPECT_EQ(get_le(bmp, kBmpFileSizeOffset, 4), size) << name;
    EXPECT_EQ(get_le(bmp, kBmpPixelStartOffset, 4), kBmpHeaderSize) << name;
    EXPECT_EQ(get_le(bmp, kBmpInfoSizeOffset, 4), kBmpInfoHeaderSize) << name;
    // The cast restores the sign, so a negative width, or below it the negative height of a
    // top-down file, shows up as such.
    EXPECT_EQ(static_cast<std::int32_t>(get_le(bmp, kBmpWidthOffset, 4)), width) << name;
    EXPECT_EQ(static_cast<std::int32_t>(get_le(bmp, kBmpHeightOffset, 4)), height) << name;
    EXPECT_EQ(get_le(bmp, kBmpPlanesOffset, 2), 1u) << name;
    EXPECT_EQ(get_le(bmp, kBmpBitCountOffset, 2), 24u) << name;
    EXPECT_EQ(get_le(bmp, kBmpCompressionOffset, 4), 0u) << name;
}

bool expect_bmp_pixels(const Bytes& bmp, const std::uint8_t* frame, int width, int height,
                       const std::string& name) {
    std::size_t packed = static_cast<std::size_t>(width) * kBytesPerPixel;
    std::size_t size = kBmpHeaderSize + padded_row_size(width) * static_cast<std::size_t>(height);
    if (bmp.size() != size) {
        ADD_FAILURE() << name << " holds " << bmp.size() << " bytes, not " << size;
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* bmp_row =
            bmp.data() + kBmpHeaderSize + padded_row_size(width) * static_cast<std::size_t>(y);
        // The BMP stores rows from the bottom up: with height 7, BMP row 0 is matched with picture
        // row 6.
        const std::uint8_t* picture_row =
            frame + packed * static_cast<std::size_t>(height - 1 - y);
        // Only the packed bytes are compared; the values of the padding bytes do not matter.
        if (!std::equal(bmp_row, bmp_row + packed, picture_row)) {
            ADD_FAILURE() << name << ": BMP row " << y << " (from the bottom) is not row "
                          << height - 1 - y << " of the frame as ffmpeg decodes it";
            return false;
        }
    }
    return true;
}

bool ends_with(const std::string& text, const std::string& tail) {
    // Without the size test the subtraction would wrap around for a short text and compare would
    // throw.
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string numbered_bmp(int digits, int index) {
    char name[32];
    // `digits` is a minimum width: 3 digits turn 12 into "f012.bmp", but 12345 still becomes
    // "f12345.bmp".
    std::snprintf(name, sizeof name, "f%0*d.bmp", digits, index);
    return name;
}

// The first word must be a path, because execv does not search PATH. `stride` must be at least the
// packed row size, or next would copy beyond the row buffer. If the pipe cannot be made, both
// descriptors stay -1, next returns false and finish returns -1.
FrameStream::FrameStream(const std::vector<std::string>& argv, int width, int height,
                         std::size_t stride)
    : width_(width), height_(height), stride_(stride), row_(stride) {
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    std::vector<char*> words;
    for (const std::string& word : argv) {
        words.push_back(const_cast<char*>(word.c_str()));
    }
    words.push_back(nullptr);
    std::fflush(stdout);
    child_ = ::fork();
    // The child turns its standard output into the pipe; status 127 reports a failed exec. The
    // parent closes its copy of the write end, as otherwise reading would never reach the end of
    // the stream.
    if (child_ == 0) {
        ::dup2(ends[1], 1);
        ::close(ends[0]);
        ::close(ends[1]);
        ::execv(words[0], words.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    pipe_ = ends[0];
}

FrameStream::~FrameStream() {
    if (pipe_ >= 0) {
        ::close(pipe_);  // a writer still going ends on the broken pipe
    }
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
}

bool FrameStream::read_exactly(std::uint8_t* target, std::size_t count) {
    while (count > 0) {
        // A pipe may deliver fewer bytes than asked for, so reading goes on until the count is
        // met. An interrupted read is retried; end of stream and real errors both give false.
        ssize_t got = ::read(pipe_, target, count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        target += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FrameStream::next(Bytes* frame) {
    std::size_t packed = static_cast<std::size_t>(width_) * kBytesPerPixel;
    // The frame gets its full size even when false is returned, so its contents count only after
    // true.
    frame->resize(packed * static_cast<std::size_t>(height_));
    if (pipe_ < 0) {
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        // Reads the row with its padding and then keeps the packed part: at width 5 and stride 16,
        // 15 bytes are copied and one is dropped.
        if (!read_exactly(row_.data(), stride_)) {
            return false;
        }
        std::copy(row_.begin(), row_.begin() + static_cast<std::ptrdiff_t>(packed),
                  frame->begin() + static_cast<std::ptrdiff_t>(packed * y));
    }
    return true;
}

int FrameStream::finish(std::size_t* extra_bytes) {
    *extra_bytes = 0;
    if (pipe_ >= 0) {
        std::uint8_t chunk[65536];
        ssize_t got;
        // Draining to the end lets the program finish writing; closing early could end it by
        // SIGPIPE and change the exit status.
        while ((got = ::read(pipe_, chunk, sizeof chunk)) != 0) {
            if (got < 0 && errno != EINTR) {
                break;
            }
            *extra_bytes += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        ::close(pipe_);
        pipe_ = -1;
    }
    if (child_ <= 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(child_, &status, 0);
    // Tells the destructor that the child is already reaped, so it does not signal a process
    // number that may have been reused. A second finish returns -1.
    child_ = -1;
    return exit_status_of(status);
}

std::vector<std::string> ffmpeg_decoding(const Tools& tools, const std::string& video) {
    std::vector<std::string> words = ffmpeg_start(tools);
    // "pipe:1" is ffmpeg's standard output, which FrameStream reads; the rows are unpadded, so the
    // matching stride is width * 3.
    words.insert(words.end(), {"-i", video, "-threads", "1", "-f", "rawvideo", "-pix_fmt",
                               "bgr24", "pipe:1"});
    return words;
}

}  // namespace vidrask_test
