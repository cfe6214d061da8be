// Quantization, allowed noise, noise measurement and scalefactor storage.
#include <gtest/gtest.h>

#include <cmath>

#include "quantize/quant_tables.h"
#include "quantize/quantize.h"
#include "quantize/scalefactors.h"
#include "quantize_setup.h"

namespace korb {
namespace {

using test::QuantEncoder;

// The checks fix the table formulas around index 210: quant_step[g] is 2^(-3(g - 210)/16), so 206
// gives 2^0.75, quant_step_inverse is its reciprocal (226 gives 2^3), and dequant_step[g] is 2^((g
// - 210)/4). The 3/16 is the 1/4 exponent times the 3/4 power that lines are raised to before
// quantizing.
TEST(QuantTables, StepAndPowerValues) {
    QuantEncoder e;
    EXPECT_DOUBLE_EQ(quant_step[210], 1.0);
    EXPECT_DOUBLE_EQ(quant_step[206], std::pow(2.0, 0.75));
    EXPECT_DOUBLE_EQ(dequant_step[214], 2.0);
    EXPECT_DOUBLE_EQ(quant_step_inverse[226], 8.0);
    EXPECT_DOUBLE_EQ(pow_four_thirds[8], 16.0);
    EXPECT_EQ(rounding_offsets[0], 0.0);
    // 0.5^0.75 = 0.5946 is the 3/4 power of the amplitude midway between 0 and 1, so the offset
    // for value 1 is about -0.0946.
    EXPECT_NEAR(rounding_offsets[1], 0.5 - std::pow(0.5, 0.75), 1e-15);
}

// One scaled input with the integer expected from each rounding mode: iso for quant_rounding 0,
// pow34 for 1.
struct RoundingCase {
    double product;
    int iso;
    int pow34;
};

TEST(Quantize, BothRoundingModes) {
    // The iso column agrees with adding 0.4054 and truncating: 0.59 gives 0.9954 and so 0, 0.60
    // gives 1.0054 and so 1. The pow34 column switches at about 0.595, 1.528 and 2.517, so 1.55
    // and 2.55 are the inputs that tell the two modes apart.
    const RoundingCase cases[] = {{0.59, 0, 0}, {0.60, 1, 1}, {1.55, 1, 2}, {2.55, 2, 3}, {0.0, 0, 0}};
    for (int mode : {0, 1}) {
        QuantEncoder e;
        EncoderState& st = e.state();
        st.config.quant_rounding = mode;
        GranuleInfo gi;
        gi.global_gain = 210;  // step 1: the products are the xr_pow34 values
        GranuleLines pow34{};
        for (int i = 0; i < 5; ++i) pow34[i] = cases[i].product;
        QuantizedLines ix{};
        quantize_granule(st.config, st.coding, pow34, ix, gi);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(ix[i], mode == 0 ? cases[i].iso : cases[i].pow34) << "mode " << mode << " product " << cases[i].product;
    }
}

// In mode 1 a product becomes n once it passes the 3/4 power of the midpoint between the
// amplitudes (n-1)^(4/3) and n^(4/3). For n = 2 that is (0.5 * (1 + 2.5198))^0.75 = 1.528, not
// 1.5.
TEST(Quantize, Pow34ThresholdsSitBetweenReconstructedAmplitudes) {
    QuantEncoder e;
    EncoderState& st = e.state();
    st.config.quant_rounding = 1;
    GranuleInfo gi;
    gi.global_gain = 210;
    GranuleLines pow34{};
    const int ns[] = {1, 2, 3, 7, 15, 16, 100, 1000, 8206};
    int i = 0;
    for (int n : ns) {
        double t = std::pow(0.5 * (std::pow(n - 1.0, 4.0 / 3) + std::pow(n, 4.0 / 3)), 0.75);
        pow34[i++] = t * (1 - 1e-7);
        pow34[i++] = t * (1 + 1e-7);
    }
    QuantizedLines ix{};
    quantize_granule(st.config, st.coding, pow34, ix, gi);
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(ix[2 * k], ns[k] - 1) << ns[k];
        EXPECT_EQ(ix[2 * k + 1], ns[k]) << ns[k];
    }
}

// The granule starts with leftovers in its fields, a scalefactor and a substep flag. All must be
// cleared even though the call returns 0 for silence, so callers may rely on the reset whatever
// the return value.
TEST(Quantize, GranuleInitResetsAndReportsSilence) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleInfo gi;
    gi.global_gain = 17;
    gi.part2_3_length = 99;
    gi.scalefac_scale = 1;
    gi.table_select = {3, 4, 5};
    ScaleFactors sf;
    sf.long_bands[3] = 5;
    st.coding.substep_flag.short_bands[2][1] = 1;
    GranuleLines xr{}, pow34{};
    xr[10] = -1e-21;  // the sum of |xr| stays below 1e-20
    EXPECT_EQ(granule_quant_init(st.config, st.coding, gi, sf, xr, pow34), 0);
    // The 3/4 powers are filled in, from the absolute value, for a silent granule as well.
    EXPECT_DOUBLE_EQ(pow34[10], std::pow(1e-21, 0.75));
    EXPECT_EQ(gi.global_gain, 210);
    EXPECT_EQ(gi.part2_3_length, 0);
    EXPECT_EQ(gi.scalefac_scale, 0);
    EXPECT_EQ(gi.table_select, (std::array<int, 3>{0, 0, 0}));
    // The rows add up to 21, the number of long bands that carry a scalefactor.
    EXPECT_EQ(gi.partition_row, (std::array<int, 4>{6, 5, 5, 5}));
    EXPECT_EQ(gi.long_band_limit, 21);
    EXPECT_EQ(gi.short_band_first, 12);
    EXPECT_EQ(sf.long_bands[3], 0);
    EXPECT_EQ(st.coding.substep_flag.short_bands[2][1], 0);

