#include "support/avi_layout.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "support/avi_fixture.h"

namespace vidrask_test {

namespace {

// The writer's fixed header part, as offsets in its file.
constexpr std::int64_t kMainHeaderData = 32;    // "avih" data, 56 bytes
// The end offsets are exclusive, as the iterator pairs that cut out these ranges need: 32 + 56 =
// 88.
constexpr std::int64_t kMainHeaderEnd = 88;
constexpr std::int64_t kStreamHeaderData = 108; // "strh" data, 56 bytes
constexpr std::int64_t kStreamHeaderEnd = 164;
constexpr std::int64_t kStreamFormatData = 172; // "strf" data, 40 bytes
constexpr std::int64_t kStreamFormatEnd = 212;
// Fields inside those data.
constexpr std::int64_t kTotalFramesInMain = 48 - kMainHeaderData;
constexpr std::int64_t kStreamsInMain = 56 - kMainHeaderData;
// The height sits 8 bytes into the format data, behind the structure size and the width.
constexpr std::int64_t kBitmapHeightInFormat = 180 - kStreamFormatData;

constexpr std::int64_t kDmlhSize = 248;  // as ffmpeg writes it: the total, then zeros
constexpr std::int64_t kSoundHeaderSize = 56;
constexpr std::int64_t kSoundFormatSize = 18;  // WAVEFORMATEX
constexpr std::int64_t kWaveFormatTag = 0;
constexpr std::int64_t kWaveChannels = 2;
constexpr std::uint8_t kPcm = 1;

// Index chunks.
constexpr std::int64_t kIdx1Entry = 16;
// fill_idx1 sets this in each entry, sound chunks included.
constexpr std::uint32_t kKeyFrameFlag = 0x10;
// An index chunk holds this many bytes plus its entries, so an ix00 for 3 frames has 24 + 3 * 8 =
// 48 data bytes.
constexpr std::int64_t kIndexHeader = 24;  // fields in front of the entries of ix00 and indx
constexpr std::int64_t kIx00Entry = 8;
constexpr std::int64_t kIndxEntry = 16;
constexpr std::uint8_t kIndexOfIndexes = 0;
constexpr std::uint8_t kIndexOfChunks = 1;
// The field is 16 bits wide; writing its low byte is enough because index chunks start out zeroed.
constexpr std::int64_t kLongsPerEntryField = 0;
constexpr std::int64_t kIndexTypeField = 3;
constexpr std::uint8_t kStandardIndexLongs = 2;
constexpr std::uint8_t kSuperIndexLongs = 4;
constexpr std::int64_t kIndexEntriesField = 4;
constexpr std::int64_t kIndexChunkIdField = 8;
constexpr std::int64_t kIx00BaseField = 12;

// Bytes rise by 11 and wrap at 256, starting at seed + 3: seed 0xA5 gives 0xA8, 0xB3 and so on.
Bytes pattern(std::int64_t size, std::uint8_t seed) {
    Bytes bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + 11 * i + 3);
    }
    return bytes;
}

// The low half goes first, which together with put_u32 makes all 8 bytes little-endian.
void put_u64(Bytes& bytes, std::int64_t offset, std::uint64_t value) {
    put_u32(bytes, offset, static_cast<std::uint32_t>(value));
    put_u32(bytes, offset + 4, static_cast<std::uint32_t>(value >> 32));
}

void put_tag(Bytes& bytes, std::int64_t offset, const std::string& tag) {
    // A tag of another length would leave part of the field unset or run into the field behind it.
    if (tag.size() != 4) {
        throw std::invalid_argument("a tag has 4 characters: " + tag);
    }
    std::copy(tag.begin(), tag.end(), bytes.begin() + offset);
}

Chunk plain_chunk() {
    // The negative stream number marks a chunk that belongs to no stream, and the negative
    // declared size makes serialise write the measured one.
    return Chunk{"", "", {}, {}, -1, -1, IndexKind::none, 0, 0};
}

// Reserves zeroed space; the entries can be written only after all chunks have their place in the
// file.
Chunk index_chunk(const std::string& tag, IndexKind kind, std::int64_t data_size) {
    Chunk chunk = leaf(tag, Bytes(static_cast<size_t>(data_size), 0));
    chunk.index = kind;
    return chunk;
}

// The list type alone decides: a list has its children written and its data ignored, a leaf the
// reverse.
bool is_list(const Chunk& chunk) {
    return !chunk.list_type.empty();
}

