// The variable-bitrate loop and its direct quantizer: the bit limits of a
// frame, the VbrSearch search, the retry of frames too large for the highest
// bitrate, the band steps and the scalefactors derived from them, and whole
// frames that stay within their budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frame_check.h"
#include "quantize/quant_tables.h"
#include "quantize/reservoir.h"
#include "quantize/vbr_direct.h"
#include "quantize/vbr_loop.h"
#include "quantize/vbr_tuning.h"
#include "quantize_setup.h"
#include "tables/stream_tables.h"

namespace korb {
namespace {

using test::QuantEncoder;

// Callback handed to the QuantEncoder constructor, which takes the mode as a function on the
// flags. A tuned variant selects the VBR mode first and then turns the tuned model on, so tests
// can run one mode with and without it.
void search_mode(EncoderFlags& f) { set_vbr_mode(f, VbrSearch); }
void direct_mode(EncoderFlags& f) { set_vbr_mode(f, VbrDirect); }
void tuned_search_mode(EncoderFlags& f) {
    set_vbr_mode(f, VbrSearch);
    set_tuned_model(f, 1);
}
void tuned_direct_mode(EncoderFlags& f) {
    set_vbr_mode(f, VbrDirect);
    set_tuned_model(f, 1);
}

// ---- the VbrSearch search ----

TEST(BitTargetSearch, FirstTargetAndTheMoveAfterACleanResult) {
    // The first target is the middle of the range, (200 + 2000) / 2 = 1100. A clean result moves
    // the upper bound to 32 bits below the bits really used, 1000 - 32 = 968, not below the
    // target, and the next target is (200 + 968) / 2 = 584.
    BitTargetSearch s = bit_target_search_start(200, 2000);
    EXPECT_EQ(s.target, 1100);
    EXPECT_TRUE(bit_target_search_next(s, true, 1000));
    EXPECT_EQ(s.max_bits, 968);
    EXPECT_EQ(s.min_bits, 200);
    EXPECT_EQ(s.target, 584);
    EXPECT_TRUE(s.found);
}

TEST(BitTargetSearch, EndsOnceTheBoundsAreTwelveBitsApart) {
    // A granule that comes out clean from 700 bits on, 20 bits below its target.
    BitTargetSearch s = bit_target_search_start(200, 2000);
    std::vector<int> targets;
    bool more = true;
    while (more) {
        targets.push_back(s.target);
        // The simulated granule uses 20 bits less than it is offered. Target 1100 is clean with
        // 1080 used, so the maximum becomes 1048 and the target 624. That fails and raises the
        // minimum to 624 + 32 = 656, which gives 852, and so on.
        const bool clean = s.target >= 700;
        more = bit_target_search_next(s, clean, s.target - 20);
    }
    EXPECT_EQ(targets, (std::vector<int>{1100, 624, 852, 728, 666}));
    // The bounds may cross, so the difference is signed. After 666 fails the minimum is 698 and
    // the maximum 676, a difference of -22, which also ends the search.
    EXPECT_LE(s.max_bits - s.min_bits, 12);
}

// ---- the bit limits ----

struct EstimateCase {
    int rate_hz;
    int bands;
    double pe;
    int block_type;
    bool side_channel;
    double ms_energy_ratio;
    int estimate;
};

// Away from the cap the estimate is pe - 350 and may be negative, so callers need a floor of their
// own. For the side channel it is scaled by the energy ratio: 0.5 leaves it alone, and 1.0 turns
// the silent-side fraction over, 650 * 1.33 / 0.67 = 1290. The cap follows the sample rate: 1820
// at 44100 Hz, half of that at 22050 Hz, and 1820 * 48000 / 44100 = 1980 after truncation.
TEST(LowestBitsEstimate, FromBandsAboveTheThresholdAndPe) {
    const EstimateCase cases[] = {
        {44100, 22, 350, Normal, false, 0.5, 0},    // pe 350 or less asks for nothing
        {44100, 22, 300, Normal, false, 0.5, -50},
        {44100, 22, 1000, Normal, false, 0.5, 650},
        {44100, 39, 740, Short, false, 0.5, 390},
        {44100, 22, 1000, Normal, true, 0.5, 650},  // side channel with half the energy
        {44100, 22, 1000, Normal, true, 0.0, 327},  // silent side: 650 * 0.67 / 1.33
        {44100, 22, 1000, Normal, true, 1.0, 1290},
        {44100, 22, 5000, Normal, false, 0.5, 1820},  // capped
        {22050, 22, 5000, Normal, false, 0.5, 910},
        {48000, 22, 5000, Normal, false, 0.5, 1980},
    };
    for (const EstimateCase& c : cases) {
        QuantEncoder e(c.rate_hz, c.rate_hz >= 32000 ? 128 : 64, 2, 5, search_mode);
        EXPECT_EQ(lowest_bits_estimate(e.flags->state->config, c.bands, c.pe, c.block_type, c.side_channel,
                                       c.ms_energy_ratio),
                  c.estimate)
            << c.rate_hz << " Hz, " << c.bands << " bands, pe " << c.pe;
    }
}

// Input of one frame for vbr_bit_limits and vbr_frame_loop, indexed by granule and then channel.
// Left as constructed it is digital silence: all lines and pe are zero and the energy ratios are
// neutral.
struct LimitsInput {
    std::array<std::array<double, 2>, 2> pe{};
    std::array<double, 2> ms_energy_ratio{0.5, 0.5};
    FrameSpectrum xr{};
    FramePsyRatio ratio{};
};

// Every line well above the threshold of hearing, pe 300.
LimitsInput audible_frame() {
    LimitsInput in;
    for (auto& granule : in.xr)
        for (auto& lines : granule) lines.fill(0.5);
    // With pe 300 the estimate is 300 - 350 = -50, so pe asks for no bits and the floor comes from
    // the bitrate alone.
    for (auto& granule : in.pe) granule = {300, 300};
    return in;
}

TEST(VbrBitLimits, LowPeFloorsAtTheMinimumBitrateAndAtLeast126) {
    struct Case {
        int rate_hz, channels, min_kbps, floor;
        void (*mode)(EncoderFlags&);
    };
    // Per channel at the minimum bitrate: MPEG-1 stereo 128 kbps (3336 - 288) / 2 / 2,
    // 32 kbps (832 - 288) / 2 / 2; MPEG-2 mono 8 kbps (208 - 104) is below 126.
    // The tuned model has no estimate from pe, and the same floor.
    for (const Case& c : {Case{44100, 2, 128, 762, search_mode}, Case{44100, 2, 0, 136, search_mode},
                          Case{22050, 1, 0, 126, search_mode}, Case{44100, 2, 128, 762, tuned_search_mode},
                          Case{44100, 2, 128, 762, tuned_direct_mode}, Case{44100, 2, 0, 136, tuned_search_mode},
                          Case{22050, 1, 0, 126, tuned_direct_mode}}) {
        QuantEncoder e(c.rate_hz, 0, c.channels, 5, c.mode);
        // A min_kbps of 0 keeps the minimum index the encoder was opened with. The fixed version 1
        // is enough because the cases that name a minimum are all at 44100 Hz, an MPEG-1 rate.
        if (c.min_kbps) e.state().config.vbr_min_index = bitrate_index_of(c.min_kbps, 1);
        LimitsInput in = audible_frame();
        VbrFrameLimits limits;
        // The return value tells whether the frame is silent: 0 here because the lines are
        // audible, 1 for digital silence.
        EXPECT_EQ(vbr_bit_limits(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr,
                                 in.ratio, limits),
                  0);
        for (int gr = 0; gr < e.state().config.granules_per_frame; ++gr)
            for (int ch = 0; ch < c.channels; ++ch) {
                EXPECT_EQ(limits.floor_bits[gr][ch], c.floor) << c.rate_hz << " Hz, -b " << c.min_kbps;
                EXPECT_GE(limits.ceiling_bits[gr][ch], limits.floor_bits[gr][ch]);
            }
        // The per-channel share of the minimum bitrate is reported with the same lower limit of
        // 126 as the floors, so in the 8 kbps mono case it is 126 and not 104.
        EXPECT_EQ(limits.min_rate_channel_bits, c.floor);
    }
}

// Without the strict flag a silent frame may go below the configured minimum: its floors drop from
// 762 bits, the 128 kbps share, to 136, the share of 32 kbps. With the flag the configured minimum
// holds even for silence.
TEST(VbrBitLimits, SilenceFloorsAtTheLowestBitrateUnlessStrict) {
    for (bool strict : {false, true}) {
        QuantEncoder e(44100, 0, 2, 5, search_mode);
        e.state().config.vbr_min_index = bitrate_index_of(128, 1);
        e.state().config.vbr_min_strict = strict;
        LimitsInput in;  // digital silence
        VbrFrameLimits limits;
        EXPECT_EQ(vbr_bit_limits(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr,
                                 in.ratio, limits),
                  1);
        // The silent share is reported with and without the strict flag; the flag only decides
        // whether the floors use it.
        EXPECT_EQ(limits.silence_channel_bits, 136);
        for (const auto& granule : limits.floor_bits)
            for (int floor : granule) EXPECT_EQ(floor, strict ? 762 : 136);
    }
}

TEST(VbrBitLimits, CapacityOfEveryBitrateAndCeilingsWithinTheHighest) {
    QuantEncoder e(44100, 0, 2, 5, search_mode);
    EncoderState& st = e.state();
    // Lowering the maximum after the encoder is opened leaves the reservoir capacity as it was,
    // which the last check of this test relies on.
    st.config.vbr_max_index = bitrate_index_of(64, 1);
    LimitsInput in = audible_frame();
    // A pe of 3000 in all four channel slots asks for far more than 64 kbps can carry, so the
    // ceilings have to be cut back to the capacity of the frame.
    for (auto& granule : in.pe) granule = {3000, 3000};
    VbrFrameLimits limits;
    vbr_bit_limits(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, limits);
    // Empty reservoir: the main data of two granules.
    EXPECT_EQ(limits.frame_capacity[1], 832 - 288);
    EXPECT_EQ(limits.frame_capacity[5], 1664 - 288);
    int sum = 0;
    for (const auto& granule : limits.ceiling_bits)
        for (int ceiling : granule) sum += ceiling;
    // The sum over both granules and both channels is what counts. Ceilings that each fit alone
    // but exceed 1376 bits together would let the frame overrun its highest bitrate.
    EXPECT_LE(sum, limits.frame_capacity[5]);
    EXPECT_EQ(st.coding.reservoir_capacity, 4088);  // as opened at the highest bitrate
}

TEST(VbrBitLimits, CeilingsShareTheMainDataOfTheHighestBitrate) {
    // Empty reservoir and low pe: each channel gets half of the granule
    // target, nine tenths of the mean main-data bits of a granule at the
    // highest bitrate: 320 kbps at 44.1 kHz has (8352 - 288) / 2 = 4032 of
    // them, so every ceiling is round(0.9 * 4032) / 2 = 1814.
    for (auto mode : {search_mode, tuned_direct_mode}) {
        QuantEncoder e(44100, 0, 2, 5, mode);
        // The expected 1814 holds only for a maximum of 320 kbps, so the test stops here if the
        // encoder opens with another one.
        ASSERT_EQ(e.state().config.vbr_max_index, bitrate_index_of(320, 1));
        LimitsInput in = audible_frame();
        VbrFrameLimits limits;
        vbr_bit_limits(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio,
                       limits);
        for (const auto& granule : limits.ceiling_bits)
            for (int ceiling : granule) EXPECT_EQ(ceiling, 1814);
    }
}

// ---- frames too large for the highest bitrate ----

TEST(VbrPressure, RaisesTheAllowedNoiseOfHighBandsAndLowersTheCeilings) {
    // Each call multiplies the allowed noise of band b by 1 + 0.029 * (b / n)^2, where n is 22 for
    // long bands and 13 for short ones. Low bands are thus hardly touched. Each ceiling falls to
    // nine tenths but stops at its floor, and the result tells whether a ceiling could still be
    // lowered.
    QuantEncoder e(44100, 0, 2, 5, search_mode);
    EncoderState& st = e.state();
    // The block type is read from the side information, not from the limits, so it must be set
    // before the call. It decides whether the long or the short allowances of a granule are
    // raised.
    st.coding.side_info.granules[1][1].block_type = Short;
    VbrFrameLimits limits;
    for (auto& granule : limits.allowed)
        for (AllowedNoise& a : granule) {
            a.long_bands.fill(1.0);
            for (auto& band : a.short_bands) band.fill(1.0);
        }
    limits.ceiling_bits = {{{2000, 2000}, {2000, 300}}};
    limits.floor_bits = {{{200, 1900}, {200, 300}}};
    EXPECT_TRUE(raise_vbr_pressure(st.config, st.coding, limits));
    const AllowedNoise& a = limits.allowed[0][0];
    EXPECT_DOUBLE_EQ(a.long_bands[0], 1.0);
    // Band 11 of 22 gets a quarter of the full rise: 0.029 * 121 / 484 = 0.00725.
    EXPECT_NEAR(a.long_bands[11], 1.00725, 1e-12);
    EXPECT_NEAR(a.long_bands[21], 1.0264236, 1e-7);  // 2.64 % more
    EXPECT_NEAR(limits.allowed[1][1].short_bands[12][2], 1 + 0.029 * 144 / 169, 1e-12);
    EXPECT_EQ(limits.ceiling_bits[0][0], 1800);
    // Nine tenths of 2000 would be 1800, but the floor of this channel is 1900 and wins.
    EXPECT_EQ(limits.ceiling_bits[0][1], 1900);  // not below the floor
    EXPECT_EQ(limits.ceiling_bits[1][1], 300);

    // With every ceiling on its floor there is nothing left to lower, and false tells the caller
    // that another try in this way is pointless.
    limits.ceiling_bits = limits.floor_bits;
    EXPECT_FALSE(raise_vbr_pressure(st.config, st.coding, limits));
}

// ---- whole frames ----

TEST(VbrFrameLoop, DigitalSilenceAtTheLowestBitrateUnlessStrict) {
    for (auto mode : {search_mode, direct_mode})
        for (bool strict : {false, true}) {
            QuantEncoder e(44100, 0, 2, 5, mode);
            EncoderState& st = e.state();
            st.config.vbr_min_index = bitrate_index_of(128, 1);
            e.state().config.vbr_min_strict = strict;
            LimitsInput in;
            FrameQuantized ix;
            FrameScalefactors sf;
            vbr_frame_loop(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio,
                           ix, sf);
            // Silence takes index 1 although the minimum was set to 128 kbps; only the strict flag
            // keeps the frame at the minimum. Either way the granules carry no scalefactor or
            // Huffman bits.
            EXPECT_EQ(st.coding.bitrate_index, strict ? st.config.vbr_min_index : 1);
            for (const auto& granule : st.coding.side_info.granules)
                for (const GranuleInfo& gi : granule) EXPECT_EQ(gi.part2_3_length, 0);
        }
}

// Lines so loud that not even the largest global gain brings the direct
// quantizer down to the bits of the lowest bitrate: the frame is tried again
// with lower ceilings until the outer loop takes over, and it still fits.
TEST(VbrFrameLoop, FrameTooLoudForTheHighestBitrateStillFits) {
    for (auto mode : {search_mode, direct_mode}) {
        QuantEncoder e(44100, 0, 2, 5, mode);
        EncoderState& st = e.state();
        // With the maximum at index 1 the loop has no larger frame to escape to, so it has to make
        // the granules smaller.
        st.config.vbr_max_index = 1;
        LimitsInput in;
        std::mt19937 rng(3);
        std::normal_distribution<double> n(0, 1);
        for (auto& granule : in.xr)
            for (auto& lines : granule)
                for (double& x : lines) x = 3e5 * n(rng);
        for (auto& granule : in.pe) granule = {2000, 2000};
        FrameQuantized ix;
        FrameScalefactors sf;
        // The offer must be taken before the loop runs, because the loop updates the reservoir it
        // is computed from. A frame of 832 bits has 832 - 288 = 544 bits of main data, or 272 per
        // granule.
        const int most = reservoir_offer(e.flags->state->config, e.flags->state->coding, 272, 832).most_bits;
        vbr_frame_loop(e.flags->state->config, e.flags->state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix,
                       sf);
        EXPECT_EQ(st.coding.bitrate_index, 1);
        int used = 0;
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                const GranuleInfo& gi = st.coding.side_info.granules[gr][ch];
                test::expect_fields_fit(st, gi, sf[gr][ch]);
                used += gi.part2_3_length;
            }
        EXPECT_LE(used, most);
        EXPECT_GE(st.coding.reservoir_bits, 0);
        // Main data of a frame starts on a byte boundary in the stream, so the reservoir must hold
        // whole bytes after each frame.
        EXPECT_EQ(st.coding.reservoir_bits % 8, 0);
    }
}

// The verdict the band step search asks for is that of the noise itself,
// for every measure, also where allowed is the noise exactly.
TEST(BandNoise, ExceedsAsTheNoiseDoes) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    std::mt19937 rng(21);
    std::normal_distribution<double> n(0, 1);
    for (int width : {1, 4, 6, 16, 54, 76}) {
        std::vector<double> xr(width), pow34(width);
        for (int i = 0; i < width; ++i) {
            xr[i] = 800 * n(rng);
            pow34[i] = std::pow(std::fabs(xr[i]), 0.75);
        }
        for (int measure : {UpperMeanNoise, QuantileNoise, TripleNoise, PlainNoise})
            for (int s : {-40, -10, 0, 7, 30}) {
                const double noise = band_noise_at_step(measure, xr.data(), pow34.data(), width, s);
                // The factors 1 + 1e-15 and 1 - 1e-15 lie only a few rounding units from the noise
                // itself. A shortcut that stops early or sums in another order could give the
                // wrong verdict there, and allowed 0.0 covers the case where any noise at all is
                // too much.
                for (double allowed : {noise, noise * (1 + 1e-15), noise * (1 - 1e-15), noise * 2, noise / 2, 0.0}) {
                    // Overflow comes first: a noise of -1 means that a line does not fit, and the
                    // verdict is then -1 whatever is allowed. Equality counts as not exceeding.
                    const int want = noise < 0 ? -1 : noise > allowed ? 1 : 0;
                    EXPECT_EQ(band_noise_exceeds(measure, xr.data(), pow34.data(), width, s, allowed), want)
                        << "measure " << measure << " width " << width << " step " << s << " allowed " << allowed;
                }
            }
    }
}