    xr[11] = 0.5;
    // The block type set before the call survives the reset and picks the band layout: 0 and 0
    // mean short bands only, where 21 and 12 above meant long bands only.
    gi.block_type = Short;
    EXPECT_NE(granule_quant_init(st.config, st.coding, gi, sf, xr, pow34), 0);
    EXPECT_EQ(gi.long_band_limit, 0);
    EXPECT_EQ(gi.short_band_first, 0);
}

// With ath_alone set, a band may carry width * ath_adjust * threshold, whatever the masking record
// says. Band 0 is 4 lines wide, so it gets 4 * 0.5 * 0.001 = 0.002. The return value counts the
// bands whose energy lies above the threshold of hearing.
TEST(AllowedNoise, AthAloneGivesBandWidthTimesThreshold) {
    QuantEncoder e;
    EncoderState& st = e.state();
    e.state().config.ath_alone = 1;
    st.coding.analysed.ath_adjust = 0.5;
    for (int b = 0; b < LONG_BANDS; ++b) st.config.band_thresholds.band_long[b] = 1e-3 * (b + 1);
    GranuleInfo gi;
    GranuleLines xr{};
    xr[0] = 10;  // band 0 lies above the threshold of hearing, all others below
    PsyRatio ratio;
    for (int b = 0; b < LONG_BANDS; ++b) {
        ratio.energy.long_bands[b] = 1e6;
        // Energy and threshold are equal, a masking ratio of 1. If it were used, band 0 would be
        // allowed its whole energy of 100, as the second call below shows.
        ratio.threshold.long_bands[b] = 1e6;  // masking far above the hearing threshold
    }
    AllowedNoise allowed;
    EXPECT_EQ(allowed_noise(e.flags->state->config, e.flags->state->coding, xr, ratio, gi, allowed), 1);
    for (int b = 0; b < LONG_BANDS; ++b) {
        int width = st.config.long_band_start[b + 1] - st.config.long_band_start[b];
        EXPECT_DOUBLE_EQ(allowed.long_bands[b], width * 0.5 * 1e-3 * (b + 1)) << b;
    }

    e.state().config.ath_alone = 0;
    allowed_noise(e.flags->state->config, e.flags->state->coding, xr, ratio, gi, allowed);
    // Band 0: mean energy 100/4 times the masking ratio 1, times the width.
    EXPECT_DOUBLE_EQ(allowed.long_bands[0], 100.0);
}

