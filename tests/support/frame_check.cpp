/*
 * Drives a rate loop with seeded random frames and recomputes from its results what the stream
 * would hold. For each frame the block types and stereo mode are set first, since make_frame reads
 * them to lay out band energies; then the offers of all bitrates are noted, the loop runs, and its
 * fields, bit counts, signs and budget are checked. A running main_data_begin is carried from
 * frame to frame and compared with the encoder's own reservoir count.
 */
#include "frame_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quantize/quantize.h"
#include "quantize/reservoir.h"
#include "quantize/scalefactors.h"
#include "quantize_setup.h"
#include "tables/stream_tables.h"

namespace korb::test {

// Draws from rng in a fixed order, so a seed repeats its frames with the same standard library.
// Block types must already be set in st, because they decide where the short band energies are
// summed.
void make_frame(std::mt19937& rng, const EncoderState& st, FrameInput& in) {
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> n(0, 1);
    // Lines in the decoder's scale: about 1 at full scale.
    const double levels[] = {3, 0.3, 0.02, 1e-4, 0};
    for (int gr = 0; gr < st.config.granules_per_frame; ++gr) {
        in.ms_energy_ratio[gr] = 0.5 * u(rng);
        for (int ch = 0; ch < st.config.coded_channels; ++ch) {
            GranuleLines& x = in.xr[gr][ch];
            // One granule in five gets level 0 on average. Its lines, tones, energies and
            // thresholds are then all zero, which tests the loop on digital silence.
            double level = levels[std::uniform_int_distribution<int>(0, 4)(rng)];
            double decay = 60 + 300 * u(rng);
            int cutoff = std::uniform_int_distribution<int>(100, 576)(rng);
            for (int i = 0; i < GRANULE_LINES; ++i)
                x[i] = i < cutoff ? level * n(rng) * std::exp(-i / decay) : 0.0;
            for (int k = 0; k < 4; ++k) x[std::uniform_int_distribution<int>(0, 200)(rng)] += level * 5 * n(rng);
            in.pe[gr][ch] = 300 + 2500 * u(rng);

            PsyRatio& r = in.ratio[gr][ch];
            const bool is_short = st.coding.side_info.granules[gr][ch].block_type == Short;
            for (int b = 0; b < LONG_BANDS; ++b) {
                double e = 0;
                for (int i = st.config.long_band_start[b]; i < st.config.long_band_start[b + 1]; ++i) e += x[i] * x[i];
                r.energy.long_bands[b] = e;
                // The threshold lies 5 to 25 dB below the band's energy: a draw of 0.5 gives 15
                // dB, or about 0.032 times e.
                r.threshold.long_bands[b] = e * std::pow(10.0, -(5 + 20 * u(rng)) / 10);
            }
            for (int b = 0; b < SHORT_BANDS; ++b)
                for (int w = 0; w < 3; ++w) {
                    double e = 0;
                    int width = st.config.short_band_start[b + 1] - st.config.short_band_start[b];
                    int begin = is_short ? short_window_start(st.config, b, w) : 0;
                    for (int i = begin; i < begin + width; ++i) e += x[i] * x[i];
                    r.energy.short_bands[b][w] = e;
                    r.threshold.short_bands[b][w] = e * std::pow(10.0, -(5 + 20 * u(rng)) / 10);
                }
        }
    }
}

// A failed ASSERT leaves this function alone; the caller carries on with its own checks of the
// granule.
void expect_fields_fit(const EncoderState& st, const GranuleInfo& gi, const ScaleFactors& sf) {
    ASSERT_GE(gi.part2_3_length, 0);
    ASSERT_LE(gi.part2_3_length, 4095);
    // big_values counts lines here, while the stream stores pairs, so it must be even and may
    // reach the whole granule.
    ASSERT_LE(gi.big_values, GRANULE_LINES);
    ASSERT_EQ(gi.big_values % 2, 0);
    ASSERT_LE(gi.count1, GRANULE_LINES);
    ASSERT_GE(gi.global_gain, 0);
    ASSERT_LE(gi.global_gain, 255);
    ASSERT_LE(gi.region0_count, 15);
    // The stream carries region counts for normal blocks only, in three bits for this one. With
    // window switching they are implied, so a value above 7 is allowed.
    ASSERT_LE(gi.region1_count, gi.block_type == Normal ? 7 : 13);
    for (int t : gi.table_select) ASSERT_TRUE(t >= 0 && t < 32 && t != 4) << t;
    for (int g : gi.subblock_gain) ASSERT_TRUE(g >= 0 && g <= 7);
    if (st.config.mpeg1_stream) {
        ASSERT_LT(gi.scalefac_compress, 16);
        // Each limit is one above the largest value that fits: a length of 3 bits gives 8, so 7
        // passes, and a length of 0 gives 1, so only 0 passes. The first length serves long bands
        // 0 to 10 or short bands 0 to 5, the second the rest. The last band has no scalefactor of
        // its own and is not checked.
        int max1 = 1 << slen1_of_compress[gi.scalefac_compress], max2 = 1 << slen2_of_compress[gi.scalefac_compress];
        if (gi.block_type == Short) {
            for (int b = 0; b < 12; ++b)
                for (int w = 0; w < 3; ++w) ASSERT_LT(sf.short_bands[b][w], b < 6 ? max1 : max2);
        } else {
            for (int b = 0; b < 21; ++b) ASSERT_LT(sf.long_bands[b], b < 11 ? max1 : max2);
        }
    } else {
        ASSERT_LT(gi.scalefac_compress, 512);
        int band = 0;
        for (int i = 0; i < 4; ++i) {
            // partition_row counts scalefactors, and a short band has three, one per window: a row
            // of 9 covers 3 bands. The band number runs on across the four partitions.
            int bands = gi.block_type == Short ? gi.partition_row[i] / 3 : gi.partition_row[i];
            for (int k = 0; k < bands; ++k, ++band) {
                if (gi.block_type == Short) {
                    for (int w = 0; w < 3; ++w) ASSERT_LT(sf.short_bands[band][w], 1 << gi.slen[i]);
                } else {
                    ASSERT_LT(sf.long_bands[band], 1 << gi.slen[i]);
                }
            }
        }
    }
}

// The reservoir must be empty on entry, because main_data_begin starts at 0 and is compared with
// it after every frame.
std::vector<int> expect_loop_frames_fit(EncoderFlags& flags, RateLoop loop, unsigned seed, int frames) {
    EncoderState& st = *flags.state;
    std::mt19937 rng(seed);
    // The back pointer has 9 bits in MPEG-1 streams and 8 in the others.
    const int pointer_limit = st.config.mpeg1_stream ? 511 : 255;
    int main_data_begin = 0;  // as the bitstream writer keeps it
    std::vector<int> indexes;
    FrameInput in;
    FrameQuantized ix;
    FrameScalefactors sf;
    for (int frame = 0; frame < frames; ++frame) {
        SCOPED_TRACE(::testing::Message() << "frame " << frame);
        st.coding.mid_side_frame = st.config.coded_channels == 2 && frame % 2 ? 2 : 0;
        for (int gr = 0; gr < st.config.granules_per_frame; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                GranuleInfo& gi = st.coding.side_info.granules[gr][ch];
                // Frames repeat in sixes: Normal, Start, Short, Stop, Normal, Normal. A short
                // block is thus always led in and out by its transition blocks.
                gi.block_type = frame % 6 == 1 ? Start : frame % 6 == 2 ? Short : frame % 6 == 3 ? Stop : Normal;
                gi.window_switching_flag = gi.block_type != Normal;
            }
        make_frame(rng, st, in);
        // What each bitrate offers before the frame books anything.
        std::array<int, 16> most{};
        // The index the loop will choose is not known yet, and the loop changes the reservoir, so
        // the offer of every index is kept for the check afterwards.
        for (int i = 1; i <= st.config.vbr_max_index; ++i) {
            const FrameBits fb = frame_bits_at(st.config, i, st.coding.frame_padded);
            most[i] = reservoir_offer(flags.state->config, flags.state->coding, fb.mean_bits, fb.frame_bits).most_bits;
        }

        loop(st.config, st.coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix, sf);

        const int index = st.coding.bitrate_index;
        indexes.push_back(index);
        EXPECT_GE(index, 1);
        EXPECT_LE(index, st.config.vbr_max_index);
        // EXPECT does not stop the test, so this return keeps a bad index from reaching the lookup
        // in most. The index is already in the returned list.
        if (index < 1 || index > st.config.vbr_max_index) return indexes;
        int used = 0;
        for (int gr = 0; gr < st.config.granules_per_frame; ++gr)
            for (int ch = 0; ch < st.config.coded_channels; ++ch) {
                SCOPED_TRACE(::testing::Message() << "granule " << gr << " channel " << ch);
                const GranuleInfo& gi = st.coding.side_info.granules[gr][ch];
                expect_fields_fit(st, gi, sf[gr][ch]);
                EXPECT_EQ(gi.part2_3_length, stream_scalefactor_bits(st, st.coding.side_info, gr, ch) +
                                                 stream_huffman_bits(st, gi, ix[gr][ch]));
                for (int i = 0; i < GRANULE_LINES; ++i) {
                    // A quantized zero has no sign to compare. The loop may alter xr, so the signs
                    // are checked against the spectrum as it left it.
                    if (ix[gr][ch][i] != 0) {
                        EXPECT_EQ(ix[gr][ch][i] < 0, in.xr[gr][ch][i] < 0);
                    }
                }
                used += gi.part2_3_length;
            }
        EXPECT_LE(used, most[index]);

        const SideInfo& side = st.coding.side_info;
        EXPECT_GE(side.drain_post_bits, 0);
        EXPECT_EQ(st.coding.reservoir_bits % 8, 0);
        EXPECT_GE(st.coding.reservoir_bits, 0);
        EXPECT_LE(st.coding.reservoir_bits, st.coding.reservoir_capacity);
        // The frame's main data starts main_data_begin bytes back, and the
        // next frame's pointer follows from what this one used.
        const FrameBits fb = frame_bits(st.config, st.coding);
        // What the frame leaves over moves the pointer back: 3336 frame bits less 8 * 36 for side
        // information, 2795 used and 5 drained leave 248, so it grows by 31 bytes. A frame that
        // uses more than its own room gives a negative number and shrinks it.
        main_data_begin += (fb.frame_bits - 8 * st.config.side_info_bytes - used - side.drain_post_bits) / 8;
        EXPECT_GE(main_data_begin, 0);
        EXPECT_LE(main_data_begin, pointer_limit);
        EXPECT_EQ(8 * main_data_begin, st.coding.reservoir_bits);
    }
    return indexes;
}

}  // namespace korb::test
