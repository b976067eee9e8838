// Writes the seed corpora of the fuzz targets into the folder given as the
// only argument, one subfolder per target: small videos made by the AVI
// writer and broken variants of them, small videos of other layouts (OpenDML
// parts and indexes, "rec " lists, sound, dropped frames), BMP files made by the frame image
// builder and by whole extraction runs, and word lists, number lists and
// output names from the edge cases of the command line and the name
// advance. Every file stays small, so the corpora can be committed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "avi/avi.h"
#include "bmp/bmp.h"
#include "cli/cli.h"
#include "driver/driver.h"
#include "fuzz_support.h"
#include "support/avi_layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets in a file made by create_avi_image.
constexpr std::size_t kStreamCountOffset = 56;
// These offsets hold only for the fixed header of a make_avi file; the layout videos further down
// find their positions through the fields of layout::Layout instead.
constexpr std::size_t kHandlerOffset = 112;
constexpr std::size_t kFormatHeightOffset = 180;
constexpr std::size_t kBitCountOffset = 186;
constexpr std::size_t kCompressionOffset = 188;
constexpr std::size_t kJunkTagOffset = 212;
constexpr std::size_t kJunkSizeOffset = 216;
constexpr std::size_t kFrameCountOffset = 48;
// The pixels of frame 0, behind its 8-byte chunk header at 2048. Frame i lies i * (frame_size + 8)
// bytes further on.
constexpr std::size_t kFirstFrameOffset = 2056;

// Set once in main before any seed is made. save builds its paths from it, and make_bmp_seeds
// reads a seed back through it.
std::string g_root;