// With every quantized value 0 the noise is the signal itself: 9 + 16 = 25 in band 0. Against an
// allowance of 25 the ratio is exactly 1, or 0 dB, which does not yet count as distorted.
TEST(MeasureNoise, SilentQuantizationAndRatioOfOne) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleInfo gi;
    GranuleLines xr{};
    xr[0] = 3;
    xr[1] = -4;  // band 0 energy 25
    QuantizedLines ix{};
    AllowedNoise allowed;
    allowed.long_bands.fill(1.0);
    allowed.long_bands[0] = 25.0;
    ScaleFactors sf;
    Distortion d;
    NoiseResult r;
    EXPECT_EQ(measure_noise(st.config, st.coding, xr, ix, gi, allowed, sf, d, r), 0);
    EXPECT_DOUBLE_EQ(d.long_bands[0], 1.0);  // noise equals the band's energy
    EXPECT_DOUBLE_EQ(r.peak_db, 0.0);
    EXPECT_DOUBLE_EQ(r.distorted_db_sum, 0.0);
    EXPECT_DOUBLE_EQ(r.total_db_sum, 20 * -200.0);  // 20 silent bands count as 1e-20

    // 25 / 2.5 is a ratio of 10, so 10 dB. Band 0 is the sole distorted band, hence the peak and
    // the distorted sum agree.
    allowed.long_bands[0] = 2.5;
    EXPECT_EQ(measure_noise(st.config, st.coding, xr, ix, gi, allowed, sf, d, r), 1);
    EXPECT_NEAR(r.peak_db, 10.0, 1e-12);
    EXPECT_NEAR(r.distorted_db_sum, 10.0, 1e-12);
}

TEST(MeasureNoise, ScalefactorsAndPreEmphasisSetTheStep) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleInfo gi;
    gi.global_gain = 210;
    gi.preflag = 1;
    GranuleLines xr{};
    QuantizedLines ix{};
    int line = st.config.long_band_start[17];  // pretab 3
    ix[line] = 1;
    ScaleFactors sf;
    sf.long_bands[17] = 1;  // (1 + 3) << 1 = 8 steps: amplitude 2^-2
    AllowedNoise allowed;
    allowed.long_bands.fill(1.0);
    Distortion d;
    NoiseResult r;
    measure_noise(st.config, st.coding, xr, ix, gi, allowed, sf, d, r);
    // The input line is 0, so the noise is the square of the rebuilt amplitude, 0.25^2. Without
    // the pre-emphasis there would be only 1 << 1 = 2 steps, and the ratio would be 0.5.
    EXPECT_DOUBLE_EQ(d.long_bands[17], 0.0625);
}

// A measurement that recalls unchanged bands from a memo has the ratios and
// the dB sums of a fresh one: after a change of values in one band, of the
// gain of another (scalefactor), of the global gain, of the noise a band may
// carry, and of the block type.
TEST(MeasureNoise, MemoGivesTheRatiosOfAFreshMeasurement) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleLines xr{};
    QuantizedLines ix{};
    for (int i = 0; i < GRANULE_LINES; ++i) {
        // A falling envelope gives the bands different noise. The quantized values run from 15 at
        // most down to 0 near the top, so coded and zero lines both occur.
        xr[i] = std::sin(0.37 * i) * (600 - i);
        ix[i] = static_cast<int>(std::fabs(xr[i]) / 40);
    }
    AllowedNoise allowed;
    allowed.long_bands.fill(50.0);
    for (auto& band : allowed.short_bands) band.fill(5.0);
    ScaleFactors sf;
    GranuleInfo gi;
    gi.global_gain = 230;
    NoiseMemo memo;
    // One memo is shared by all steps, so each step is measured against what the earlier ones left
    // in it; reordering the steps changes what is tested. The comparisons are exact because a
    // recalled band must not differ even in the last bit.
    auto expect_fresh = [&](const char* step) {
        MeasuredNoise recalled, fresh;
        measure_noise_ratios(st.config, st.coding, xr, ix, gi, allowed, sf, recalled, &memo);
        measure_noise_ratios(st.config, st.coding, xr, ix, gi, allowed, sf, fresh);
        EXPECT_EQ(recalled.distorted_bands, fresh.distorted_bands) << step;
        EXPECT_EQ(noise_total_db_sum(recalled), noise_total_db_sum(fresh)) << step;
        EXPECT_EQ(noise_distorted_db_sum(recalled), noise_distorted_db_sum(fresh)) << step;
        for (int b = 0; b < LONG_BANDS; ++b) EXPECT_EQ(recalled.ratios.long_bands[b], fresh.ratios.long_bands[b]) << step << b;
        for (int b = 0; b < SHORT_BANDS; ++b)
            for (int w = 0; w < 3; ++w)
                EXPECT_EQ(recalled.ratios.short_bands[b][w], fresh.ratios.short_bands[b][w]) << step << b << w;
    };
    expect_fresh("first");
    expect_fresh("unchanged");
    ix[st.config.long_band_start[4]] += 1;
    expect_fresh("values of band 4");
    sf.long_bands[9] = 2;
    expect_fresh("scalefactor of band 9");
    gi.global_gain = 228;
    expect_fresh("global gain");
    allowed.long_bands[6] = 20.0;
    expect_fresh("allowed noise of band 6");
    gi.block_type = Short;
    expect_fresh("short block");
    sf.short_bands[3][1] = 1;
    expect_fresh("short scalefactor");
    // The changed scalefactor, gain and allowance of the long bands still hold here, and nothing
    // remembered from the short layout may pass for a long band.
    gi.block_type = Normal;
    expect_fresh("long again");
}

