/*
 * Recognises a VBR header frame and collects its fields in a VbrHeaderInfo. read_vbr_header finds
 * the header word through vbr_header_offset, then moves p past each optional field that the flags
 * announce, so the encoder tag is read relative to wherever p ends up. The replay gain fields are
 * stored packed, for decode_replay_gain_field to split. No state is kept between calls.
 */
#include "vbr_header_reader.h"

#include <algorithm>
#include <bit>

namespace korb {

namespace {

int believable_delay(int value) { return value > VBR_HEADER_MAX_DELAY ? -1 : value; }

}  // namespace

int vbr_header_offset(const uint8_t frame_header[4]) {
    bool mpeg1 = (frame_header[1] & 0x08) != 0;
    bool mono = (frame_header[3] & 0xC0) == 0xC0;
    if (mpeg1) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

// 0x2E40, for example, gives name code 1, originator 3, the sign bit set and a magnitude of 64,
// hence -6.4 dB.
ReplayGainField decode_replay_gain_field(uint16_t field) {
    ReplayGainField decoded;
    decoded.name_code = field >> 13;
    decoded.originator = (field >> 10) & 7;
    const int tenths = field & 0x1FF;
    decoded.gain_db = ((field >> 9) & 1 ? -tenths : tenths) / 10.0;
    return decoded;
}

uint32_t read_be32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

int read_vbr_header(VbrHeaderInfo& info, const std::array<uint8_t, VBR_HEADER_PROBE_BYTES>& frame) {
    // Reset first, so that a rejected frame leaves defaults and not the values of an earlier call.
    info = VbrHeaderInfo{};
    const uint8_t* p = frame.data() + vbr_header_offset(frame.data());
    // Compared letter by letter: each byte may be the letter of either word.
    static constexpr char xing[] = "Xing";
    static constexpr char info_word[] = "Info";
    for (int i = 0; i < 4; ++i)
        if (p[i] != static_cast<uint8_t>(xing[i]) && p[i] != static_cast<uint8_t>(info_word[i])) return 0;
    p += 4;

    const uint32_t flags = read_be32(p);
    p += 4;
    info.flags = static_cast<int>(flags);
    if (flags & 1) {
        // A count of 2^31 or more turns negative here, and fill_info, which tests for frames > 0,
        // then ignores it.
        info.frames = static_cast<int>(read_be32(p));
        p += 4;
    }
    if (flags & 2) {
        info.bytes = static_cast<int>(read_be32(p));
        p += 4;
    }
    if (flags & 4) {
        std::copy_n(p, info.toc.size(), info.toc.begin());
        p += info.toc.size();
    }
    if (flags & 8) {
        info.vbr_scale = static_cast<int>(read_be32(p));
        p += 4;
    }
    // The encoder tag follows the fields read: the peak as a 32-bit float, the
    // two replay gain fields, and delay and padding, 12 bits each.
    info.peak = std::bit_cast<float>(read_be32(p + 11));
    info.radio_gain = static_cast<uint16_t>(p[15] << 8 | p[16]);
    info.audiophile_gain = static_cast<uint16_t>(p[17] << 8 | p[18]);
    // The middle byte is shared: 0x24 0x05 0x6C gives delay 0x240 = 576 and padding 0x56C = 1388.
    info.enc_delay = believable_delay(p[21] << 4 | p[22] >> 4);
    info.enc_padding = believable_delay((p[22] & 0x0F) << 8 | p[23]);
    return 1;
}

}  // namespace korb