struct LoopCase {
    int rate_hz;
    int channels;
    int quality;
    int vbr_mode;
    int max_kbps;  // 0: the table's highest
    int noise_comparison;  // selects the direct quantizer's noise measure
};

class VbrFrames : public ::testing::TestWithParam<LoopCase> {};

TEST_P(VbrFrames, StayWithinTheBudgetAndTheReservoir) {
    const LoopCase c = GetParam();
    QuantEncoder e(c.rate_hz, 0, c.channels, c.quality, c.vbr_mode == VbrSearch ? search_mode : direct_mode);
    EncoderState& st = e.state();
    e.state().config.noise_comparison = c.noise_comparison;
    // The selector and the measure derived from it are stored separately. The encoder is already
    // open when the selector changes, so the measure has to be set by hand or the direct quantizer
    // would keep its earlier one.
    st.config.vbr_tuning->quant_mode = noise_measure_of(c.noise_comparison);
    // The same kbps value has different table indexes in different MPEG versions, so the version
    // of the opened encoder is needed for the lookup.
    if (c.max_kbps) st.config.vbr_max_index = bitrate_index_of(c.max_kbps, e.flags->mpeg_version);
    st.coding.analysed.temporal_decay = 0.3;
    const test::RateLoop in_order = [](const Configuration& cfg, CodingState& coding,
                                       const std::array<std::array<double, 2>, 2>& pe,
                                       const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr,
                                       const FramePsyRatio& ratio, FrameQuantized& ix, FrameScalefactors& sf) {
        vbr_frame_loop(cfg, coding, pe, ms_energy_ratio, xr, ratio, ix, sf);
    };
    test::expect_loop_frames_fit(*e.flags, in_order, c.rate_hz + c.quality + c.noise_comparison, 24);
}