// Overwrites four bytes in place, low byte first: 1654 (0x676) becomes 76 06 00 00. There is no
// bounds check and the vector does not grow, so offset + 4 must not exceed its size.
void put32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Writes one seed, replacing a file of the same name. The result of mkdir is ignored because the
// folder usually exists from an earlier save; a folder that could not be made shows up as the
// failing fopen, which ends the program with status 1.
void save(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::string folder = g_root + "/" + target;
    ::mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    // Empty seeds are wanted, such as "help" and the empty number list. They leave a file of
    // length 0, and fwrite is not handed the possibly null data() of an empty vector.
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

// Takes a std::string rather than a C string so that the zero bytes that words() puts between
// arguments reach the file.
void save_text(const std::string& target, const std::string& name, const std::string& text) {
    save(target, name, Bytes(text.begin(), text.end()));
}

// An AVI file of the writer, frames filled with a pattern, cut behind the
// index.
Bytes make_avi(std::int32_t width, std::int32_t height, std::int32_t frames,
               std::int32_t rate) {
    std::uint8_t* buffer = nullptr;
    std::int32_t length = 0, residue = 0, frame_size = 0, index_mark = 0, image_total = 0,
                 movi_offset = 0;
    if (vidrask::create_avi_image(&buffer, &length, width, height, &residue, frames, rate,
                                  &frame_size, &index_mark, &image_total, &movi_offset) != 0) {
        std::fprintf(stderr, "create_avi_image failed\n");
        std::exit(1);
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        // A step is the frame plus the 8-byte header of the next chunk. For 3 x 2 pixels a frame
        // has 2 * (9 + 3) = 24 bytes, so frame 1 starts at 2056 + 32 = 2088.
        std::uint8_t* pixels = buffer + kFirstFrameOffset + i * (frame_size + 8);
        for (std::int32_t b = 0; b < frame_size; ++b) {
            // The value depends on both frame and byte, cut to 8 bits, so neighbouring frames
            // differ: frame 0 starts 1, 8, 15 and frame 1 starts 38, 45, 52.
            pixels[b] = static_cast<std::uint8_t>(i * 37 + b * 7 + 1);
        }
    }
    // The buffer's length is rounded up to a multiple of 512, so it cannot serve as the file size.
    // image_total + 7 is the exact end of the image, the same relation that the writer's fuzz
    // target checks.
    Bytes file(buffer, buffer + image_total + 7);
    std::free(buffer);
    return file;
}

// Saves whole videos first, then variants of one 3 x 2 video with three frames. Each variant
// starts from a fresh copy of base and differs from it in one field or in its length, so that a
// seed leads to one particular branch of the reader.
void make_avi_seeds() {
    const char* t = "avi_extract";
    save(t, "w1h1n1.avi", make_avi(1, 1, 1, 25));
    save(t, "w2h2n3.avi", make_avi(2, 2, 3, 30));
    save(t, "w3h1n2.avi", make_avi(3, 1, 2, 7));
    save(t, "w4h2n2.avi", make_avi(4, 2, 2, 10));
    save(t, "w5h3n1.avi", make_avi(5, 3, 1, 24));
    save(t, "w0h0n2.avi", make_avi(0, 0, 2, 25));
    save(t, "n0.avi", make_avi(8, 8, 0, 25));
    save(t, "w6h4n12.avi", make_avi(6, 4, 12, 25));

    Bytes base = make_avi(3, 2, 3, 25);
    Bytes v = base;
    // A negative height in the bitmap header means that the top row is stored first; the rows
    // themselves stay as they were.
    put32(v, kFormatHeightOffset, static_cast<std::uint32_t>(-2));
    save(t, "top_down.avi", v);
    v = base;
    // Only the tag changes. The list keeps the size of the junk chunk, and the first four bytes of
    // its content now stand where a list type is expected.
    std::memcpy(&v[kJunkTagOffset], "LIST", 4);
    save(t, "info_list.avi", v);
    // The three cuts end in different places: 133 bytes stop inside the stream header, 1000 bytes
    // inside the junk chunk, and 2086 bytes behind the whole first frame, six bytes into the chunk
    // header of the second.
    save(t, "cut_header.avi", Bytes(base.begin(), base.begin() + 133));
    save(t, "cut_walk.avi", Bytes(base.begin(), base.begin() + 1000));
    save(t, "cut_frame.avi", Bytes(base.begin(), base.begin() + kFirstFrameOffset + 30));
    v = base;
    std::memcpy(&v[kHandlerOffset], "DIB ", 4);
    save(t, "handler_dib.avi", v);
    v = base;
    std::memcpy(&v[kHandlerOffset], "XVID", 4);
    save(t, "handler_xvid.avi", v);
    v = base;
    // RIFF chunks are padded to an even length, so an odd size makes the padding count: 8 + 1817 +
    // 1 = 1826 bytes to the next chunk.
    put32(v, kJunkSizeOffset, 1817);
    save(t, "odd_chunk.avi", v);
    v = base;
    // This size and the next three are chosen for their sum with the 8-byte chunk header in 32
    // bits: 0xFFFFFFF8 gives 0, 0xFFFFFFF9 gives 1, 0x7FFFFFF8 gives 0x80000000, which is negative
    // when signed, and 0x7FFFFFF0 gives 0x7FFFFFF8, still positive but far beyond the file.
    put32(v, kJunkSizeOffset, 0xFFFFFFF8u);
    save(t, "step_zero.avi", v);
    v = base;
    put32(v, kJunkSizeOffset, 0xFFFFFFF9u);
    save(t, "step_one.avi", v);
    v = base;
    put32(v, kJunkSizeOffset, 0x7FFFFFF8u);
    save(t, "step_negative.avi", v);
    v = base;
    put32(v, kJunkSizeOffset, 0x7FFFFFF0u);
    save(t, "step_far.avi", v);
    v = base;
    // Setting the low byte is enough here and in the next variants, since the fields are
    // little-endian and both old and new values are below 256.
    v[kBitCountOffset] = 32;
    save(t, "bits32.avi", v);
    v = base;
    v[kCompressionOffset] = 1;
    save(t, "compressed.avi", v);
    v = base;
    v[kStreamCountOffset] = 2;
    save(t, "two_streams.avi", v);
    v = base;
    // The header now promises nine frames while the file still holds three.
    v[kFrameCountOffset] = 9;
    save(t, "more_frames_promised.avi", v);
    v = base;
    std::memcpy(&v[kJunkTagOffset], "junk", 4);
    save(t, "tag_case.avi", v);
}

// --- videos of other layouts, built chunk by chunk -----------------------

namespace layout = vidrask_test;

constexpr std::int32_t kLayoutWidth = 3;
constexpr std::int32_t kLayoutHeight = 2;
// Two rows of 3 * 3 pixel bytes plus 3 bytes of padding. It must follow kLayoutWidth and
// kLayoutHeight when they change.
constexpr std::int64_t kLayoutFrameSize = 24;
// The idx1 offset field of an entry, and the ix00 entries, from their chunk.
constexpr std::int64_t kIdx1FirstOffsetField = 8 + 8;
constexpr std::int64_t kIdx1EntrySize = 16;
// 8 bytes of chunk header and 24 bytes of index header come before the first entry, whose first
// four bytes are the offset of its frame.
constexpr std::int64_t kIx00FirstEntry = 8 + 24;

layout::HeaderSettings layout_header(std::uint32_t total_frames) {
    return layout::video_header(kLayoutWidth, kLayoutHeight, total_frames);
}

std::vector<layout::Chunk> layout_frames(std::int32_t first, std::int32_t count) {
    return layout::frame_chunks(kLayoutWidth, kLayoutHeight, first, count);
}

layout::Chunk layout_frame(std::int32_t frame) {
    return layout::frame_chunk(kLayoutWidth, kLayoutHeight, frame);
}

// Puts the chunks into a single "movi" list inside one RIFF part, with the index behind the list
// when idx1 is set. The result keeps the positions of headers and indexes next to the bytes, which
// lets callers damage a chosen entry.
layout::Layout one_part(const layout::HeaderSettings& settings, std::vector<layout::Chunk> movi,
                        bool idx1) {
    std::vector<layout::Chunk> rest = {layout::movi_list(std::move(movi))};
    if (idx1) {
        rest.push_back(layout::idx1_chunk());
    }
    return layout::build_layout({layout::avi_part(settings, rest)});
}

/// Two OpenDML parts with an indx and an ix00 in each "movi".
layout::Layout two_parts(std::int32_t first_part, std::int32_t frames) {
    // The main header counts the frames of the first part only, while dmlh_total counts those of
    // the whole file: two_parts(2, 5) stores 2 and 5.
    layout::HeaderSettings settings = layout_header(static_cast<std::uint32_t>(first_part));
    settings.dmlh_total = frames;
    return layout::two_part_video(settings, first_part, frames, true);
}

/// The file as a seed of the one-frame mode: odd length, the last byte
/// naming frame `frame` (behind the last chunk, where the walk ends).
Bytes one_frame_seed(Bytes bytes, std::int32_t frame) {
    // Padding to an even length first makes the total odd once the frame byte is added. The byte
    // holds the number plus one, so frame 2 is stored as 3; frame must stay below 255 to fit.
    if (bytes.size() % 2 != 0) {
        bytes.push_back(0);
    }
    bytes.push_back(static_cast<std::uint8_t>(frame + 1));
    return bytes;
}

void make_layout_seeds() {
    const char* t = "avi_extract";
    save(t, "layout_rec_lists.avi",
         one_part(layout_header(4),
                  {layout::rec_list({layout_frame(0), layout::junk_chunk(3)}),
                   layout::rec_list({layout::rec_list({layout_frame(1)}), layout_frame(2)}),
                   layout::junk_chunk(5), layout_frame(3)},
                  true)
             .bytes);
    save(t, "layout_ix00_in_movi.avi",
         one_part(layout_header(3),
                  {layout_frame(0), layout::ix00_chunk(0, 3), layout_frame(1), layout_frame(2)},
                  false)
             .bytes);
    save(t, "layout_zero_size.avi",
         one_part(layout_header(5),
                  {layout::dropped_frame(), layout_frame(1), layout::dropped_frame(),
                   layout::dropped_frame("00DC"), layout_frame(4)},
                  true)
             .bytes);
    // The middle frame has 20 bytes instead of the 24 that the header's sizes call for.
    save(t, "layout_wrong_size.avi",
         one_part(layout_header(3),
                  {layout_frame(0), layout::sized_frame(kLayoutFrameSize - 4), layout_frame(2)},
                  false)
             .bytes);
    save(t, "layout_upper_case_tags.avi",
         one_part(layout_header(2),
                  {layout::frame_chunk(kLayoutWidth, kLayoutHeight, 0, "00DC"),
                   layout::frame_chunk(kLayoutWidth, kLayoutHeight, 1, "00Db")},
                  false)
             .bytes);
    save(t, "layout_count_0.avi",
         one_part(layout_header(0), {layout_frame(0), layout::dropped_frame(), layout_frame(2)},
                  false)
             .bytes);
    save(t, "layout_fewer_than_count.avi",
         one_part(layout_header(6), layout_frames(0, 3), true).bytes);

    layout::HeaderSettings sound = layout::with_sound(layout_header(3));
    // Sound sizes 7 and 1 are odd, so pad bytes fall between the chunks. The list is passed by
    // value below, which lets both sound files use it.
    std::vector<layout::Chunk> interleaved = {
        layout::sound_chunk(7), layout_frame(0), layout::sound_chunk(12), layout_frame(1),
        layout::rec_list({layout::sound_chunk(1), layout_frame(2)})};
    layout::Layout with_sound = one_part(sound, interleaved, true);
    save(t, "layout_sound.avi", with_sound.bytes);
    save(t, "layout_sound_sl2.avi", one_frame_seed(with_sound.bytes, 2));
    sound.first_stream_type = "auds";
    save(t, "layout_sound_first.avi", one_part(sound, interleaved, true).bytes);

    layout::HeaderSettings top_down = layout_header(2);
    top_down.top_down = true;
    save(t, "layout_top_down_rec.avi",
         one_part(top_down, {layout::rec_list({layout_frame(0)}),
                             layout::rec_list({layout_frame(1)})},
                  true)
             .bytes);

    layout::Layout odml = two_parts(2, 5);
    save(t, "layout_odml.avi", odml.bytes);
    save(t, "layout_odml_sl3.avi", one_frame_seed(odml.bytes, 3));
    layout::Layout wrong = odml;
    // The second ix00 belongs to the second part, which starts at frame 2. Its first entry is
    // therefore the one for frame 2, and that is the frame the seed asks for.
    layout::put_u32(wrong.bytes, wrong.ix00_headers[1] + kIx00FirstEntry, 0);
    save(t, "layout_odml_ix00_wrong_sl2.avi", one_frame_seed(wrong.bytes, 2));
    layout::Layout cut = odml;
    cut.bytes.resize(cut.bytes.size() - 40);
    save(t, "layout_odml_cut.avi", cut.bytes);
    {
        layout::HeaderSettings settings = layout_header(0);
        // Four frames spread 1, 2 and 1 over three parts, with a header count of 0 and no index,
        // so only walking the chunks finds them.
        save(t, "layout_odml_no_index.avi",
             layout::build_layout({layout::avi_part(settings, {layout::movi_list(layout_frames(0, 1))}),
                                   layout::avix_part(layout_frames(1, 2)),
                                   layout::avix_part(layout_frames(3, 1))})
                 .bytes);
    }

    {
        // The first RIFF's size odd (its pad byte not counted), a part behind.
        layout::HeaderSettings settings = layout_header(1);
        settings.dmlh_total = 3;
        layout::Chunk first = layout::avi_part(
            settings, {layout::movi_list(layout_frames(0, 1)), layout::junk_chunk(3)});
        // The first part is built alone to learn its length. Taking off the 8-byte RIFF header and
        // one more byte gives an odd size that ends just before the pad byte, so the next part
        // starts one byte behind the declared end.
        first.declared_size =
            static_cast<std::int64_t>(layout::build_layout({first}).bytes.size()) - 8 - 1;
        save(t, "layout_odml_odd_riff.avi",
             layout::build_layout({first, layout::avix_part(layout_frames(1, 2))}).bytes);
        // The first movi list's size beyond the end of the file, a part behind.
        layout::Chunk movi = layout::movi_list(layout_frames(0, 1));
        movi.declared_size = 0x10000;
        save(t, "layout_odml_long_movi.avi",
             layout::build_layout({layout::avi_part(settings, {movi}),
                                   layout::avix_part(layout_frames(1, 2))})
                 .bytes);
        // A rec list claiming more than its movi list, a frame chunk behind.
        layout::Chunk rec = layout::rec_list({layout_frame(1)});
        // The list holds one 24-byte frame but claims 4096 bytes, which reaches over the end of
        // its "movi" list and over the frame chunk stored behind that.
        rec.declared_size = 0x1000;
        save(t, "layout_rec_past_movi.avi",
             layout::build_layout({layout::avi_part(
                                      layout_header(0),
                                      {layout::movi_list({layout_frame(0), rec}), layout_frame(2)})})
                 .bytes);
    }

    layout::Layout indexed = one_part(layout_header(4), layout_frames(0, 4), true);
    save(t, "layout_idx1_sl3.avi", one_frame_seed(indexed.bytes, 3));
    // Changes the second entry, frame 1, 16 + 16 = 32 bytes behind the index header. The new
    // offset, counted from the "movi" type, leads to the pixels of frame 3, 8 bytes behind its
    // chunk header. The sound version is saved before this, as the bytes are changed in place.
    layout::put_u32(indexed.bytes, indexed.idx1_header + kIdx1FirstOffsetField + kIdx1EntrySize,
                    static_cast<std::uint32_t>(indexed.frame_headers[3] + 8 - indexed.movi_type));
    save(t, "layout_idx1_wrong_sl1.avi", one_frame_seed(indexed.bytes, 1));

    layout::Chunk movi = layout::movi_list(layout_frames(0, 3));
    movi.declared_size = 0xFFFFFFF0u;
    layout::Chunk riff = layout::avi_part(layout_header(3), {movi});
    riff.declared_size = 0xFFFFFFF0u;
    save(t, "layout_sizes_beyond_end.avi", layout::build_layout({riff}).bytes);
}

// Returns an empty vector when the file cannot be opened, so a caller that needs a minimum length
// must know that the file was written.
Bytes file_bytes(const std::string& path) {
    Bytes bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    // An int, since a char could not tell the byte 0xFF from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

// BMP files as the program writes them: from the frame image builder and
// from a whole extraction run of a small video.
void make_bmp_seeds() {
    const char* t = "bmp_reader";
    // Widths 0 to 5 cover each row padding from 0 to 3 bytes, which is width % 4 for 24-bit rows:
    // width 3 has 9 + 3 bytes, width 4 has 12 + 0.
    for (std::int32_t width = 0; width <= 5; ++width) {
        std::uint8_t* buffer = nullptr;
        std::int32_t length = 0, residue = 0;
        if (vidrask::create_frame_image(&buffer, &length, width, 3, 3, &residue) != 0) {
            std::exit(1);
        }
        save(t, "frame_w" + std::to_string(width) + "h3.bmp", Bytes(buffer, buffer + length));
        std::free(buffer);
    }
    Bytes avi = make_avi(5, 4, 2, 25);
    std::string video = vidrask_fuzz::write_scratch_file("seed.avi", avi.data(), avi.size());
    char foc[vidrask::name_capacity];
    std::snprintf(foc, sizeof foc, "%s/out0.bmp", vidrask_fuzz::scratch_dir().c_str());
    std::fflush(stdout);
    vidrask::extract_frames(video.c_str(), foc, -1);
    std::fflush(stdout);
    // The video has two frames and the names count up from out0.bmp, so out1.bmp is the name after
    // one advance.
    save(t, "extracted_w5h4.bmp", file_bytes(vidrask_fuzz::scratch_dir() + "/out1.bmp"));

    // 8-bit layout: 1078-byte header, rows of width + residue bytes.
    Bytes eight(1078 + 3 * (5 + 3), 0);
    // The size is 1078 + 3 * 8 = 1102 bytes, where 1078 is a 54-byte header and a palette of 256
    // entries of 4 bytes. Width is stored at offset 18 and height at 22; one byte each is enough
    // for values below 256.
    eight[0] = 'B';
    eight[1] = 'M';
    put32(eight, 2, static_cast<std::uint32_t>(eight.size()));
    eight[18] = 5;
    eight[22] = 3;
    save(t, "eight_bit_w5h3.bmp", eight);
    // As 24-bit: 54 + 100 * (15 + 1) = 1654. As 8-bit the pixels alone would end at 1078 + 500 =
    // 1578 and padded rows at 1878, so 1654 lies between the two.
    Bytes ambiguous(1654, 0);  // 24-bit 5 x 100, also in the 8-bit range
    put32(ambiguous, 2, 1654);
    ambiguous[18] = 5;
    ambiguous[22] = 100;
    save(t, "ambiguous_w5h100.bmp", ambiguous);
    Bytes zero_height(54, 0);
    put32(zero_height, 2, 54);
    zero_height[18] = 7;
    save(t, "zero_height.bmp", zero_height);
    // Reads back a seed of the width loop above, so that loop has to run first. The cut at 53
    // bytes further down also relies on this file being there.
    Bytes mismatch = file_bytes(g_root + "/bmp_reader/frame_w3h3.bmp");
    mismatch.push_back(0);
    save(t, "longer_than_declared.bmp", mismatch);
    save(t, "cut_header.bmp", Bytes(mismatch.begin(), mismatch.begin() + 53));
    Bytes huge(54, 0);
    // 0x80000000 is the lowest value of a signed 32-bit size, and width and height are 65535 each,
    // while the file itself has just 54 bytes.
    put32(huge, 2, 0x80000000u);
    huge[18] = 0xFF;
    huge[19] = 0xFF;
    huge[22] = 0xFF;
    huge[23] = 0xFF;
    save(t, "huge_declared.bmp", huge);
}

// The reverse of split_words in the options target, which adds the program name itself. No zero
// byte follows the last word, because it would be read as one more, empty word; {"-sl", ""} thus
// becomes "-sl" and a single zero.
std::string words(const std::vector<std::string>& list) {
    std::string joined;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) joined.push_back('\0');
        joined += list[i];
    }
    return joined;
}

