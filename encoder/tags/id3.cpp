// The ID3 version 2.3 tag in front of the stream and the version 1.1 tag
// behind it, appended byte by byte to the bit buffer. Version 1 holds Latin-1
// only ('?' for any other character); version 2 frames are Latin-1 or UTF-16,
// and the version 2 tag may hold the front cover.
// Both are built as bytes first, which a library client may also place itself.
#include "tags/id3.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bitstream/bit_buffer.h"
#include "configuration/configuration.h"
#include "korb.h"
#include "tags/raw_bytes.h"
#include "tags/replay_gain.h"
#include "tags/tag_text.h"

namespace korb {

bool id3_v1_wanted(const Id3Settings& id3) {
    return (id3.flags & ID3_WANTED) && !(id3.flags & ID3_V2_ONLY);
}

// Version 2 is added on request, and when version 1 would cut a text or could
// not spell it, or has no room for the number of tracks, the album artist or
// the picture.
bool id3_v2_wanted(const Id3Settings& id3) {
    if (!(id3.flags & ID3_WANTED) || (id3.flags & ID3_V1_ONLY)) return false;
    if (id3.flags & (ID3_ADD_V2 | ID3_V2_ONLY)) return true;
    if (id3.track_total) return true;  // version 1 has no place for it
    if (!id3.album_artist.empty() || !id3.picture.empty()) return true;
    for (const std::string* text : {&id3.title, &id3.artist, &id3.album, &id3.comment})
        if (character_count(*text) > 30 || !fits_latin1(*text)) return true;
    return id3.track != 0 && character_count(id3.comment) > 28;
}

namespace {

// One frame of the version 2 tag before encoding. The text is only borrowed, so the settings and
// the local buffers it points into must outlive the frame.
struct TextFrame {
    const char* id;
    std::string_view text;  // UTF-8; the frame is left out when empty
    bool is_comment;
};

constexpr char ENCODING_LATIN1 = 0;
constexpr char ENCODING_UTF16 = 1;  // with a byte-order mark before every string
constexpr size_t FRAME_HEADER_BYTES = 10;
constexpr size_t V2_FRAME_COUNT = 9;
constexpr uint8_t PICTURE_FRONT_COVER = 3;

// The encoding byte, for a comment its language and an empty description, then
// the text: in Latin-1 when Latin-1 holds every character, else in UTF-16.
std::string frame_content(const TextFrame& frame) {
    const bool latin1 = fits_latin1(frame.text);
    std::string content(1, latin1 ? ENCODING_LATIN1 : ENCODING_UTF16);
    if (frame.is_comment) {
        content += "XXX";
        // The description shares the encoding byte with the text, so its terminator is one zero
        // byte in Latin-1, but a byte-order mark and two zero bytes in UTF-16. The explicit
        // lengths are needed because a view built from the bare literal would end at its first
        // zero.
        content += latin1 ? std::string_view("\0", 1) : std::string_view("\xFF\xFE\0\0", 4);
    }
    content += latin1 ? utf8_to_latin1(frame.text) : utf8_to_utf16_with_bom(frame.text);
    return content;
}

// The APIC frame's content before the picture: Latin-1, the MIME type, the
// picture type, an empty description.
std::string picture_header(const std::vector<uint8_t>& picture) {
    std::string header(1, ENCODING_LATIN1);
    header += id3_picture_mime(picture.data(), picture.size());
    header += '\0';
    header += static_cast<char>(PICTURE_FRONT_COVER);
    header += '\0';
    return header;
}

// The bytes of a tag as they are built.
struct TagBytes {
    std::string bytes;
    void byte(int value) { bytes += static_cast<char>(value); }
    void text(std::string_view s) { bytes += s; }
    void u32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) byte((value >> shift) & 0xFF);
    }
    void synchsafe(uint32_t value) {
        for (int shift = 21; shift >= 0; shift -= 7) byte((value >> shift) & 0x7F);
    }
};

constexpr int ID3_V2_PADDING = 128;
constexpr int ID3_V1_BYTES = 128;

}  // namespace