// Counts the chunk itself and everything nested below it, so frames inside "rec " lists are
// included. For the first part this must match the entries that fill_idx1 writes, since it sets
// the space they get.
std::int32_t count_stream_chunks(const Chunk& chunk) {
    std::int32_t count = chunk.stream >= 0 ? 1 : 0;
    for (const Chunk& child : chunk.children) {
        count += count_stream_chunks(child);
    }
    return count;
}

/// Where one chunk went in the file.
struct Placed {
    // Not owned: it points into build_layout's copy of the tree, which must stay unchanged while
    // these records are in use.
    const Chunk* chunk;
    // Offset of the chunk's tag; its data starts 8 bytes later.
    std::int64_t header;
    // The idx1 covers just the chunks that have this set.
    bool in_first_part;
};

// Appends the chunk and its children depth first. A parent is recorded before its children, so
// placed is in file order, and frame numbers and index entries rely on that.
void serialise(const Chunk& chunk, bool in_first_part, Bytes* out, std::vector<Placed>* placed) {
    std::int64_t header = static_cast<std::int64_t>(out->size());
    placed->push_back(Placed{&chunk, header, in_first_part});
    // Reserves the header now, since the size is unknown until the content behind it has been
    // written.
    out->resize(out->size() + kChunkHeader);
    put_tag(*out, header, chunk.tag);
    if (is_list(chunk)) {
        out->insert(out->end(), chunk.list_type.begin(), chunk.list_type.end());
        for (const Chunk& child : chunk.children) {
            serialise(child, in_first_part, out, placed);
        }
    } else {
        out->insert(out->end(), chunk.data.begin(), chunk.data.end());
    }
    // Leaves out the chunk's own header and pad byte but includes the pad bytes of its children. A
    // leaf with 5 data bytes states 5 and takes up 14.
    std::int64_t size = static_cast<std::int64_t>(out->size()) - header - kChunkHeader;
    // A declared size replaces just the number in the header; the data and the padding still
    // follow the real length.
    put_u32(*out, header + 4,
            static_cast<std::uint32_t>(chunk.declared_size >= 0 ? chunk.declared_size : size));
    if (size % 2 != 0) {
        out->push_back(0);  // the pad byte behind odd data
    }
}