// The VbrSearch cases leave the measure at 0, since only the direct quantizer uses it. The
// VbrDirect cases run through selectors 0 to 4, and the capped entries force frames against their
// highest bitrate.
INSTANTIATE_TEST_SUITE_P(
    RatesModesAndMeasures, VbrFrames,
    ::testing::Values(LoopCase{44100, 2, 2, VbrSearch, 0, 0}, LoopCase{44100, 2, 5, VbrSearch, 64, 0},
                      LoopCase{22050, 1, 0, VbrSearch, 0, 0}, LoopCase{8000, 2, 3, VbrSearch, 32, 0},
                      LoopCase{44100, 2, 2, VbrDirect, 0, 0}, LoopCase{48000, 2, 5, VbrDirect, 64, 1},
                      LoopCase{32000, 1, 7, VbrDirect, 0, 2}, LoopCase{24000, 2, 2, VbrDirect, 48, 3},
                      LoopCase{11025, 2, 3, VbrDirect, 0, 4}, LoopCase{16000, 1, 1, VbrDirect, 16, 4}));

// ---- the direct quantizer ----

// Lines whose |xr|^(3/4) are the given values.
struct Band {
    std::vector<double> xr, pow34;
};

// The lines are derived backwards, xr = v^(4/3), so that a test can name the products the
// quantizer rounds instead of the spectrum values.
Band band_of(std::initializer_list<double> pow34) {
    Band b;
    for (double v : pow34) {
        b.pow34.push_back(v);
        b.xr.push_back(std::pow(v, 4.0 / 3.0));
    }
    return b;
}

