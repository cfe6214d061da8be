// Writing ReplayGain values into a finished file in place: TXXX frames into
// the room of the version 2 tag, and the fields of the encoder tag in the
// header frame. The tag and the frame keep their sizes, so nothing moves and
// the file stays whole whenever the writing stops.
#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bitstream/crc16.h"
#include "tags/file_bytes.h"
#include "tags/replay_gain.h"
#include "tags/vbr_header.h"

namespace korb {

namespace {

// A tag this large is not one of this encoder's.
constexpr long ID3_V2_LARGEST = 1L << 20;
constexpr size_t FRAME_HEADER_BYTES = 10;

// Offsets of the encoder tag's fields from the Xing/Info header.
constexpr int TAG_ENCODER = 120;
constexpr int TAG_PEAK = 131;
constexpr int TAG_RADIO_GAIN = 135;
constexpr int TAG_AUDIOPHILE_GAIN = 137;
constexpr int TAG_CRC = 154;

struct TextFrame {
    const char* description;
    std::string value;
};

// The header frame's first bytes: every field of the encoder tag lies inside them.
constexpr size_t HEADER_FRAME_PROBE = 36 + VBR_TAG_BYTES;

// The Xing/Info header stands behind the frame header and the side
// information of an empty layer III frame.
int tag_offset(const uint8_t* frame) {
    const bool mpeg1 = (frame[1] & 0x08) != 0;
    const bool mono = (frame[3] & 0xC0) == 0xC0;
    if (mpeg1) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// A Latin-1 TXXX frame whose description is one of those written now
// (taggers write them in either case).
bool replaced_frame(const uint8_t* frame, size_t content_bytes, const std::vector<TextFrame>& frames) {
    if (std::memcmp(frame, "TXXX", 4) != 0 || content_bytes < 1 || frame[FRAME_HEADER_BYTES] != 0) return false;
    const char* text = reinterpret_cast<const char*>(frame + FRAME_HEADER_BYTES + 1);
    const std::string_view description(text, strnlen(text, content_bytes - 1));
    return std::any_of(frames.begin(), frames.end(),
                       [&](const TextFrame& f) { return same_name(description, f.description); });
}

void append_text_frame(std::vector<uint8_t>& out, const TextFrame& frame) {
    const size_t description = std::strlen(frame.description);
    out.insert(out.end(), {'T', 'X', 'X', 'X'});
    append_u32(out, static_cast<uint32_t>(1 + description + 1 + frame.value.size()));
    out.insert(out.end(), {0, 0, 0});  // flags, then the Latin-1 encoding byte
    out.insert(out.end(), frame.description, frame.description + description + 1);
    out.insert(out.end(), frame.value.begin(), frame.value.end());
}

// The frames of the version 2 tag at the start of the file, those of the
// names written now replaced; the bytes of the tag are the result (0 when the
// file has none, -1 on failure).
long write_text_frames(FILE* file, const std::vector<TextFrame>& frames) {
    uint8_t head[10];
    if (!read_at(file, 0, head, sizeof head)) return -1;
    if (std::memcmp(head, "ID3", 3) != 0) return 0;
    long body_bytes = 0;
    for (int i = 6; i < 10; ++i) body_bytes = (body_bytes << 7) | (head[i] & 0x7F);
    if (head[3] != 3 || body_bytes > ID3_V2_LARGEST) return -1;
    std::vector<uint8_t> body(static_cast<size_t>(body_bytes));
    if (!read_at(file, 10, body.data(), body.size())) return -1;

    std::vector<uint8_t> rewritten;
    size_t at = 0;
    while (at + FRAME_HEADER_BYTES <= body.size() && body[at] != 0) {
        const size_t content = read_be32(&body[at + 4]);
        if (content > body.size() - at - FRAME_HEADER_BYTES) return -1;
        const size_t whole = FRAME_HEADER_BYTES + content;
        if (!replaced_frame(&body[at], content, frames))
            rewritten.insert(rewritten.end(), body.begin() + at, body.begin() + at + whole);
        at += whole;
    }
    for (const TextFrame& frame : frames) append_text_frame(rewritten, frame);
    if (rewritten.size() > body.size()) return -1;
    rewritten.resize(body.size(), 0);
    if (!write_at(file, 10, rewritten.data(), rewritten.size())) return -1;
    return body_bytes + 10;
}

// The encoder tag of the header frame at the offset, when the frame is one
// of this encoder's: its fields set and its CRC renewed. 0 also when there
// is no such frame.
int write_tag_fields(FILE* file, long offset, const ReplayGain& gain) {
    std::array<uint8_t, HEADER_FRAME_PROBE> frame{};
    if (std::fseek(file, offset, SEEK_SET) != 0) return -1;
    const size_t got = std::fread(frame.data(), 1, frame.size(), file);
    const int t = tag_offset(frame.data());
    if (got < static_cast<size_t>(t + VBR_TAG_BYTES) || frame[0] != 0xFF || (frame[1] & 0xE6) != 0xE2) return 0;
    uint8_t* tag = frame.data() + t;
    if ((std::memcmp(tag, "Xing", 4) != 0 && std::memcmp(tag, "Info", 4) != 0) || read_be32(tag + 4) != 15 ||
        std::memcmp(tag + TAG_ENCODER, version_tag(), 4) != 0)
        return 0;
    auto put_u16 = [](uint8_t* at, uint16_t value) {
        at[0] = static_cast<uint8_t>(value >> 8);
        at[1] = static_cast<uint8_t>(value & 0xFF);
    };
    if (gain.track_known) {
        put_u32(tag + TAG_PEAK, std::bit_cast<uint32_t>(static_cast<float>(gain.track_peak)));
        put_u16(tag + TAG_RADIO_GAIN, replay_gain_field(REPLAY_GAIN_NAME_TRACK, gain.track_gain_db));
    }
    if (gain.album_known)
        put_u16(tag + TAG_AUDIOPHILE_GAIN, replay_gain_field(REPLAY_GAIN_NAME_ALBUM, gain.album_gain_db));
    put_u16(tag + TAG_CRC, crc16_arc_update(0, frame.data(), static_cast<size_t>(t + TAG_CRC)));
    const long from = t + TAG_PEAK;
    return write_at(file, offset + from, frame.data() + from, static_cast<size_t>(VBR_TAG_BYTES - TAG_PEAK))
               ? 0
               : -1;
}

}  // namespace

int write_replay_gain_to_file(FILE* file, const ReplayGain& gain) {
    if (!file) return -1;
    std::vector<TextFrame> frames;
    if (gain.track_known) {
        frames.push_back({"REPLAYGAIN_TRACK_GAIN", replay_gain_text(gain.track_gain_db)});
        frames.push_back({"REPLAYGAIN_TRACK_PEAK", replay_peak_text(gain.track_peak)});
    }
    if (gain.album_known) {
        frames.push_back({"REPLAYGAIN_ALBUM_GAIN", replay_gain_text(gain.album_gain_db)});
        frames.push_back({"REPLAYGAIN_ALBUM_PEAK", replay_peak_text(gain.album_peak)});
    }
    if (frames.empty()) return 0;
    const long tag_bytes = write_text_frames(file, frames);
    if (tag_bytes < 0) return -1;
    if (write_tag_fields(file, tag_bytes, gain) != 0) return -1;
    return std::fflush(file) == 0 ? 0 : -1;
}

}  // namespace korb