// Reads the size back from the finished bytes, so index entries repeat a declared size instead of
// the real one. The top byte is widened before its shift because 0x80 << 24 does not fit a signed
// int.
std::uint32_t size_field(const Layout& layout, std::int64_t header) {
    const Bytes& b = layout.bytes;
    size_t at = static_cast<size_t>(header + 4);
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Writes one 16-byte entry per stream chunk of the first part: tag, flags, offset, size. The chunk
// must have been sized by build_layout beforehand.
void fill_idx1(Layout* layout, const std::vector<Placed>& placed, std::int64_t idx1,
               bool absolute) {
    std::int64_t entry = idx1 + kChunkHeader;
    for (const Placed& p : placed) {
        if (p.chunk->stream < 0 || !p.in_first_part) {
            continue;
        }
        put_tag(layout->bytes, entry, p.chunk->tag);
        put_u32(layout->bytes, entry + 4, kKeyFrameFlag);
        // Relative offsets count from the "movi" type, not from the list header, so a frame
        // directly behind the type gets 4. Absolute ones count from the start of the file.
        put_u32(layout->bytes, entry + 8,
                static_cast<std::uint32_t>(absolute ? p.header : p.header - layout->movi_type));
        put_u32(layout->bytes, entry + 12, size_field(*layout, p.header));
        entry += kIdx1Entry;
    }
}

// Indexes a run of video frames, numbered through the whole file and not per part. It needs
// frame_headers to be complete.
void fill_ix00(Layout* layout, const Chunk& chunk, std::int64_t ix00) {
    Bytes& b = layout->bytes;
    std::int64_t data = ix00 + kChunkHeader;
    if (chunk.index_first + chunk.index_count >
        static_cast<std::int32_t>(layout->frame_headers.size())) {
        throw std::invalid_argument("an ix00 covers frames that are not in the file");
    }
    // Entries have 32-bit offsets, so they are stored relative to the 64-bit position of the first
    // covered frame.
    std::int64_t base = layout->frame_headers[static_cast<size_t>(chunk.index_first)];
    b[static_cast<size_t>(data + kLongsPerEntryField)] = kStandardIndexLongs;
    b[static_cast<size_t>(data + kIndexTypeField)] = kIndexOfChunks;
    put_u32(b, data + kIndexEntriesField, static_cast<std::uint32_t>(chunk.index_count));
    put_tag(b, data + kIndexChunkIdField, "00db");
    put_u64(b, data + kIx00BaseField, static_cast<std::uint64_t>(base));
    for (std::int32_t i = 0; i < chunk.index_count; ++i) {
        std::int64_t frame = layout->frame_headers[static_cast<size_t>(chunk.index_first + i)];
        std::int64_t entry = data + kIndexHeader + i * kIx00Entry;
        // Points at the frame's data, not its header. With 32-byte frames stored back to back the
        // entries are 8, 48, 88.
        put_u32(b, entry, static_cast<std::uint32_t>(frame + kChunkHeader - base));
        put_u32(b, entry + 4, size_field(*layout, frame));
    }
}

// Lists the ix00 chunks of all parts in file order. Those beyond the reserved capacity are left
// out, and unused entries stay zero.
void fill_indx(Layout* layout, const std::vector<Placed>& placed, std::int64_t indx) {
    Bytes& b = layout->bytes;
    std::int64_t data = indx + kChunkHeader;
    // The capacity follows from the chunk's size: 56 bytes give (56 - 24) / 16 = 2 entries.
    std::int64_t capacity = (size_field(*layout, indx) - kIndexHeader) / kIndxEntry;
    std::int64_t used = 0;
    b[static_cast<size_t>(data + kLongsPerEntryField)] = kSuperIndexLongs;
    b[static_cast<size_t>(data + kIndexTypeField)] = kIndexOfIndexes;
    put_tag(b, data + kIndexChunkIdField, "00db");
    for (const Placed& p : placed) {
        if (p.chunk->index != IndexKind::ix00 || used == capacity) {
            continue;
        }
        std::int64_t entry = data + kIndexHeader + used * kIndxEntry;
        put_u64(b, entry, static_cast<std::uint64_t>(p.header));
        // Unlike the size in the chunk header, this one includes the 8 header bytes: an ix00 for 3
        // frames gives 48 + 8 = 56.
        put_u32(b, entry + 8, size_field(*layout, p.header) + kChunkHeader);
        put_u32(b, entry + 12, static_cast<std::uint32_t>(p.chunk->index_count));
        ++used;
    }
    // Written last, because the number of entries is known only after the loop.
    put_u32(b, data + kIndexEntriesField, static_cast<std::uint32_t>(used));
}

// Keeps the writer's header except for two counts, which come from the settings and are not
// checked against the chunks, so a test can state a total that differs from the frames present.
Chunk main_header(const Bytes& writer, const HeaderSettings& settings) {
    Chunk avih = leaf("avih", Bytes(writer.begin() + kMainHeaderData,
                                    writer.begin() + kMainHeaderEnd));
    put_u32(avih.data, kTotalFramesInMain, settings.total_frames);
    put_u32(avih.data, kStreamsInMain, settings.streams);
    return avih;
}

Chunk video_stream_list(const Bytes& writer, const HeaderSettings& settings) {
    Chunk strh = leaf("strh", Bytes(writer.begin() + kStreamHeaderData,
                                    writer.begin() + kStreamHeaderEnd));
    put_tag(strh.data, 0, settings.first_stream_type);
    Chunk strf = leaf("strf", Bytes(writer.begin() + kStreamFormatData,
                                    writer.begin() + kStreamFormatEnd));
    if (settings.top_down) {
        // A negative height marks rows stored from the top down; 240 becomes 0xFFFFFF10 in the
        // field.
        put_u32(strf.data, kBitmapHeightInFormat, static_cast<std::uint32_t>(-settings.height));
    }
    std::vector<Chunk> children = {strh, strf};
    // The indx goes behind the stream format, inside the list of the stream it describes.
    if (settings.super_index_entries > 0) {
        children.push_back(index_chunk("indx", IndexKind::indx,
                                       kIndexHeader + settings.super_index_entries * kIndxEntry));
    }
    return list("LIST", "strl", children);
}

// Describes one channel of PCM sound; the remaining fields stay zero.
Chunk sound_stream_list() {
    Chunk strh = leaf("strh", Bytes(kSoundHeaderSize, 0));
    put_tag(strh.data, 0, "auds");
    Chunk strf = leaf("strf", Bytes(kSoundFormatSize, 0));
    strf.data[kWaveFormatTag] = kPcm;
    strf.data[kWaveChannels] = 1;
    return list("LIST", "strl", {strh, strf});
}

}  // namespace

