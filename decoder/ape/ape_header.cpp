/*
 * Turns the start of a Monkey's Audio file into an ApeStreamInfo: format fields, the file offset
 * of each frame, and how many frames the file really holds. read_ape_header finds the signature,
 * past a leading ID3 tag if there is one, and lets the version choose between two header layouts.
 * Both layout readers fill the format fields first, pass them through check_stream, and only then
 * size and read the seek table, so the table code relies on checked counts. Every offset inside
 * the headers counts from the signature, not from the start of the file. The end of the frame data
 * is clamped to the file size before the present frames are counted.
 */
#include "ape/ape_header.h"

#include <cstring>

#include "ape/ape_decoder.h"

namespace korb {

namespace {

constexpr size_t DESCRIPTOR_BYTES = 52;
constexpr size_t HEADER_BYTES = 24;
constexpr size_t OLD_HEADER_BYTES = 32;
// Every file before 3980 that this decoder reads has frames of this many blocks.
constexpr uint32_t OLD_BLOCKS_PER_FRAME = 73728 * 4;

// Format flags of the old header.
constexpr int FLAG_8_BIT = 1;
constexpr int FLAG_PEAK_LEVEL = 4;
constexpr int FLAG_24_BIT = 8;
constexpr int FLAG_SEEK_ENTRY_COUNT = 16;
constexpr int FLAG_NO_WAV_HEADER = 32;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A short read counts as failure, so on true the whole of out is filled. The file position is set
// on each call, so callers need not keep track of it.
bool read_at(FILE* file, uint64_t offset, void* out, size_t count) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(out, 1, count, file) == count;
}

// Length of an ID3 version 2 tag at the start of the file (other programs put
// one in front of the "MAC " signature); 0 when there is none.
uint64_t leading_id3v2_length(FILE* file, uint64_t file_size) {
    uint8_t tag[10];
    if (file_size < sizeof tag || !read_at(file, 0, tag, sizeof tag)) return 0;
    if (std::memcmp(tag, "ID3", 3) != 0 || tag[3] == 0xFF || tag[4] == 0xFF) return 0;
    uint32_t size = 0;
    // Each size byte carries seven bits, highest first: 00 00 02 01 gives 2 * 128 + 1 = 257, which
    // puts the signature at 267, or at 277 with a footer.
    for (int i = 6; i < 10; ++i) {
        if (tag[i] & 0x80) return 0;  // not a synchsafe size, so not a tag
        size = size << 7 | tag[i];
    }
    bool footer = tag[5] & 0x10;
    return sizeof tag + size + (footer ? 10 : 0);
}

bool valid_level(int level) { return level > 0 && level <= 5000 && level % 1000 == 0; }

// The seek table holds each frame's offset from the signature as a 32-bit
// number; frame data past 4 GiB makes them wrap, which shows as an entry
// smaller than the one before.
bool read_frame_starts(FILE* file, uint64_t table_offset, uint32_t entries, uint64_t signature,
                       bool wraps, ApeStreamInfo& info) {
    // Surplus entries are ignored, but each frame needs one. Both callers have checked that the
    // entries end inside the file, so this test also keeps the allocation below within the file's
    // size.
    if (entries < info.total_frames) return false;
    std::vector<uint8_t> table(static_cast<size_t>(info.total_frames) * 4);
    if (!table.empty() && !read_at(file, table_offset, table.data(), table.size())) return false;
    info.frame_starts.resize(info.total_frames);
    uint64_t high = 0;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < info.total_frames; ++i) {
        uint32_t entry = le32(&table[i * 4ull]);
        // An entry of 0xFFFFFF00 followed by 0x00000100 raises high to 2^32, so the second frame
        // starts at signature + 0x100000100. The carry stays for all later frames.
        if (wraps && i > 0 && entry < previous) high += uint64_t{1} << 32;
        previous = entry;
        info.frame_starts[i] = signature + high + entry;
    }
    return true;
}

int check_stream(ApeStreamInfo& info) {
    if (!valid_level(info.compression_level)) return APE_ERROR_INVALID;
    if (info.bits_per_sample != 8 && info.bits_per_sample != 16 && info.bits_per_sample != 24)
        return APE_ERROR_INVALID;
    if (info.channels == 0) return APE_ERROR_INVALID;
    if (info.sample_rate == 0) return APE_ERROR_INVALID;
    if (info.blocks_per_frame == 0 || info.blocks_per_frame > APE_MAX_BLOCKS_PER_FRAME) return APE_ERROR_INVALID;
    // With no frames the final frame's length means nothing, so it is not checked, and
    // total_frames - 1 below cannot wrap.
    if (info.total_frames == 0) {
        info.total_blocks = 0;
    } else {
        if (info.final_frame_blocks == 0 || info.final_frame_blocks > info.blocks_per_frame)
            return APE_ERROR_INVALID;
        // The product is taken in 64 bits. Three frames of 294912 blocks with 1000 in the last
        // give 2 * 294912 + 1000 = 590824.
        info.total_blocks =
            uint64_t{info.total_frames - 1} * info.blocks_per_frame + info.final_frame_blocks;
    }
    // Tested last, so the unsupported-channels result is given only for a header whose other
    // fields passed.
    return info.channels > 2 ? APE_ERROR_UNSUPPORTED_CHANNELS : APE_OK;
}