TEST(BandNoise, TheFourMeasuresOfOneBand) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    // At step 0 the products are the values: 0.4 quantizes to 0, 1.2 to 1, 2 and 3 exactly.
    Band b = band_of({0.4, 1.2, 2.0, 3.0});
    // Only two lines have an error. 0.4 becomes 0 and loses its whole value, a squared error of
    // 0.4^(8/3) = 0.087. 1.2 becomes 1, an error of (1.275 - 1)^2 = 0.076.
    const double e0 = std::pow(0.4, 8.0 / 3.0), e1 = std::pow(std::pow(1.2, 4.0 / 3.0) - 1, 2);
    const int n = 4;
    // The plain measure adds up the line errors, 0.163. The quantile measure takes the error of
    // one line, here the largest, times the width: 0.347. The upper mean averages 0.087 twice and
    // 0.076 once, then multiplies by the width: 0.333.
    EXPECT_NEAR(band_noise_at_step(PlainNoise, b.xr.data(), b.pow34.data(), n, 0), e0 + e1, 1e-12);
    EXPECT_NEAR(band_noise_at_step(QuantileNoise, b.xr.data(), b.pow34.data(), n, 0), 4 * e0, 1e-12);
    EXPECT_NEAR(band_noise_at_step(UpperMeanNoise, b.xr.data(), b.pow34.data(), n, 0), 4 * (e0 + e0 + e1) / 3,
                1e-12);
    double worst = 0;
    // The triple measure is the worst plain noise at the step and its two neighbours, so a step
    // passes only if the steps around it do as well.
    for (int s : {-1, 0, 1}) worst = std::max(worst, band_noise_at_step(PlainNoise, b.xr.data(), b.pow34.data(), n, s));
    EXPECT_DOUBLE_EQ(band_noise_at_step(TripleNoise, b.xr.data(), b.pow34.data(), n, 0), worst);
}