// Both results need both old values: (3 + 1) / sqrt(2) goes to the first channel and (3 - 1) /
// sqrt(2) to the second, so the first must not be overwritten before the second is computed.
TEST(MidSide, ConvertsInPlace) {
    GranuleLines l{}, r{};
    l[0] = 3;
    r[0] = 1;
    mid_side_convert(l, r);
    EXPECT_DOUBLE_EQ(l[0], 4 * 0.7071067811865476);
    EXPECT_DOUBLE_EQ(r[0], 2 * 0.7071067811865476);
}

// Pre-emphasis is chosen when every band from 11 to 20 is at least its pretab entry; the entries
// are then subtracted from the stored scalefactors. Here that leaves 1 everywhere, needing 1 bit
// instead of the 3 bits for a largest value of 4, so the total is 32 bits rather than 52.
TEST(ScalefactorBits, Mpeg1AutomaticPreEmphasis) {
    GranuleInfo gi;
    gi.long_band_limit = 21;
    gi.short_band_first = 12;
    ScaleFactors sf;
    for (int b = 0; b < 11; ++b) sf.long_bands[b] = 3;
    for (int b = 11; b < 21; ++b) sf.long_bands[b] = pretab[b] + 1;
    EXPECT_EQ(scalefactor_bits_mpeg1(sf, gi), 0);
    EXPECT_EQ(gi.preflag, 1);
    for (int b = 11; b < 21; ++b) EXPECT_EQ(sf.long_bands[b], 1);
    EXPECT_EQ(gi.scalefac_compress, 8);  // slen 2 and 1
    EXPECT_EQ(gi.part2_bits, 11 * 2 + 10 * 1);

    // One band below its pre-emphasis keeps preflag off.
    GranuleInfo g2;
    ScaleFactors s2;
    for (int b = 11; b < 21; ++b) s2.long_bands[b] = pretab[b];
    // Pretab is 3 for this band, so subtracting would go negative. The values stay as they are,
    // with a maximum of 3, and cost 2 bits in each of 10 bands.
    s2.long_bands[18] = 2;
    EXPECT_EQ(scalefactor_bits_mpeg1(s2, g2), 0);
    EXPECT_EQ(g2.preflag, 0);
    EXPECT_EQ(g2.part2_bits, 10 * 2);
}

TEST(ScalefactorBits, Mpeg1TooLargeAndShortGranules) {
    GranuleInfo gi;
    ScaleFactors sf;
    // 16 would need 5 bits, one more than the longest field. The failure is reported both by the
    // return value and by a bit count too large to be taken for a cheap choice.
    sf.long_bands[0] = 16;
    EXPECT_EQ(scalefactor_bits_mpeg1(sf, gi), 2);
    EXPECT_EQ(gi.part2_bits, 100000);

    GranuleInfo gs;
    gs.block_type = Short;
    gs.long_band_limit = 0;
    gs.short_band_first = 0;
    ScaleFactors ss;
    ss.short_bands[5][2] = 15;
    ss.short_bands[11][0] = 7;
    EXPECT_EQ(scalefactor_bits_mpeg1(ss, gs), 0);
    EXPECT_EQ(gs.scalefac_compress, 15);  // slen 4 and 3
    // Each length covers 6 short bands of 3 windows, 18 values: bands 0 to 5 use the first and
    // bands 6 to 11 the second.
    EXPECT_EQ(gs.part2_bits, 18 * 4 + 18 * 3);
}