void make_option_seeds() {
    const char* t = "options";
    // Under the options target's model, "-5" counts as an argument because a digit follows the
    // dash, while "-" alone is a label. "5x" reads as 5, "+0" is refused because a zero must be
    // written "0", and 99999999999 is limited to INT32_MAX. "-2" parses but is refused afterwards
    // as a frame below -1, as are names that differ only in case.
    const std::vector<std::vector<std::string>> cases = {
        {"-fic", "a.avi", "-foc", "b.bmp", "-sl", "3"},
        {"-sl", "-2"},
        {"-sl", "-1"},
        {"-fic", "-5"},
        {"-foc", "-5.bmp"},
        {"-fic", "-"},
        {"-fic"},
        {"-fic", "-foc"},
        {"in.avi"},
        {"-FIC", "x"},
        {"-fica", "x"},
        {"-sl", "5x"},
        {"-sl", "+0"},
        {"-sl", "99999999999"},
        {"-sl", ""},
        {"-fic", "clip.avi", "-foc", "CLIP.AVI"},
        {"-foc", "in.avi"},
        {"-x", "-fic", "a.avi"},
        {"-fic", "a.avi", "b"},
        {"-fic", std::string(4095, 'n')},
        {"-foc", std::string(4096, 'n')},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        save_text(t, "words" + std::to_string(i), words(cases[i]));
    }
    // No bytes at all means no user words, the case in which the target expects the help screen.
    save_text(t, "help", "");
}