Chunk leaf(const std::string& tag, const Bytes& data) {
    Chunk chunk = plain_chunk();
    chunk.tag = tag;
    chunk.data = data;
    return chunk;
}

Chunk list(const std::string& tag, const std::string& type, std::vector<Chunk> children) {
    Chunk chunk = plain_chunk();
    chunk.tag = tag;
    chunk.list_type = type;
    chunk.children = std::move(children);
    return chunk;
}

Chunk frame_chunk(std::int32_t width, std::int32_t height, std::int32_t frame,
                  const std::string& tag) {
    Chunk chunk = leaf(tag, frame_pixels(width, height, frame));
    // Stream 0 is what makes a chunk count as a video frame: build_layout goes by this number, not
    // by the tag.
    chunk.stream = 0;
    return chunk;
}

// The empty chunk still takes a frame number and an idx1 entry, whose size is 0.
Chunk dropped_frame(const std::string& tag) {
    Chunk chunk = leaf(tag, {});
    chunk.stream = 0;
    return chunk;
}

// The size need not match any picture; an odd one gets a pad byte from serialise.
Chunk sized_frame(std::int64_t size, const std::string& tag) {
    Chunk chunk = leaf(tag, pattern(size, 0xA5));
    chunk.stream = 0;
    return chunk;
}

std::vector<Chunk> frame_chunks(std::int32_t width, std::int32_t height, std::int32_t first,
                                std::int32_t count) {
    std::vector<Chunk> chunks;
    for (std::int32_t i = 0; i < count; ++i) {
        chunks.push_back(frame_chunk(width, height, first + i));
    }
    return chunks;
}

Chunk sound_chunk(std::int64_t size) {
    Chunk chunk = leaf("01wb", pattern(size, 0x5A));
    // Gives sound an idx1 entry without a place in frame_headers, so it does not shift the frame
    // numbers.
    chunk.stream = 1;
    return chunk;
}

// Belongs to no stream, so it gets no index entry but still moves the chunks behind it.
Chunk junk_chunk(std::int64_t size) {
    return leaf("JUNK", Bytes(static_cast<size_t>(size), 0));
}

Chunk rec_list(std::vector<Chunk> children) {
    return list("LIST", "rec ", std::move(children));
}

Chunk movi_list(std::vector<Chunk> children) {
    return list("LIST", "movi", std::move(children));
}

Chunk idx1_chunk() {
    // Sized when the layout is built: one entry per stream chunk.
    return index_chunk("idx1", IndexKind::idx1, 0);
}

// The first frame is counted from the start of the file, also for an ix00 in a later part. The
// size must be final here, as build_layout resizes just the idx1.
Chunk ix00_chunk(std::int32_t first, std::int32_t count) {
    Chunk chunk = index_chunk("ix00", IndexKind::ix00, kIndexHeader + count * kIx00Entry);
    chunk.index_first = first;
    chunk.index_count = count;
    return chunk;
}

Chunk avix_part(std::vector<Chunk> movi_children) {
    return list("RIFF", "AVIX", {movi_list(std::move(movi_children))});
}

Chunk header_list(const HeaderSettings& settings) {
    // A video without frames is enough, since just its header bytes are used.
    Bytes writer = make_avi(settings.width, settings.height, 0, settings.frames_per_second);
    std::vector<Chunk> children = {main_header(writer, settings), video_stream_list(writer, settings)};
    if (settings.sound_stream) {
        children.push_back(sound_stream_list());
    }
    // A negative total leaves the "odml" list out; 0 still writes one.
    if (settings.dmlh_total >= 0) {
        Chunk dmlh = leaf("dmlh", Bytes(kDmlhSize, 0));
        put_u32(dmlh.data, 0, static_cast<std::uint32_t>(settings.dmlh_total));
        children.push_back(list("LIST", "odml", {dmlh}));
    }
    return list("LIST", "hdrl", children);
}

HeaderSettings video_header(std::int32_t width, std::int32_t height, std::uint32_t total_frames) {
    HeaderSettings settings;
    settings.width = width;
    settings.height = height;
    settings.total_frames = total_frames;
    return settings;
}

// Raises the stated stream count together with the added stream list, so that the two agree.
HeaderSettings with_sound(HeaderSettings settings) {
    settings.streams = 2;
    settings.sound_stream = true;
    return settings;
}

