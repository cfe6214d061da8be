// Reading the VBR header frame at the head of a stream: the Xing/Info header
// (frame count, byte count, seek table, quality) and, from the encoder tag
// behind it, the peak, the replay gains and the encoder delay and padding.
#pragma once
#include <array>
#include <cstdint>

namespace korb {

// Bytes of a stream's first frame that are looked at; every field read lies
// inside them, whatever the header's flags say.
constexpr int VBR_HEADER_PROBE_BYTES = 194;
// Delays and paddings above this are not believed.
constexpr int VBR_HEADER_MAX_DELAY = 3000;

struct VbrHeaderInfo {
    int flags = 0;  // the header's flag word; 0 when no header was found
    int frames = 0;  // flag bit 0
    int bytes = 0;   // flag bit 1
    std::array<uint8_t, 100> toc{};  // flag bit 2
    int vbr_scale = -1;  // flag bit 3, else -1
    int enc_delay = -1;    // 0..3000, or -1
    int enc_padding = -1;  // 0..3000, or -1
    float peak = 0;            // peak signal amplitude, 1.0 = full scale
    uint16_t radio_gain = 0;       // replay gain fields (decode_replay_gain_field)
    uint16_t audiophile_gain = 0;
};

// A replay gain field of the encoder tag: 3 bits name code (1 track, 2
// album), 3 bits originator, a sign bit, 9 bits of magnitude in 0.1 dB.
struct ReplayGainField {
    int name_code = 0;
    int originator = 0;
    double gain_db = 0;
};
ReplayGainField decode_replay_gain_field(uint16_t field);

// Where the Xing/Info header stands in a layer III frame: behind the frame
// header and the side information of an empty frame (36, 21 or 13 bytes).
int vbr_header_offset(const uint8_t frame_header[4]);

uint32_t read_be32(const uint8_t* bytes);

// 1 when the frame (its first bytes, from the frame header on, zero-filled
// when the frame is shorter) is a VBR header frame; info is then filled. 0
// otherwise.
int read_vbr_header(VbrHeaderInfo& info, const std::array<uint8_t, VBR_HEADER_PROBE_BYTES>& frame);

}  // namespace korb