// One line that cannot be coded makes the whole band invalid, however well the others fit. The
// result is -1, which no real noise can be, since squared errors are not negative.
TEST(BandNoise, LinesAboveTheLargestMagnitudeOverflow) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    Band over = band_of({1.0, 9000.0});
    for (int m : {UpperMeanNoise, QuantileNoise, TripleNoise, PlainNoise})
        EXPECT_EQ(band_noise_at_step(m, over.xr.data(), over.pow34.data(), 2, 0), -1) << m;
    // The triple measure also tries the finer step below, where 8000 overflows.
    Band edge = band_of({8000.0});
    EXPECT_GE(band_noise_at_step(PlainNoise, edge.xr.data(), edge.pow34.data(), 1, 0), 0);
    // One step finer multiplies the product by 2^(3/16), about 1.139, so 8000 becomes about 9110
    // and exceeds the largest magnitude of 8206.
    EXPECT_EQ(band_noise_at_step(TripleNoise, edge.xr.data(), edge.pow34.data(), 1, 0), -1);
}

// A granule with the given record and xr, its xr_pow34 and allowed noise.
struct DirectGranule {
    GranuleInfo gi;
    GranuleLines xr{}, pow34{};
    AllowedNoise allowed{};
};

TEST(BandStepSearch, ABandThatOverflowsAtEveryTrialEndsAfterTheSeventhMove) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    e.state().config.vbr_tuning->quant_mode = PlainNoise;
    DirectGranule g;
    g.pow34.fill(1e9);
    for (int i = 0; i < GRANULE_LINES; ++i) g.xr[i] = std::pow(g.pow34[i], 4.0 / 3.0);
    // An allowance this large is never exceeded, so overflow alone drives the search to coarser
    // steps. Even at the last step 45 the product is about 1e9 / 347 = 2.9e6, still far too large,
    // so the search must end by its count of moves.
    g.allowed.long_bands.fill(1e300);
    BandSteps steps;
    band_step_search(e.flags->state->config, e.flags->state->coding, g.gi, g.xr, g.pow34, g.allowed, steps);
    for (int s : steps.long_bands) EXPECT_EQ(s, 45);  // -82 + 64 + 32 + ... + 1
    EXPECT_EQ(steps.step_min, 45);
    EXPECT_EQ(steps.step_max, 45);
}

