// A configured encoder with its quantization tables, for the tests of the
// quantization and rate-control stages, and a count of the bits a granule
// takes in the stream by the format's own rules.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "korb.h"
#include "quantize/frame_records.h"
#include "quantize/huffman_codes.h"
#include "quantize/quantize_init.h"
#include "quantize/scalefactors.h"
#include "state.h"

namespace korb::test {

struct QuantEncoder {
    EncoderFlags* flags = encoder_new();

    // channels 1 codes mono; quality sets the quality switches; settings, when
    // given, changes further settings before the configuration is derived.
    explicit QuantEncoder(int rate_hz = 44100, int kbps = 128, int channels = 2, int quality = 5,
                          void (*settings)(EncoderFlags&) = nullptr) {
        set_input_rate_hz(*flags, rate_hz);
        set_output_rate_hz(*flags, rate_hz);
        set_input_channels(*flags, channels);
        set_bitrate_kbps(*flags, kbps);
        set_quality_level(*flags, quality);
        if (settings) settings(*flags);
        EXPECT_EQ(derive_configuration(*flags), 0);
        quantize_init(flags->state->config, flags->state->coding);
        // Fixed thresholds of hearing, so that the tests do not depend on the formulas.
        state().coding.analysed.ath_adjust = 1.0;
        state().config.band_thresholds.band_long.fill(1e-9);
        state().config.band_thresholds.band_short.fill(1e-9);
    }
    ~QuantEncoder() { encoder_close(flags); }
    QuantEncoder(const QuantEncoder&) = delete;
    QuantEncoder& operator=(const QuantEncoder&) = delete;

    EncoderFlags& operator*() { return *flags; }
    EncoderState& state() { return *flags->state; }
};

// Bits of one pair as the format codes it: code, linbits, signs. Table 14 is
// written as table 16.
inline int stream_pair_bits(int table, int x, int y) {
    if (table == 0) return 0;
    if (table == 14) table = 16;
    const HuffmanTable& t = huffman_tables[table];
    int bits = (x > 0) + (y > 0);
    if (t.linbits > 0) {
        if (x >= 15) bits += t.linbits, x = 15;
        if (y >= 15) bits += t.linbits, y = 15;
    }
    return bits + t.lengths[x * t.xlen + y];
}

inline int stream_region_bits(int table, const QuantizedLines& ix, int begin, int end) {
    int bits = 0;
    for (int i = begin; i < end; i += 2) bits += stream_pair_bits(table, std::abs(ix[i]), std::abs(ix[i + 1]));
    return bits;
}

// Huffman bits of a granule from its side information.
inline int stream_huffman_bits(const EncoderState& st, const GranuleInfo& gi, const QuantizedLines& ix) {
    int bv = gi.big_values;
    int a1, a2;
    if (gi.block_type == Short) {
        a1 = 3 * st.config.short_band_start[3];
        a2 = bv;
    } else {
        a1 = st.config.long_band_start[gi.region0_count + 1];
        a2 = st.config.long_band_start[gi.region0_count + gi.region1_count + 2];
    }
    a1 = std::min(a1, bv);
    a2 = std::min(std::max(a2, a1), bv);
    int bits = stream_region_bits(gi.table_select[0], ix, 0, a1) + stream_region_bits(gi.table_select[1], ix, a1, a2);
    if (gi.block_type != Short) bits += stream_region_bits(gi.table_select[2], ix, a2, bv);
    const HuffmanTable& quad = huffman_tables[gi.count1table_select ? 33 : 32];
    for (int i = bv; i < gi.count1; i += 4) {
        int v = std::abs(ix[i]), w = std::abs(ix[i + 1]), x = std::abs(ix[i + 2]), y = std::abs(ix[i + 3]);
        bits += quad.lengths[8 * v + 4 * w + 2 * x + y] + (v > 0) + (w > 0) + (x > 0) + (y > 0);
    }
    return bits;
}

// Scalefactor bits of granule gr, channel ch as the stream carries them.
inline int stream_scalefactor_bits(const EncoderState& st, const SideInfo& side, int gr, int ch) {
    const GranuleInfo& gi = side.granules[gr][ch];
    if (!st.config.mpeg1_stream) {
        int bits = 0;
        for (int i = 0; i < 4; ++i) bits += gi.slen[i] * gi.partition_row[i];
        return bits;
    }
    int slen1 = slen1_of_compress[gi.scalefac_compress], slen2 = slen2_of_compress[gi.scalefac_compress];
    if (gi.block_type == Short) return 18 * slen1 + 18 * slen2;
    static constexpr int group_start[5] = {0, 6, 11, 16, 21};
    int bits = 0;
    for (int g = 0; g < 4; ++g)
        if (gr == 0 || !side.scfsi[ch][g])
            bits += (group_start[g + 1] - group_start[g]) * (g < 2 ? slen1 : slen2);
    return bits;
}

}  // namespace korb::test