std::string id3_v2_tag(const Id3Settings& id3) {
    // The ReplayGain frames are written into the room kept for them once the
    // file is complete; they need a version 2 tag unless only version 1 is wanted.
    const bool gain_room = (id3.flags & ID3_GAIN_ROOM) && !(id3.flags & ID3_V1_ONLY);
    if (!id3_v2_wanted(id3) && !gain_room) return {};

    char encoder[21], year[12], track[24], genre[12];
    std::snprintf(encoder, sizeof encoder, "KORB v%s", version_short());
    std::snprintf(year, sizeof year, "%d", id3.year);
    if (id3.track_total)
        std::snprintf(track, sizeof track, "%d/%d", id3.track, id3.track_total);
    else
        std::snprintf(track, sizeof track, "%d", id3.track);
    std::snprintf(genre, sizeof genre, "(%d)", id3.genre);
    const std::array<TextFrame, V2_FRAME_COUNT> frames = {{
        {"TSSE", encoder, false},
        {"TIT2", id3.title, false},
        {"TPE1", id3.artist, false},
        {"TPE2", id3.album_artist, false},
        {"TALB", id3.album, false},
        {"TYER", id3.year ? year : "", false},
        {"COMM", id3.comment, true},
        {"TRCK", id3.track ? track : "", false},
        {"TCON", id3.genre != ID3_NO_GENRE ? genre : "", false},
    }};

    std::array<std::string, V2_FRAME_COUNT> contents;
    size_t size = 10;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].text.empty()) continue;
        contents[i] = frame_content(frames[i]);
        size += FRAME_HEADER_BYTES + contents[i].size();
    }
    const std::string picture = id3.picture.empty() ? std::string() : picture_header(id3.picture);
    if (!id3.picture.empty()) size += FRAME_HEADER_BYTES + picture.size() + id3.picture.size();
    const size_t padding = ((id3.flags & ID3_PAD_V2) ? ID3_V2_PADDING : 0) + (gain_room ? REPLAY_GAIN_ID3_ROOM : 0);
    size += padding;

    TagBytes out;
    out.bytes.reserve(size);
    out.text("ID3");
    out.byte(3);
    out.byte(0);
    out.byte(0);
    out.synchsafe(static_cast<uint32_t>(size - 10));
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].text.empty()) continue;
        out.text(frames[i].id);
        out.u32(static_cast<uint32_t>(contents[i].size()));
        out.byte(0);
        out.byte(0);
        out.text(contents[i]);
    }
    if (!id3.picture.empty()) {
        out.text("APIC");
        out.u32(static_cast<uint32_t>(picture.size() + id3.picture.size()));
        out.byte(0);
        out.byte(0);
        out.text(picture);
        out.bytes.append(id3.picture.begin(), id3.picture.end());
    }
    out.bytes.append(padding, '\0');
    return out.bytes;
}

int id3_write_v2(const Configuration& config, StreamOutput& output, const Id3Settings& id3) {
    const std::string tag = id3_v2_tag(id3);
    // A picture may be larger than the buffer's own room, which the buffer
    // then grows by; a tag of texts alone always fits an empty buffer.
    if (tag.size() > static_cast<size_t>(raw_byte_room(output)) &&
        (id3.picture.empty() || !bitbuffer_make_room(output, static_cast<int>(tag.size()))))
        return -1;
    append_raw_bytes(config, output, reinterpret_cast<const uint8_t*>(tag.data()), tag.size());
    return static_cast<int>(tag.size());
}

std::string id3_v1_tag(const Id3Settings& id3) {
    if (!id3_v1_wanted(id3)) return {};

    const char filler = (id3.flags & ID3_SPACE_V1) ? ' ' : '\0';
    std::string tag(ID3_V1_BYTES, filler);
    size_t pos = 0;
    auto field = [&](std::string_view text, size_t width) {
        std::copy_n(text.begin(), std::min(text.size(), width), tag.begin() + pos);
        pos += width;
    };
    char year[12] = "";
    if (id3.year) std::snprintf(year, sizeof year, "%d", id3.year);

    field("TAG", 3);
    field(utf8_to_latin1(id3.title), 30);
    field(utf8_to_latin1(id3.artist), 30);
    field(utf8_to_latin1(id3.album), 30);
    field(year, 4);
    if (id3.track) {
        field(utf8_to_latin1(id3.comment), 28);
        tag[pos++] = 0;
        tag[pos++] = static_cast<char>(id3.track);
    } else {
        field(utf8_to_latin1(id3.comment), 30);
    }
    tag[pos] = static_cast<char>(id3.genre);
    return tag;
}

int id3_write_v1(const Configuration& config, StreamOutput& output, const Id3Settings& id3) {
    const std::string tag = id3_v1_tag(id3);
    if (tag.empty()) return 0;
    if (raw_byte_room(output) < ID3_V1_BYTES) return -1;
    append_raw_bytes(config, output, reinterpret_cast<const uint8_t*>(tag.data()), tag.size());
    return ID3_V1_BYTES;
}

}  // namespace korb