// Allowed noise per line 10^((s + 0.5) / slope) makes the log estimate choose step s.
double allowed_for_step(int s, int width, double slope = 5.799142446) {
    return width * std::pow(10.0, (s + 0.5) / slope);
}

TEST(BandStepSearch, LogEstimateSlopeAndSmoothing) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    EncoderState& st = e.state();
    st.config.vbr_tuning->quant_mode = LogEstimate;
    st.config.vbr_tuning->smooth = 1;
    DirectGranule g;
    for (int b = 0; b < LONG_BANDS; ++b) {
        const int width = st.config.long_band_start[b + 1] - st.config.long_band_start[b];
        // Eight bands get step 10, seven get 11, six get 12 and band 5 gets 40. The 12th smallest
        // of the 22 is therefore 11, and the limit is 2 * 11 - 10 = 12. The lines stay zero, since
        // the steps follow from the allowances.
        g.allowed.long_bands[b] = allowed_for_step(b == 5 ? 40 : 10 + b % 3, width);
    }
    BandSteps steps;
    band_step_search(e.flags->state->config, e.flags->state->coding, g.gi, g.xr, g.pow34, g.allowed, steps);
    // Steps 10, 11, 12 and one outlier of 40, held at twice the 12th smallest
    // (11) less the smallest (10).
    EXPECT_EQ(steps.long_bands[0], 10);
    EXPECT_EQ(steps.long_bands[1], 11);
    EXPECT_EQ(steps.long_bands[2], 12);
    EXPECT_EQ(steps.long_bands[5], 12);
    // The range is taken after smoothing, so the outlier does not show in it. It becomes 40 below,
    // once smoothing is off.
    EXPECT_EQ(steps.step_min, 10);
    EXPECT_EQ(steps.step_max, 12);

    st.config.vbr_tuning->smooth = 0;
    band_step_search(e.flags->state->config, e.flags->state->coding, g.gi, g.xr, g.pow34, g.allowed, steps);
    EXPECT_EQ(steps.long_bands[5], 40);
    EXPECT_EQ(steps.step_max, 40);

    // The preset slope 9: allowed noise per line of 10^2 gives 17.5, rounded to even.
    st.config.preset_tune.direct_log_slope = 9.0;
    // The first long band is 4 lines wide at 44100 Hz, so this is 100 per line. The estimate is 9
    // * 2 - 0.5 = 17.5, and the tie goes to the even 18.
    g.allowed.long_bands[0] = 4 * 100.0;
    band_step_search(e.flags->state->config, e.flags->state->coding, g.gi, g.xr, g.pow34, g.allowed, steps);
    EXPECT_EQ(steps.long_bands[0], 18);
}

TEST(BandStepSearch, ShortWindowsAreSmoothedOneByOne) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    EncoderState& st = e.state();
    st.config.vbr_tuning->quant_mode = LogEstimate;
    st.config.vbr_tuning->smooth = 1;
    DirectGranule g;
    g.gi.block_type = Short;
    for (int b = 0; b < SHORT_BANDS; ++b) {
        const int width = st.config.short_band_start[b + 1] - st.config.short_band_start[b];
        for (int w = 0; w < 3; ++w) g.allowed.short_bands[b][w] = allowed_for_step(b == 12 ? 30 : w + b % 2, width);
    }
    BandSteps steps;
    band_step_search(e.flags->state->config, e.flags->state->coding, g.gi, g.xr, g.pow34, g.allowed, steps);
    // Window w: steps w and w + 1; the outlier is held at 2 (w + 1) - w.
    for (int w = 0; w < 3; ++w) EXPECT_EQ(steps.short_bands[12][w], w + 2);
    EXPECT_EQ(steps.step_min, 0);
    EXPECT_EQ(steps.step_max, 4);
}

