/*
 * Finds the cheapest legal coding of a granule's scalefactors and, once the quantization is
 * settled, rewrites them into a smaller form with the same effect. Counting either searches the
 * sixteen MPEG-1 width pairs or computes the four MPEG-2 partition widths directly; both leave
 * their result in GranuleInfo. Storing simplifies the values first, recounts them if it halved
 * them, and shares with the first granule last. It compares against that granule's stored values,
 * so granule 0 of a channel must be stored before granule 1.
 */
#include "quantize/scalefactors.h"

#include <algorithm>

#include "quantize/quantize.h"

namespace korb {

namespace {

// Above any real cost, so the first width pair that fits replaces it.
constexpr int NO_LEGAL_COMPRESS = 100000;

// Band counts of the four MPEG-2 partitions, by [preflag][short granule].
constexpr int partition_bands[2][2][4] = {{{6, 5, 5, 5}, {9, 9, 9, 9}}, {{11, 10, 0, 0}, {18, 18, 0, 0}}};
// Largest value each partition can hold, by [preflag].
constexpr int partition_largest[2][4] = {{15, 15, 7, 7}, {7, 3, 0, 0}};

// First long band of each of the four scfsi groups, and the end.
constexpr int scfsi_group_start[5] = {0, 6, 11, 16, 21};

// Gives 0 for 0 and 3 for 5. The value must not be negative, because shifting a negative number
// right does not bring it to zero.
int bits_needed(int value) {
    int bits = 0;
    while (value >> bits) ++bits;
    return bits;
}

bool all_zero(const QuantizedLines& ix, int begin, int end) {
    for (int i = begin; i < end; ++i)
        if (ix[i] != 0) return false;
    return true;
}

// Calls f(value) for every scalefactor that the granule codes.
template <typename F>
void for_each_coded_scalefactor(const GranuleInfo& gi, ScaleFactors& sf, F f) {
    // Band 12 of the short blocks is left out, as no scalefactor is sent for it.
    for (int b = 0; b < gi.long_band_limit; ++b) f(sf.long_bands[b]);
    for (int b = gi.short_band_first; b < 12; ++b)
        for (int w = 0; w < 3; ++w) f(sf.short_bands[b][w]);
}

// MPEG-1 second granule: bands equal to the first granule's are taken from it.
void share_with_first_granule(int ch, const ScaleFactors& first, ScaleFactors& sf, SideInfo& side,
                              GranuleInfo& gi) {
    for (int i = 0; i < 4; ++i) {
        bool same = true;
        for (int b = scfsi_group_start[i]; b < scfsi_group_start[i + 1]; ++b)
            same = same && sf.long_bands[b] == first.long_bands[b];
        if (!same) continue;
        // -1 marks a band as not sent; the maxima and counts below skip it.
        for (int b = scfsi_group_start[i]; b < scfsi_group_start[i + 1]; ++b) sf.long_bands[b] = -1;
        side.scfsi[ch][i] = 1;
    }
    int m1 = 0, c1 = 0, m2 = 0, c2 = 0;
    for (int b = 0; b < 11; ++b)
        if (sf.long_bands[b] >= 0) m1 = std::max(m1, sf.long_bands[b]), ++c1;
    for (int b = 11; b < 21; ++b)
        if (sf.long_bands[b] >= 0) m2 = std::max(m2, sf.long_bands[b]), ++c2;
    for (int k = 0; k < 16; ++k) {
        if (m1 >= (1 << slen1_of_compress[k]) || m2 >= (1 << slen2_of_compress[k])) continue;
        int cost = slen1_of_compress[k] * c1 + slen2_of_compress[k] * c2;
        // Starts from the cost already found, so sharing can only lower it. With widths 3 and 2,
        // sharing bands 0 to 5 cuts 11 * 3 + 10 * 2 = 53 bits to 5 * 3 + 20 = 35. If nothing is
        // cheaper, the earlier choice still fits, since the maxima cannot have grown.
        if (cost < gi.part2_bits) {
            gi.part2_bits = cost;
            gi.scalefac_compress = k;
        }
    }
}

}  // namespace

int scalefactor_bits_mpeg1(ScaleFactors& sf, GranuleInfo& gi) {
    int m1 = 0, m2 = 0, count1, count2;
    if (gi.block_type == Short) {
        for (int b = gi.short_band_first; b < 6; ++b)
            for (int w = 0; w < 3; ++w) m1 = std::max(m1, sf.short_bands[b][w]);
        for (int b = 0; b < gi.long_band_limit; ++b) m1 = std::max(m1, sf.long_bands[b]);
        for (int b = 6; b < 12; ++b)
            for (int w = 0; w < 3; ++w) m2 = std::max(m2, sf.short_bands[b][w]);
        // A mixed granule sends 8 long bands and short bands 3 to 5 in three windows, 8 + 9 = 17;
        // a purely short one sends 6 * 3 = 18.
        count1 = gi.mixed_block_flag ? 17 : 18;
        count2 = 18;
    } else {
        for (int b = 0; b < 11; ++b) m1 = std::max(m1, sf.long_bands[b]);
        if (!gi.preflag) {
            // Automatic pre-emphasis when every high band can give it up.
            bool room = true;
            // The decoder adds pretab back when preflag is set, so the amplification stays the
            // same while the values shrink. One band below its pretab entry rules this out, as it
            // would turn negative. The flag also keeps a repeated call from subtracting twice.
            for (int b = 11; b < 21; ++b) room = room && sf.long_bands[b] >= pretab[b];
            if (room) {
                gi.preflag = 1;
                for (int b = 11; b < 21; ++b) sf.long_bands[b] -= pretab[b];
            }
        }
        for (int b = 11; b < 21; ++b) m2 = std::max(m2, sf.long_bands[b]);
        count1 = 11;
        count2 = 10;
    }
    gi.part2_bits = NO_LEGAL_COMPRESS;
    bool found = false;
    for (int k = 0; k < 16; ++k) {
        // A width of n bits holds values up to 2^n - 1. For long blocks with m1 = 5 and m2 = 2,
        // entry 12 (widths 3 and 2) wins at 53 bits.
        if (m1 >= (1 << slen1_of_compress[k]) || m2 >= (1 << slen2_of_compress[k])) continue;
        int cost = count1 * slen1_of_compress[k] + count2 * slen2_of_compress[k];
        if (cost < gi.part2_bits) {
            gi.part2_bits = cost;
            gi.scalefac_compress = k;
            found = true;
        }
    }
    return found ? 0 : 2;
}

int scalefactor_bits_mpeg2(const ScaleFactors& sf, GranuleInfo& gi) {
    const int table = gi.preflag ? 1 : 0;
    const bool short_granule = gi.block_type == Short;
    const int* bands = partition_bands[table][short_granule ? 1 : 0];
    std::array<int, 4> largest{};
    int band = 0;
    for (int i = 0; i < 4; ++i) {
        if (short_granule) {
            // The short counts include all three windows, so 9 means three bands; band runs on
            // across the partitions.
            for (int n = 0; n < bands[i] / 3; ++n, ++band)
                for (int w = 0; w < 3; ++w) largest[i] = std::max(largest[i], sf.short_bands[band][w]);
        } else {
            for (int n = 0; n < bands[i]; ++n, ++band) largest[i] = std::max(largest[i], sf.long_bands[band]);
        }
    }
    int too_large = 0;
    for (int i = 0; i < 4; ++i)
        if (largest[i] > partition_largest[table][i]) ++too_large;
    if (too_large) return too_large;

    gi.part2_bits = 0;
    for (int i = 0; i < 4; ++i) {
        gi.partition_row[i] = bands[i];
        gi.slen[i] = bits_needed(largest[i]);
        gi.part2_bits += gi.slen[i] * bands[i];
    }
    const auto& s = gi.slen;
    // Packs the widths as mixed-radix digits: 4, 3, 2, 1 give (20 + 3) * 16 + 8 + 1 = 377. The
    // range limits checked above keep the first form at 399 or less and the preflag form between
    // 500 and 511, so the two cannot collide.
    gi.scalefac_compress = table == 0 ? (s[0] * 5 + s[1]) * 16 + s[2] * 4 + s[3] : 500 + s[0] * 3 + s[1];
    return 0;
}

int scalefactor_bits(const Configuration& cfg, ScaleFactors& sf, GranuleInfo& gi) {
    return cfg.mpeg1_stream ? scalefactor_bits_mpeg1(sf, gi) : scalefactor_bits_mpeg2(sf, gi);
}

void store_scalefactors(const Configuration& cfg, int gr, int ch, const FrameQuantized& ix, SideInfo& side,
                        FrameScalefactors& sfs) {
    GranuleInfo& gi = side.granules[gr][ch];
    ScaleFactors& sf = sfs[gr][ch];
    const QuantizedLines& q = ix[gr][ch];

    // A band quantized to silence needs no scalefactor.
    for (int b = 0; b < gi.long_band_limit; ++b)
        if (sf.long_bands[b] > 0 && all_zero(q, cfg.long_band_start[b], cfg.long_band_start[b + 1]))
            sf.long_bands[b] = 0;
    for (int b = gi.short_band_first; b < 12; ++b) {
        int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        for (int w = 0; w < 3; ++w) {
            int begin = short_window_start(cfg, b, w);
            if (sf.short_bands[b][w] > 0 && all_zero(q, begin, begin + width)) sf.short_bands[b][w] = 0;
        }
    }

    // part2_3_length must include the old part2_bits on entry; the new count is added back at the
    // end.
    gi.part2_3_length -= gi.part2_bits;

    // All-even scalefactors say the same in the coarse step with half the value.
    if (!gi.scalefac_scale && !gi.preflag) {
        bool any = false, all_even = true;
        for_each_coded_scalefactor(gi, sf, [&](int& s) {
            any = any || s != 0;
            all_even = all_even && s % 2 == 0;
        });
        if (any && all_even) {
            for_each_coded_scalefactor(gi, sf, [](int& s) { s /= 2; });
            gi.scalefac_scale = 1;
            gi.part2_bits = 99999999;
            scalefactor_bits(cfg, sf, gi);
        }
    }

    // Sharing only ever sets flags, so old ones must be cleared first.
    side.scfsi[ch] = {};
    if (cfg.mpeg1_stream && gr == 1 && side.granules[0][ch].block_type != Short && gi.block_type != Short)
        share_with_first_granule(ch, sfs[0][ch], sf, side, gi);

    gi.part2_3_length += gi.part2_bits;
}

}  // namespace korb