TEST(ScalefactorBits, Mpeg2LargestLegalValuesAndFailure) {
    GranuleInfo gi;
    ScaleFactors sf;
    // The long partitions hold bands 0..5, 6..10, 11..15 and 16..20, and each gets its largest
    // legal value: 15 in the first two, 7 in the last two.
    sf.long_bands[0] = 15;
    sf.long_bands[10] = 15;
    sf.long_bands[11] = 7;
    sf.long_bands[20] = 7;
    EXPECT_EQ(scalefactor_bits_mpeg2(sf, gi), 0);
    // The four lengths are packed as (4 * 5 + 4) * 16 + 3 * 4 + 3 = 399.
    EXPECT_EQ(gi.scalefac_compress, 399);
    EXPECT_EQ(gi.slen, (std::array<int, 4>{4, 4, 3, 3}));
    EXPECT_EQ(gi.partition_row, (std::array<int, 4>{6, 5, 5, 5}));
    EXPECT_EQ(gi.part2_bits, 6 * 4 + 5 * 4 + 5 * 3 + 5 * 3);

    // A value of 16 fits no partition. Unlike the MPEG-1 count, this one leaves the earlier bit
    // count and compress value in place, so the caller must look at the return value.
    GranuleInfo before = gi;
    sf.long_bands[2] = 16;
    EXPECT_EQ(scalefactor_bits_mpeg2(sf, gi), 1);
    EXPECT_EQ(gi.part2_bits, before.part2_bits);
    EXPECT_EQ(gi.scalefac_compress, before.scalefac_compress);

    GranuleInfo gs;
    gs.block_type = Short;
    ScaleFactors ss;
    ss.short_bands[4][1] = 3;  // partition 1 holds bands 3..5
    EXPECT_EQ(scalefactor_bits_mpeg2(ss, gs), 0);
    EXPECT_EQ(gs.partition_row, (std::array<int, 4>{9, 9, 9, 9}));
    EXPECT_EQ(gs.slen, (std::array<int, 4>{0, 2, 0, 0}));
    // Packed as (0 * 5 + 2) * 16 + 0. Partition 1 has 3 bands of 3 windows, so 9 values of 2 bits
    // make the 18 below.
    EXPECT_EQ(gs.scalefac_compress, 2 * 16);
    EXPECT_EQ(gs.part2_bits, 18);
}

// A frame whose granule 0 and 1 of channel 0 are long, with every line coded.
struct StoreFixture {
    QuantEncoder e;
    FrameQuantized ix{};
    FrameScalefactors sf{};
    // Refers into the state owned by e, so e must stay declared before it.
    SideInfo& side = e.state().coding.side_info;

    StoreFixture() {
        // Nonzero lines keep every band audible; a band of zeros would have its scalefactor
        // dropped when stored.
        for (auto& granule : ix)
            for (auto& channel : granule) channel.fill(1);
        for (auto& granule : side.granules)
            for (auto& gi : granule) {
                gi = GranuleInfo{};
                gi.long_band_limit = 21;
                gi.short_band_first = 12;
            }
    }
    // Counts the scalefactors and sets 300 Huffman bits plus them.
    void count(int gr) {
        GranuleInfo& gi = side.granules[gr][0];
        // A failed ASSERT_EQ leaves only this function, not the calling test. Call this after the
        // scalefactors are set and before they are stored, since the length below needs the fresh
        // part2_bits.
        ASSERT_EQ(scalefactor_bits(e.state().config, sf[gr][0], gi), 0);
        gi.part2_3_length = 300 + gi.part2_bits;
    }
};

// When all scalefactors are even they can be halved and scalefac_scale set, which doubles the step
// of each unit. The largest values drop from 4 and 6 to 2 and 3, so the fields shrink from 3 and 3
// bits to 2 and 2, the scalefactors from 63 bits to 42, and the total length follows.
TEST(StoreScalefactors, HalvesEvenScalefactors) {
    StoreFixture f;
    ScaleFactors& s = f.sf[0][0];
    s.long_bands[0] = 2;
    s.long_bands[4] = 4;
    s.long_bands[12] = 6;
    f.count(0);
    store_scalefactors(f.e.state().config, 0, 0, f.ix, f.side, f.sf);
    GranuleInfo& gi = f.side.granules[0][0];
    EXPECT_EQ(gi.scalefac_scale, 1);
    EXPECT_EQ(s.long_bands[0], 1);
    EXPECT_EQ(s.long_bands[4], 2);
    EXPECT_EQ(s.long_bands[12], 3);
    EXPECT_EQ(gi.part2_bits, 11 * 2 + 10 * 2);
    EXPECT_EQ(gi.part2_3_length, 300 + gi.part2_bits);
}