// A fine scalefactor is worth 2 gain steps and a coarse one 4. With at most 15 in band 0 the fine
// scale covers 30 of the 40 steps, and the missing 10 lower the global gain from 210 to 200 for
// all bands.
TEST(DeriveScalefactors, LongOvershootKeepsTheFineScaleOnATie) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    EncoderState& st = e.state();
    BandSteps steps;
    steps.long_bands[0] = -40;  // needs 40 gain steps; scale 0 reaches 30
    GranuleInfo gi;
    ScaleFactors sf;
    int step_max = 0;
    derive_scalefactors(st.config, st.coding, gi, sf, steps, step_max);
    EXPECT_EQ(gi.scalefac_scale, 0);
    EXPECT_EQ(gi.preflag, 0);
    EXPECT_EQ(step_max, -10);
    EXPECT_EQ(gi.global_gain, 200);
    EXPECT_EQ(sf.long_bands[0], 15);
    // The finer global gain leaves the other bands without scalefactors.
    for (int b = 1; b < 22; ++b) EXPECT_EQ(sf.long_bands[b], 0) << b;

    // With the preset tuning at full threshold the coarse scale reaches it without moving the gain.
    st.config.shaping_mode = 2;
    st.config.preset_tune.active = 1;
    st.coding.analysed.loud_at_reset = 0;
    st.coding.analysed.ath_adjust = 1.0;
    // step_max goes in as the coarsest step and comes back as the step really used, so it must be
    // reset before the granule is derived again. The coarse scale then needs 40 / 4 = 10 and
    // leaves the gain at 210.
    step_max = 0;
    derive_scalefactors(st.config, st.coding, gi, sf, steps, step_max);
    EXPECT_EQ(gi.scalefac_scale, 1);
    EXPECT_EQ(gi.preflag, 0);
    EXPECT_EQ(gi.global_gain, 210);
    EXPECT_EQ(sf.long_bands[0], 10);
    EXPECT_EQ(sf.long_bands[1], 0);
}

TEST(DeriveScalefactors, HighBandsBeyondTheirRangeTakeThePreEmphasis) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    BandSteps steps;
    // Bands 11 to 20 hold scalefactors up to 7. Band 17, with pretab 3, needs 2 * (7 + 3) + 2 = 22
    // steps. Pre-emphasis covers 20 of them and the gain falls by 2 to 208; without it only 14
    // would be covered and the gain would have to fall by 8.
    for (int b = 11; b < 21; ++b) steps.long_bands[b] = -(2 * (7 + pretab[b]) + 2);
    GranuleInfo gi;
    ScaleFactors sf;
    int step_max = 0;
    derive_scalefactors(e.state().config, e.state().coding, gi, sf, steps, step_max);
    EXPECT_EQ(gi.scalefac_scale, 0);
    EXPECT_EQ(gi.preflag, 1);
    EXPECT_EQ(gi.global_gain, 208);
    for (int b = 0; b < 11; ++b) EXPECT_EQ(sf.long_bands[b], 0) << b;
    for (int b = 11; b < 21; ++b) EXPECT_EQ(sf.long_bands[b], 7) << b;
}