void make_number_list_seeds() {
    const char* t = "number_list";
    // The empty pieces count as elements: "1,,2" has two commas and so three places. "0x1p3" is 8
    // to strtod, and 1e999 overflows to infinity.
    const char* cases[] = {"1,2,3", "2.5", "0", "0.0", "-0", "", ",1", "1,", "1,,2",
                           "1,x,3", " 1, 2", "1;2", "1e308,-1e-308,inf,nan", "0x1p3,1e999",
                           "7,8,9,10,11,12,13,14,15,16,17,18,19,20"};
    int i = 0;
    for (const char* text : cases) {
        save_text(t, "list" + std::to_string(i++), text);
    }
}

// Width, height, frame count and rate of the AVI writer, 4 bytes each.
void make_avi_writer_seeds() {
    // The target passes on {65536, 65536, 1, 25} and {1000, 1000, 1000, 25}, whose images exceed
    // 31 bits and must be refused. It skips {1, 536870391, 1, 25}: 4 * 536870391 + 2080 =
    // 2147483644 still fits. Rate 721 is one above the limit up to which the rate is compared
    // after reading back.
    const std::int32_t cases[][4] = {
        {4, 2, 2, 10},       {1, 121, 1, 25},  {0, 0, 0, 25},        {5, 3, 0, 30},
        {320, 240, 1, 25},   {3, 3, 3, 0},     {3, 3, 3, -1},        {-4, 2, 1, 25},
        {4, -2, 1, 25},      {4, 2, -1, 25},   {65536, 65536, 1, 25}, {1, 536870391, 1, 25},
        {1000, 1000, 1000, 25}, {7, 5, 4, 721}, {2, 2, 2, 125},      {65535, 1, 1, 1},
    };
    int i = 0;
    for (const auto& values : cases) {
        Bytes record(16);
        for (int v = 0; v < 4; ++v) {
            // The cast keeps the bit pattern of negative values, -1 as FF FF FF FF, which read32
            // in the target turns back into the same number.
            put32(record, 4 * v, static_cast<std::uint32_t>(values[v]));
        }
        save("avi_writer", "sizes" + std::to_string(i++), record);
    }
}