// Zeros are even too, but halving them gains nothing, so scalefac_scale must stay 0.
TEST(StoreScalefactors, AllZeroScalefactorsStayAsTheyAre) {
    StoreFixture f;
    f.count(0);
    GranuleInfo before = f.side.granules[0][0];
    store_scalefactors(f.e.state().config, 0, 0, f.ix, f.side, f.sf);
    const GranuleInfo& gi = f.side.granules[0][0];
    EXPECT_EQ(gi.scalefac_scale, 0);
    EXPECT_EQ(gi.part2_bits, before.part2_bits);
    EXPECT_EQ(gi.part2_3_length, before.part2_3_length);
}

TEST(StoreScalefactors, SilentBandLosesItsScalefactor) {
    StoreFixture f;
    EncoderState& st = f.e.state();
    f.sf[0][0].long_bands[3] = 3;
    // An odd value in an audible band rules out halving, so it must come back unchanged.
    f.sf[0][0].long_bands[5] = 1;
    for (int i = st.config.long_band_start[3]; i < st.config.long_band_start[4]; ++i) f.ix[0][0][i] = 0;
    f.count(0);
    store_scalefactors(st.config, 0, 0, f.ix, f.side, f.sf);
    EXPECT_EQ(f.sf[0][0].long_bands[3], 0);
    EXPECT_EQ(f.sf[0][0].long_bands[5], 1);
}

// Sharing is decided for the groups 0..5, 6..10, 11..15 and 16..20. Only the third differs,
// through bands 11 and 12. The odd values 3 and 1 keep both granules from being halved first.
TEST(StoreScalefactors, SecondGranuleSharesEqualBands) {
    StoreFixture f;
    for (int gr = 0; gr < 2; ++gr)
        for (int b = 0; b < 11; ++b) f.sf[gr][0].long_bands[b] = 3;
    f.sf[0][0].long_bands[11] = 1;
    f.sf[1][0].long_bands[12] = 1;
    f.count(0);
    f.count(1);
    EncoderState& st = f.e.state();
    // Granule 0 goes first because granule 1 is compared with its stored scalefactors.
    store_scalefactors(st.config, 0, 0, f.ix, f.side, f.sf);
    store_scalefactors(st.config, 1, 0, f.ix, f.side, f.sf);
    // -1 marks a band whose scalefactor is taken over from granule 0 and not sent again.
    for (int b = 0; b < 11; ++b) EXPECT_EQ(f.sf[1][0].long_bands[b], -1) << b;
    EXPECT_EQ(f.sf[1][0].long_bands[12], 1);
    EXPECT_EQ(f.sf[1][0].long_bands[16], -1);  // bands 16..20 are 0 in both
    EXPECT_EQ(f.side.scfsi[0], (std::array<int, 4>{1, 1, 0, 1}));
    const GranuleInfo& gi = f.side.granules[1][0];
    EXPECT_EQ(gi.part2_bits, 5);  // bands 11..15 with slen2 1
    EXPECT_EQ(gi.scalefac_compress, 1);
    // Before sharing, the scalefactors took 11 * 2 + 10 * 1 = 32 bits and the length was 332. Only
    // the 27 saved bits go; the 300 Huffman bits stay.
    EXPECT_EQ(gi.part2_3_length, 305);
    EXPECT_EQ(test::stream_scalefactor_bits(st, f.side, 1, 0), gi.part2_bits);
}

// All scalefactors are 0 in both granules, so a comparison by value alone would find every group
// equal. The short block in granule 0 must prevent sharing, and band 0 keeps its 0 instead of
// becoming -1.
TEST(StoreScalefactors, NoSharingWithAShortGranule) {
    StoreFixture f;
    f.side.granules[0][0].block_type = Short;
    f.side.granules[0][0].long_band_limit = 0;
    f.side.granules[0][0].short_band_first = 0;
    f.count(1);
    store_scalefactors(f.e.state().config, 1, 0, f.ix, f.side, f.sf);
    EXPECT_EQ(f.side.scfsi[0], (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f.sf[1][0].long_bands[0], 0);
}

}  // namespace
}  // namespace korb