TEST(DeriveScalefactors, EqualShortWindowsMoveTheirSubblockGainIntoTheGlobalGain) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    EncoderState& st = e.state();
    st.coding.measure_top_band = 0;
    GranuleInfo gi;
    gi.block_type = Short;
    BandSteps steps;
    // One unit of subblock gain is 8 gain steps, so each window needs 3 units. As all three
    // windows share them, the 24 steps move into the global gain, which leaves every subblock gain
    // at 0.
    for (int b = 0; b < 12; ++b) steps.short_bands[b] = {-24, -24, -24};
    ScaleFactors sf;
    int step_max = 0;
    derive_scalefactors(st.config, st.coding, gi, sf, steps, step_max);
    EXPECT_EQ(gi.subblock_gain, (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(gi.global_gain, 210 - 24);
    EXPECT_EQ(step_max, -24);
    for (const auto& band : sf.short_bands) EXPECT_EQ(band, (std::array<int, 3>{0, 0, 0}));

    // Only as much as the global gain allows moves.
    for (int b = 0; b < 12; ++b) steps.short_bands[b] = {-224, -224, -224};
    steps.short_bands[12] = {-200, -200, -200};
    // The starting gain is 210 - 200 = 10, and the windows need 24 steps more, or 3 units. Only
    // one unit can move, since a second would take the gain from 2 to -6. The other two stay as
    // subblock gain: 208 + 2 * 8 = 224.
    step_max = -200;
    derive_scalefactors(st.config, st.coding, gi, sf, steps, step_max);
    EXPECT_EQ(gi.subblock_gain, (std::array<int, 3>{2, 2, 2}));
    EXPECT_EQ(gi.global_gain, 2);
    EXPECT_EQ(step_max, -208);
}

TEST(AmplifyLines, ScalefactorsPreEmphasisAndSubblockGain) {
    QuantEncoder e(44100, 0, 2, 5, direct_mode);
    EncoderState& st = e.state();
    GranuleLines pow34;
    pow34.fill(1.0);
    GranuleLines out;
    GranuleInfo gi;
    gi.preflag = 1;
    ScaleFactors sf;
    sf.long_bands[3] = 2;
    amplify_lines(st.config, gi, sf, pow34, out);
    EXPECT_EQ(out[0], 1.0);
    // Index 210 stands for a factor of 1, and each gain step of amplification adds 1 to it.
    // Scalefactor 2 on the fine scale adds 4; pre-emphasis of 3 in band 17 adds 6.
    EXPECT_DOUBLE_EQ(out[st.config.long_band_start[3]], quant_step_inverse[210 + 4]);
    EXPECT_DOUBLE_EQ(out[st.config.long_band_start[17]], quant_step_inverse[210 + 6]);  // pretab 3

    gi = GranuleInfo{};
    gi.block_type = Short;
    gi.scalefac_scale = 1;
    gi.subblock_gain = {0, 1, 0};
    sf = ScaleFactors{};
    sf.short_bands[0][2] = 3;
    amplify_lines(st.config, gi, sf, pow34, out);
    EXPECT_EQ(out[short_window_start(st.config, 0, 0)], 1.0);
    // Window 1 has one unit of subblock gain, 8 steps. Window 2 has scalefactor 3 on the coarse
    // scale, 3 * 4 = 12 steps. Window 0 has neither and must come through unchanged.
    EXPECT_DOUBLE_EQ(out[short_window_start(st.config, 0, 1)], quant_step_inverse[210 + 8]);
    EXPECT_DOUBLE_EQ(out[short_window_start(st.config, 0, 2)], quant_step_inverse[210 + 12]);
}

// Noise under a decaying envelope, masked 15 dB below its energy.
DirectGranule noise_granule(const EncoderFlags& flags, int block_type, unsigned seed) {
    DirectGranule g;
    // The block type has to be in the record before allowed_noise is called, because the record is
    // one of its inputs and long and short bands have separate allowances.
    g.gi.block_type = block_type;
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, 1);
    for (int i = 0; i < GRANULE_LINES; ++i) g.xr[i] = 0.3 * n(rng) * std::exp(-i / 200.0);
    PsyRatio ratio;
    for (int b = 0; b < LONG_BANDS; ++b) {
        ratio.energy.long_bands[b] = 1;
        ratio.threshold.long_bands[b] = 0.03;
    }
    for (auto& band : ratio.energy.short_bands) band = {1, 1, 1};
    for (auto& band : ratio.threshold.short_bands) band = {0.03, 0.03, 0.03};
    allowed_noise(flags.state->config, flags.state->coding, g.xr, ratio, g.gi, g.allowed);
    for (int i = 0; i < GRANULE_LINES; ++i) g.pow34[i] = std::pow(std::fabs(g.xr[i]), 0.75);
    return g;
}

TEST(DirectQuantizedGranule, BitsWithinTheWindowAndAsTheStreamCountsThem) {
    for (int block_type : {Normal, Short})
        for (int noise_comparison : {0, 1, 2, 3, 4}) {
            SCOPED_TRACE(::testing::Message() << "block type " << block_type << ", measure selector " << noise_comparison);
            QuantEncoder e(44100, 0, 2, 2, direct_mode);
            EncoderState& st = e.state();
            st.config.vbr_tuning->quant_mode = noise_measure_of(noise_comparison);
            st.config.vbr_tuning->smooth = st.config.vbr_tuning->quant_mode >= 2;
            DirectGranule g = noise_granule(*e.flags, block_type, 7);
            GranuleInfo& gi = st.coding.side_info.granules[0][0];
            ScaleFactors sf;
            QuantizedLines ix;
            auto run = [&](int lowest, int highest) {
                gi = GranuleInfo{};
                gi.block_type = block_type;
                GranuleLines pow34;
                // A failed ASSERT only leaves the lambda, not the test. The record was reset just
                // above, so a failed first run is then caught by the check on the natural size.
                ASSERT_TRUE(granule_quant_init(st.config, st.coding, gi, sf, g.xr, pow34));
                EXPECT_EQ(direct_granule(e.flags->state->config, e.flags->state->coding, g.xr, pow34, ix, lowest,
                                         highest, sf, g.allowed, 0, 0),
                          0);
                // The length the quantizer reports must equal the scalefactor and Huffman bits
                // counted from the finished granule. The bit budget and the reservoir build on
                // this number, so an error here would put the following data out of place.
                EXPECT_EQ(gi.part2_3_length, test::stream_scalefactor_bits(st, st.coding.side_info, 0, 0) +
                                                 test::stream_huffman_bits(st, gi, ix));
                test::expect_fields_fit(st, gi, sf);
            };
            // 4095 is the largest value the 12-bit part2_3_length field can hold, so this window
            // leaves the granule unconstrained and gives its natural size.
            run(0, 4095);
            const int natural = gi.part2_3_length;
            ASSERT_GT(natural, 200);
            run(0, natural / 2);
            EXPECT_LE(gi.part2_3_length, natural / 2);
            // The lower bound is a goal and not exact, so the result need only pass about three
            // quarters of it. A natural size of 1000 asks for 2000 bits and must exceed 1500; one
            // of 2500 asks for 4000 and must exceed 3500.
            run(std::min(natural * 2, 4000), 4095);
            EXPECT_GT(gi.part2_3_length, std::min(natural * 3 / 2, 3500));
        }
}

}  // namespace
}  // namespace korb
