// Reading the VBR header frame at the head of a stream: the Xing/Info header
// (frame count, byte count, seek table, quality) and the encoder delay and
// padding from the encoder tag behind it.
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
};

uint32_t read_be32(const uint8_t* bytes);

// 1 when the frame (its first bytes, from the frame header on, zero-filled
// when the frame is shorter) is a VBR header frame; info is then filled. 0
// otherwise.
int read_vbr_header(VbrHeaderInfo& info, const std::array<uint8_t, VBR_HEADER_PROBE_BYTES>& frame);

}  // namespace korb