void make_output_name_seeds() {
    const char* t = "output_name";
    // By the target's model "out009.bmp" becomes "out010.bmp", "out999.bmp" fails for lack of
    // room, and "dir.old\\clip07" stays, since its last dot comes before the digits and a
    // backslash does not end a folder. The last literal is split because the hex escape would
    // otherwise take in the digits 09.
    const char* cases[] = {"out000.bmp", "out009.bmp", "out099.bmp", "out999.bmp",
                           "out000a.bmp", "out000.tar.bmp", "099.bmp", "999.bmp",
                           "frame.bmp", ".bmp", "dir.old\\clip07", "img5x.bmp", "99x.bmp",
                           "out7.x9", "out000", "", "a/b9.c/d8", ("\xc3\xa9" "09.bmp")};
    int i = 0;
    for (const char* text : cases) {
        save_text(t, "name" + std::to_string(i++), text);
    }
    // The carry runs through all the nines and finds no room, so the name must come back
    // unchanged.
    save_text(t, "long_name", std::string(4000, '9') + ".bmp");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    // Has to be set before the first maker runs. The mkdir below creates one level only, so the
    // parent folder must exist already.
    g_root = argv[1];
    ::mkdir(g_root.c_str(), 0755);
    // Quiets the library's console texts, such as those of the extraction run; error messages
    // still show on standard error.
    vidrask_fuzz::silence_stdout();
    make_avi_seeds();
    make_layout_seeds();
    make_avi_writer_seeds();
    make_bmp_seeds();
    make_option_seeds();
    make_number_list_seeds();
    make_output_name_seeds();
    return 0;
}
