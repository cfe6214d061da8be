// The average-bitrate loop: the bit targets from the average bitrate, the
// treatment of granules below the threshold of hearing, the choice of the
// frame's bitrate, and whole frames that stay within their budget.
#include <gtest/gtest.h>

#include <random>

#include "frame_check.h"
#include "quantize/abr_loop.h"
#include "quantize/reservoir.h"
#include "quantize_setup.h"
#include "tables/stream_tables.h"

namespace korb {
namespace {

using test::QuantEncoder;

void abr_128(EncoderFlags& f) {
    set_vbr_mode(f, Abr);
    set_abr_kbps(f, 128);
}

void abr_128_mono(EncoderFlags& f) {
    abr_128(f);
    set_channel_mode(f, Mono);
}

using FramePe = std::array<std::array<double, 2>, 2>;
const std::array<double, 2> no_side_shift{0.5, 0.5};

// 128 kbps at 44.1 kHz stereo: (128000 * 1152 / 44100 - 288) / 2 = 1527 bits
// per granule, 763 per channel.
TEST(AbrBitTargets, MeanBitsScaledByTheCompressionRatio) {
    struct Case {
        float compression;
        int target;
    };
    for (const Case& c : {Case{5.5f, 763}, Case{4.0f, 763}, Case{11.0f, 710}, Case{14.0f, 687}, Case{20.0f, 687}}) {
        QuantEncoder e(44100, 0, 2, 5, abr_128);
        e.state().config.compression_target = c.compression;
        AbrTargets t;
        abr_bit_targets(e.flags->state->config, e.flags->state->coding, FramePe{}, no_side_shift, t);
        for (const auto& granule : t.bits)
            for (int bits : granule) EXPECT_EQ(bits, c.target) << "compression " << c.compression;
        EXPECT_EQ(t.silence_channel_bits, 136);   // 32 kbps: (832 - 288) / 2 / 2
        EXPECT_EQ(t.highest_capacity, 8352 - 288);  // 320 kbps, empty reservoir
    }
}

TEST(AbrBitTargets, HighPeAddsBitsUpToThreeQuartersOfTheMean) {
    QuantEncoder e(44100, 0, 2, 5, abr_128);
    e.state().config.compression_target = 5.5f;  // share 1.0
    SideInfo& side = e.state().coding.side_info;
    side.granules[1][0].block_type = Short;
    side.granules[1][1].block_type = Short;
    AbrTargets t;
    abr_bit_targets(e.flags->state->config, e.flags->state->coding, FramePe{{{700, 1400}, {800, 600}}}, no_side_shift,
                    t);
    EXPECT_EQ(t.bits[0][0], 763);        // pe 700 adds nothing
    EXPECT_EQ(t.bits[0][1], 763 + 500);  // (1400 - 700) / 1.4
    EXPECT_EQ(t.bits[1][0], 763 + 381);  // a short block gets at least a quarter of the mean
    EXPECT_EQ(t.bits[1][1], 763);        // but only above pe 700
    abr_bit_targets(e.flags->state->config, e.flags->state->coding, FramePe{{{5000, 5000}, {5000, 5000}}},
                    no_side_shift, t);
    EXPECT_EQ(t.bits[0][0], 763 + 1145);  // 3 * 1527 / 4
}

TEST(AbrBitTargets, SideBitsMoveToTheMidChannel) {
    QuantEncoder e(44100, 0, 2, 5, abr_128);
    e.state().config.compression_target = 5.5f;
    e.state().coding.mid_side_frame = 2;
    AbrTargets t;
    abr_bit_targets(e.flags->state->config, e.flags->state->coding, FramePe{}, {0.0, 0.5}, t);
    EXPECT_EQ(t.bits[0], (std::array<int, 2>{763 + 252, 763 - 252}));
    EXPECT_EQ(t.bits[1], (std::array<int, 2>{763, 763}));
}

TEST(AbrBitTargets, ScaledToWhatTheHighestBitrateHolds) {
    QuantEncoder e(44100, 0, 2, 5, abr_128);
    e.state().config.compression_target = 5.5f;
    e.state().config.vbr_max_index = 1;
    AbrTargets t;
    abr_bit_targets(e.flags->state->config, e.flags->state->coding, FramePe{}, no_side_shift, t);
    EXPECT_EQ(t.highest_capacity, 544);
    for (const auto& granule : t.bits)
        for (int bits : granule) EXPECT_EQ(bits, 136);  // 544 * 763 / 3052
}

struct AbrInput {
    FramePe pe{};
    std::array<double, 2> ms_energy_ratio{0.5, 0.5};
    FrameSpectrum xr{};
    FramePsyRatio ratio{};
};

// Noise under a decaying envelope: the bits fall smoothly with the gain.
void fill_noise(GranuleLines& lines, double level, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 1);
    for (int i = 0; i < GRANULE_LINES; ++i) lines[i] = level * n(rng) * std::exp(-i / 100.0);
}

// Below the threshold of hearing (1e-9 per line here) a channel is coded with
// the mean bits of the lowest bitrate, yet never more than the highest
// bitrate leaves beside the other targets.
TEST(AbrFrameLoop, ChannelBelowTheThresholdOfHearing) {
    QuantEncoder e(44100, 0, 1, 5, abr_128_mono);
    EncoderState& st = e.state();
    AbrInput in;
    fill_noise(in.xr[0][0], 2e-5, 1);
    fill_noise(in.xr[1][0], 0.3, 2);
    FrameQuantized ix;
    FrameScalefactors sf;
    abr_frame_loop(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix, sf);
    EXPECT_LE(st.coding.side_info.granules[0][0].part2_3_length, 332);  // 32 kbps mono: (832 - 168) / 2
    EXPECT_GT(st.coding.side_info.granules[0][0].part2_3_length, 100);
    EXPECT_GT(st.coding.side_info.granules[1][0].part2_3_length, 332);
}

TEST(AbrFrameLoop, SilentGranuleNeverPushesTheFrameOverTheHighestBitrate) {
    // Without noise shaping every granule uses about its target. At a highest
    // bitrate of 32 kbps the loud granule's target leaves the silent one less
    // than the 332 bits of the lowest bitrate.
    QuantEncoder e(44100, 0, 1, 9, abr_128_mono);
    EncoderState& st = e.state();
    st.config.vbr_max_index = 1;
    // A threshold of hearing of 0.01 per line, so that the silent granule
    // still needs its bits.
    st.config.band_thresholds.band_long.fill(0.01);
    AbrInput in;
    in.pe = FramePe{{{5000, 0}, {0, 0}}};
    fill_noise(in.xr[0][0], 3, 1);
    fill_noise(in.xr[1][0], 0.05, 2);
    const int most = reservoir_offer(e.flags->state->config, e.flags->state->coding, 332, 832).most_bits;
    FrameQuantized ix;
    FrameScalefactors sf;
    abr_frame_loop(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix, sf);
    EXPECT_EQ(st.coding.bitrate_index, 1);
    EXPECT_LE(st.coding.side_info.granules[0][0].part2_3_length + st.coding.side_info.granules[1][0].part2_3_length,
              most);
    EXPECT_GE(st.coding.reservoir_bits, 0);
}

TEST(AbrFrameLoop, TheLowestBitrateThatHoldsTheFrame) {
    QuantEncoder e(44100, 0, 2, 5, abr_128);
    EncoderState& st = e.state();
    st.config.vbr_min_index = bitrate_index_of(64, 1);
    AbrInput in;
    for (auto& granule : in.xr)
        for (auto& lines : granule) fill_noise(lines, 0.3, 9);
    std::array<int, 16> most{};
    for (int i = 1; i <= 14; ++i) {
        const FrameBits fb = frame_bits_at(st.config, i, st.coding.frame_padded);
        most[i] =
            reservoir_offer(e.flags->state->config, e.flags->state->coding, fb.mean_bits, fb.frame_bits).most_bits;
    }
    FrameQuantized ix;
    FrameScalefactors sf;
    abr_frame_loop(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix, sf);
    int used = 0;
    for (const auto& granule : st.coding.side_info.granules)
        for (const GranuleInfo& gi : granule) used += gi.part2_3_length;
    EXPECT_GT(st.coding.bitrate_index, st.config.vbr_min_index);
    EXPECT_LE(used, most[st.coding.bitrate_index]);
    // The region search after the choice may only have lowered the bits.
    EXPECT_GT(used + 200, most[st.coding.bitrate_index - 1]);

    // Digital silence stays at the minimum bitrate.
    AbrInput quiet;
    abr_frame_loop(e.flags->state->config, e.flags->state->coding, quiet.pe, quiet.ms_energy_ratio, quiet.xr,
                   quiet.ratio, ix, sf);
    EXPECT_EQ(st.coding.bitrate_index, st.config.vbr_min_index);
}

struct AbrCase {
    int rate_hz;
    int channels;
    int quality;
    int kbps;
    int max_kbps;  // 0: the table's highest
};

class AbrFrames : public ::testing::TestWithParam<AbrCase> {};

TEST_P(AbrFrames, StayWithinTheBudgetAndTheReservoir) {
    const AbrCase c = GetParam();
    QuantEncoder e(c.rate_hz, 0, c.channels, c.quality, [](EncoderFlags& f) { set_vbr_mode(f, Abr); });
    EncoderState& st = e.state();
    e.state().config.abr_kbps = c.kbps;
    if (c.max_kbps) st.config.vbr_max_index = bitrate_index_of(c.max_kbps, e.flags->mpeg_version);
    st.coding.analysed.temporal_decay = 0.3;
    const std::vector<int> indexes = test::expect_loop_frames_fit(*e.flags, abr_frame_loop, c.rate_hz + c.kbps, 24);
    for (int index : indexes) EXPECT_GE(index, st.config.vbr_min_index);
}

INSTANTIATE_TEST_SUITE_P(RatesAndAverages, AbrFrames,
                         ::testing::Values(AbrCase{44100, 2, 5, 128, 0}, AbrCase{48000, 2, 2, 192, 0},
                                           AbrCase{32000, 1, 0, 96, 0}, AbrCase{44100, 2, 3, 256, 128},
                                           AbrCase{22050, 2, 5, 48, 0}, AbrCase{16000, 1, 7, 32, 24},
                                           AbrCase{8000, 2, 2, 16, 0}, AbrCase{11025, 1, 1, 24, 32}));

}  // namespace
}  // namespace korb