int read_descriptor_layout(FILE* file, uint64_t signature, ApeStreamInfo& info) {
    uint8_t descriptor[DESCRIPTOR_BYTES];
    if (!read_at(file, signature, descriptor, sizeof descriptor)) return APE_ERROR_INVALID;
    uint32_t descriptor_bytes = le32(descriptor + 8);
    uint32_t header_bytes = le32(descriptor + 12);
    uint32_t seek_table_bytes = le32(descriptor + 16);
    uint32_t wav_header_bytes = le32(descriptor + 20);
    uint64_t frame_data_bytes = le32(descriptor + 24) | uint64_t{le32(descriptor + 28)} << 32;
    if (descriptor_bytes < DESCRIPTOR_BYTES || header_bytes < HEADER_BYTES) return APE_ERROR_INVALID;

    uint8_t header[HEADER_BYTES];
    // The stated lengths, not the minimum sizes, lead to the next part, so a longer descriptor or
    // header is stepped over.
    uint64_t header_offset = signature + descriptor_bytes;
    if (!read_at(file, header_offset, header, sizeof header)) return APE_ERROR_INVALID;
    info.compression_level = le16(header);
    info.blocks_per_frame = le32(header + 4);
    info.final_frame_blocks = le32(header + 8);
    info.total_frames = le32(header + 12);
    info.bits_per_sample = le16(header + 16);
    info.channels = le16(header + 18);
    info.sample_rate = le32(header + 20);
    if (int checked = check_stream(info); checked != APE_OK) return checked;

    uint64_t table_offset = header_offset + header_bytes;
    uint64_t data_offset = table_offset + seek_table_bytes + wav_header_bytes;
    if (data_offset > info.file_size) return APE_ERROR_INVALID;
    if (!read_frame_starts(file, table_offset, seek_table_bytes / 4, signature,
                           frame_data_bytes >> 32 != 0, info))
        return APE_ERROR_INVALID;
    // Counted from the first frame when there is one. The result may lie past the end of the file;
    // read_ape_header cuts it back.
    info.data_end = info.frame_starts.empty() ? data_offset : info.frame_starts[0] + frame_data_bytes;
    return APE_OK;
}

int read_old_layout(FILE* file, uint64_t signature, ApeStreamInfo& info) {
    uint8_t header[OLD_HEADER_BYTES];
    if (!read_at(file, signature, header, sizeof header)) return APE_ERROR_INVALID;
    info.compression_level = le16(header + 6);
    int format_flags = le16(header + 8);
    info.channels = le16(header + 10);
    info.sample_rate = le32(header + 12);
    uint32_t wav_header_bytes = le32(header + 16);
    info.total_frames = le32(header + 24);
    info.final_frame_blocks = le32(header + 28);
    // The 8-bit flag wins if both are set; neither means 16 bits.
    info.bits_per_sample = format_flags & FLAG_8_BIT ? 8 : format_flags & FLAG_24_BIT ? 24 : 16;
    info.blocks_per_frame = OLD_BLOCKS_PER_FRAME;
    if (int checked = check_stream(info); checked != APE_OK) return checked;

    // The optional parts follow in a fixed order: peak level, entry count, WAV header, seek table.
    // Each must be stepped over exactly, or the table is read from the wrong place.
    uint64_t offset = signature + OLD_HEADER_BYTES;
    if (format_flags & FLAG_PEAK_LEVEL) offset += 4;
    // Without a stored count the table has one entry per frame.
    uint32_t entries = info.total_frames;
    if (format_flags & FLAG_SEEK_ENTRY_COUNT) {
        uint8_t count[4];
        if (!read_at(file, offset, count, sizeof count)) return APE_ERROR_INVALID;
        entries = le32(count);
        offset += 4;
    }
    if (!(format_flags & FLAG_NO_WAV_HEADER)) offset += wav_header_bytes;
    if (offset + uint64_t{entries} * 4 > info.file_size) return APE_ERROR_INVALID;
    if (!read_frame_starts(file, offset, entries, signature, false, info)) return APE_ERROR_INVALID;
    // No field gives the length of the frame data; it runs at most to the end
    // of the file, and the bytes after the last frame are never decoded.
    info.data_end = info.file_size;
    return APE_OK;
}

}  // namespace

int read_ape_header(FILE* file, ApeStreamInfo& info, int& version) {
    // Clears what an earlier file left; the search at the end depends on present_frames starting
    // at 0.
    info = ApeStreamInfo{};
    if (fseeko(file, 0, SEEK_END) != 0) return APE_ERROR_OPEN;
    off_t size = ftello(file);
    if (size < 0) return APE_ERROR_OPEN;
    info.file_size = static_cast<uint64_t>(size);

    uint64_t signature = leading_id3v2_length(file, info.file_size);
    uint8_t start[6];
    if (!read_at(file, signature, start, sizeof start) || std::memcmp(start, "MAC ", 4) != 0)
        return APE_ERROR_INVALID;
    // Stored before the range check, so the caller has the number even when the version is
    // refused.
    version = le16(start + 4);
    info.version = version;
    if (version < APE_OLDEST_VERSION || version > APE_NEWEST_VERSION) return APE_ERROR_UNSUPPORTED_VERSION;

    int result = version >= APE_DESCRIPTOR_VERSION ? read_descriptor_layout(file, signature, info)
                                                   : read_old_layout(file, signature, info);
    if (result != APE_OK) return result;
    if (info.data_end > info.file_size) info.data_end = info.file_size;
    uint64_t base = info.frame_starts.empty() ? 0 : info.frame_starts[0];
    // Searches from the last frame back and stops at the first that starts inside the data: with
    // five frames and the last two starting past data_end, present_frames becomes 3. Starts before
    // the first frame's do not count.
    for (uint32_t i = info.total_frames; i > 0 && info.present_frames == 0; --i)
        if (info.frame_starts[i - 1] >= base && info.frame_starts[i - 1] < info.data_end) info.present_frames = i;
    return APE_OK;
}

}  // namespace korb