Chunk avi_part(const HeaderSettings& settings, std::vector<Chunk> rest) {
    // The header list goes in front of whatever the caller passes.
    rest.insert(rest.begin(), header_list(settings));
    return list("RIFF", "AVI ", std::move(rest));
}

// With 5 frames and 3 in the first part, the ix00 chunks cover frames 0 to 2 and 3 to 4, while the
// idx1 lists the first 3.
Layout two_part_video(HeaderSettings settings, std::int32_t first_part, std::int32_t frames,
                      bool indexes) {
    std::vector<Chunk> movi = frame_chunks(settings.width, settings.height, 0, first_part);
    std::vector<Chunk> avix =
        frame_chunks(settings.width, settings.height, first_part, frames - first_part);
    if (indexes) {
        // One entry for each of the two ix00 chunks added below.
        settings.super_index_entries = 2;
        movi.push_back(ix00_chunk(0, first_part));
        avix.push_back(ix00_chunk(first_part, frames - first_part));
    }
    return build_layout(
        {avi_part(settings, {movi_list(std::move(movi)), idx1_chunk()}), avix_part(avix)});
}

// junk_behind is a frame number: with 5 frames and a value of 1 the order is 0, 1, junk, 2, 3, 4.
std::vector<Chunk> frames_with_junk_behind(std::int32_t width, std::int32_t height,
                                           std::int32_t frames, std::int32_t junk_behind) {
    std::vector<Chunk> movi = frame_chunks(width, height, 0, junk_behind + 1);
    movi.push_back(junk_chunk(4));
    for (Chunk& frame : frame_chunks(width, height, junk_behind + 1, frames - junk_behind - 1)) {
        movi.push_back(frame);
    }
    return movi;
}

Bytes one_movi_video(std::int32_t width, std::int32_t height, std::int32_t frames_per_second,
                     std::int32_t frames, std::vector<Chunk> movi) {
    HeaderSettings settings = video_header(width, height, static_cast<std::uint32_t>(frames));
    settings.frames_per_second = frames_per_second;
    return build_layout({avi_part(settings, {movi_list(std::move(movi)), idx1_chunk()})}).bytes;
}

// Works on a copy of the tree, because the idx1 gets its data here and the caller's chunks must
// stay as they are.
Layout build_layout(const std::vector<Chunk>& top_level, bool absolute_idx1) {
    // The idx1 gets its size from the stream chunks of the first part.
    std::vector<Chunk> chunks = top_level;
    if (!chunks.empty()) {
        std::int32_t entries = count_stream_chunks(chunks[0]);
        for (Chunk& child : chunks[0].children) {
            // Looks at direct children of the first top-level chunk, so an idx1 has to stand there
            // to be given room.
            if (child.index == IndexKind::idx1) {
                child.data.assign(static_cast<size_t>(entries * kIdx1Entry), 0);
            }
        }
    }
    Layout layout;
    // Holds pointers into chunks, which must not be changed from here on.
    std::vector<Placed> placed;
    for (size_t i = 0; i < chunks.size(); ++i) {
        serialise(chunks[i], i == 0, &layout.bytes, &placed);
    }
    // Positions are collected in a pass of their own, since an index may stand in front of the
    // chunks it lists, as the indx in the header does.
    for (const Placed& p : placed) {
        if (p.chunk->stream == 0) {
            layout.frame_headers.push_back(p.header);
        }
        // Keeps the first "movi" list, the base of relative idx1 offsets; later parts do not
        // replace it.
        if (layout.movi_type < 0 && p.chunk->list_type == "movi") {
            layout.movi_type = p.header + kChunkHeader;
        }
        if (p.chunk->index == IndexKind::idx1) layout.idx1_header = p.header;
        if (p.chunk->index == IndexKind::ix00) layout.ix00_headers.push_back(p.header);
        if (p.chunk->index == IndexKind::indx) layout.indx_header = p.header;
    }
    // All positions and size fields are settled now, so the order in which the indexes are filled
    // does not matter.
    for (const Placed& p : placed) {
        switch (p.chunk->index) {
            case IndexKind::idx1: fill_idx1(&layout, placed, p.header, absolute_idx1); break;
            case IndexKind::ix00: fill_ix00(&layout, *p.chunk, p.header); break;
            case IndexKind::indx: fill_indx(&layout, placed, p.header); break;
            case IndexKind::none: break;
        }
    }
    return layout;
}

}  // namespace vidrask_test
