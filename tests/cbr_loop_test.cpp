// The outer noise-shaping loop, its gain search and band amplification, the
// bit split between granules and channels, and whole CBR frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_buffer.h"
#include "bitstream/bitstream.h"
#include "captured_messages.h"
#include "mp3_decode.h"

#include "frame_check.h"
#include "quantize/cbr_loop.h"
#include "quantize/frame_loop_steps.h"
#include "quantize/huffman_count.h"
#include "quantize/outer_loop.h"
#include "quantize/quant_tables.h"
#include "quantize/reservoir.h"
#include "quantize_setup.h"
#include "tables/stream_tables.h"

namespace korb {
namespace {

using test::QuantEncoder;

// Bits at every gain 170..200 of a granule.
std::array<int, 31> bits_by_gain(const EncoderState& st, const GranuleLines& pow34) {
    // Index 0 stands for gain 170 and index 30 for gain 200, so callers subtract 170 before they
    // look up a price.
    std::array<int, 31> bits{};
    for (int g = 170; g <= 200; ++g) {
        // A fresh record for each gain keeps what pricing one gain leaves behind out of the next
        // price.
        GranuleInfo gi;
        gi.global_gain = g;
        QuantizedLines ix;
        bits[g - 170] = price_granule(st.config, st.coding, ix, pow34, gi);
    }
    return bits;
}

// A granule whose bits fall steadily from gain 180 to 192 and drop by at least
// two bits from gain 189 to 190.
GranuleLines granule_for_gain_search(const EncoderState& st, std::array<int, 31>& bits) {
    // Seeds are tried in a fixed order and the first match wins, so each run tests the same
    // granule. On return, bits still holds the price table of the granule handed back.
    for (unsigned seed = 1; seed < 200; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0, 1);
        GranuleLines pow34{};
        for (int i = 0; i < 400; ++i) pow34[i] = 1.5 * u(rng) * std::exp(-i / 200.0);
        bits = bits_by_gain(st, pow34);
        bool steady = true;
        // Equal neighbours pass here; a price that rises with the gain does not, as it could send
        // a stepping search the wrong way.
        for (int g = 180; g < 192; ++g) steady = steady && bits[g - 170] >= bits[g + 1 - 170];
        // The two-bit drop leaves room for a target strictly between both prices. If gain 189
        // costs 1002 bits and 190 costs 1000, a target of 1001 is too small for one and ample for
        // the other.
        if (steady && bits[189 - 170] >= bits[190 - 170] + 2) return pow34;
    }
    // This failure is not fatal: the caller goes on with an all-zero granule, so later failures in
    // the same test may only follow from this one.
    ADD_FAILURE() << "no suitable granule";
    return {};
}

TEST(GainSearch, HalvesTheStepAfterOvershootingAndEndsOnGain189) {
    QuantEncoder e;
    EncoderState& st = e.state();
    // Set before the price table is built, so that the table and the search below are priced under
    // the same configuration.
    st.config.quant_rounding = 0;
    std::array<int, 31> bits;
    GranuleLines pow34 = granule_for_gain_search(st, bits);
    const int target = bits[190 - 170] + 1;  // 189 gives too many bits, 190 too few

    // 180, 184, 188, 192 (overshoot, step 2), 190 (step 1), 189.
    st.coding.search_step = 4;
    GranuleInfo gi;
    QuantizedLines ix;
    // The search may end on a gain that is still too expensive: 189 costs at least one bit more
    // than the target. Bringing the granule under the limit is left to the caller.
    EXPECT_EQ(gain_search(st.config, st.coding, gi, target, 180, pow34, ix), bits[189 - 170]);
    EXPECT_EQ(gi.global_gain, 189);
    EXPECT_EQ(st.coding.search_step, 4);  // it moved 9 steps

    // The outer loop then fits at 190; without noise shaping it returns 100.
    st.coding.search_step = 4;
    // Channel 1 starts from the same gain and step as the direct call above, so the loop retraces
    // that search from 180 to 189.
    st.coding.search_last_gain[1] = 180;
    // With shaping off the loop keeps its first fitting quantization, which is what makes the
    // exact gain and length below predictable.
    st.config.shaping_mode = 0;
    GranuleLines xr{};
    ScaleFactors sf;
    AllowedNoise allowed;
    GranuleInfo g2;
    // The zero spectrum is passed both as input and as the place for the powers, which leaves the
    // pow34 found above untouched for the loop.
    granule_quant_init(st.config, st.coding, g2, sf, xr, xr);  // resets the record; the spectrum is pow34 below
    EXPECT_EQ(
        noise_shaping_loop(e.flags->state->config, e.flags->state->coding, g2, allowed, xr, sf, pow34, ix, 1, target),
        100);
    EXPECT_EQ(g2.global_gain, 190);
    EXPECT_EQ(g2.part2_3_length, bits[190 - 170]);
    // The stored start for the next search is the gain the search ended on, 189, not the 190 that
    // was finally used to fit the bits.
    EXPECT_EQ(st.coding.search_last_gain[1], 189);
}

TEST(GainSearch, SmallMoveNarrowsTheNextStep) {
    QuantEncoder e;
    EncoderState& st = e.state();
    std::array<int, 31> bits;
    // The target is the exact price of gain 189, one above the start at 188, so the search has
    // little way to go.
    GranuleLines pow34 = granule_for_gain_search(st, bits);
    st.coding.search_step = 2;
    GranuleInfo gi;
    QuantizedLines ix;
    gain_search(st.config, st.coding, gi, bits[189 - 170], 188, pow34, ix);
    EXPECT_LE(std::abs(gi.global_gain - 188), 3);
    // A search that ends within 3 of its start leaves a step of 2, whereas the 9-step move in the
    // previous test left 4.
    EXPECT_EQ(st.coding.search_step, 2);
}

// Fitting walks upwards from the given gain and stops at the first one whose price is within the
// limit. The checks therefore look at both sides: the chosen gain fits and the one just below it
// does not.
TEST(FitGain, RaisesTheGainUntilTheBitsFit) {
    QuantEncoder e;
    EncoderState& st = e.state();
    std::array<int, 31> bits;
    GranuleLines pow34 = granule_for_gain_search(st, bits);
    GranuleInfo gi;
    gi.global_gain = 180;
    QuantizedLines ix;
    const int fitted = fit_gain(st.config, st.coding, gi, bits[185 - 170], pow34, ix);
    EXPECT_EQ(fitted, bits[gi.global_gain - 170]);
    // The result may lie below 185, because prices can tie: if 184 costs the same as 185, the walk
    // already ends at 184.
    EXPECT_LE(gi.global_gain, 185);
    EXPECT_LE(bits[gi.global_gain - 170], bits[185 - 170]);
    EXPECT_GT(bits[gi.global_gain - 1 - 170], bits[185 - 170]);

    // A limit no gain can meet stops at 255, the largest gain the stream carries.
    GranuleLines loud;
    loud.fill(5e6);
    gi.global_gain = 250;
    // The returned bits are still above the limit of 0, so a caller has to compare the result with
    // its limit instead of taking a fit for granted.
    EXPECT_GT(fit_gain(st.config, st.coding, gi, 0, loud, ix), 0);
    EXPECT_EQ(gi.global_gain, 255);
}

TEST(NoiseShaping, UnfittableGranuleFallsBackToSilence) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleLines xr;
    xr.fill(3e8);  // beyond what the largest gain can code
    GranuleLines pow34;
    ScaleFactors sf;
    GranuleInfo gi;
    // The powers and the gain record come from here, so the test stops if the granule is reported
    // as having nothing to code.
    ASSERT_NE(granule_quant_init(st.config, st.coding, gi, sf, xr, pow34), 0);
    AllowedNoise allowed;
    allowed.long_bands.fill(1.0);
    QuantizedLines ix;
    // Stale nonzero values show that the fallback really clears the quantized lines and does not
    // merely leave them alone.
    ix.fill(3);
    noise_shaping_loop(e.flags->state->config, e.flags->state->coding, gi, allowed, xr, sf, pow34, ix, 0, 500);
    EXPECT_EQ(gi.part2_3_length, 0);
    EXPECT_EQ(gi.big_values, 0);
    EXPECT_EQ(gi.count1, 0);
    for (int v : ix) ASSERT_EQ(v, 0);
}

// The largest ratio is 0.8, so the bar is 0.95 * 0.8 = 0.76. Band 1 sits right on it and is
// amplified, while band 2 at 0.75 is left alone.
TEST(AmplifyBands, ModeZeroBelowOneAmplifiesWithinFivePercent) {
    QuantEncoder e;
    EncoderState& st = e.state();
    st.config.shaping_amplify = 0;
    GranuleInfo gi;
    gi.long_band_limit = 21;
    gi.short_band_first = 12;
    ScaleFactors sf;
    GranuleLines pow34;
    pow34.fill(1.0);
    Distortion d;
    d.long_bands.fill(0.1);
    d.long_bands[0] = 0.8;
    d.long_bands[1] = 0.76;
    d.long_bands[2] = 0.75;
    amplify_bands(st.config, st.coding, gi, sf, pow34, d);
    EXPECT_EQ(sf.long_bands[0], 1);
    EXPECT_EQ(sf.long_bands[1], 1);
    EXPECT_EQ(sf.long_bands[2], 0);
    // One scalefactor step at the fine scale multiplies the amplitude by 2^(1/2). The array holds
    // amplitudes to the power 3/4, so the factor here is 2^(3/8).
    EXPECT_DOUBLE_EQ(pow34[st.config.long_band_start[1]], 1.2968395546510096);
    EXPECT_DOUBLE_EQ(pow34[st.config.long_band_start[2]], 1.0);
}

TEST(AmplifyBands, SingleBandAndSubsteps) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleInfo gi;
    gi.long_band_limit = 21;
    gi.short_band_first = 12;
    // The coarse scale doubles the scalefactor step, so one step multiplies the 3/4 powers by
    // 2^(3/4) = 1.68 instead of 2^(3/8) = 1.30.
    gi.scalefac_scale = 1;
    Distortion d;
    // Equal ratios in all long bands make every one of them a candidate, so the result depends on
    // the mode's own choice alone.
    d.long_bands.fill(3.0);
    GranuleLines pow34;
    pow34.fill(1.0);

    st.config.shaping_amplify = 2;  // only the first band at the largest ratio
    ScaleFactors sf;
    amplify_bands(st.config, st.coding, gi, sf, pow34, d);
    EXPECT_EQ(sf.long_bands[0], 1);
    EXPECT_EQ(sf.long_bands[1], 0);
    EXPECT_DOUBLE_EQ(pow34[0], 1.6817928305074292);

    st.config.shaping_amplify = 3;  // first a substep and a scalefactor step, then only the substep goes
    ScaleFactors s3;
    // The substep flags live in the coding state and carry over between calls. They must start at
    // zero here, since each call flips the flag of the band it picks.
    st.coding.substep_flag = ScaleFactors{};
    amplify_bands(st.config, st.coding, gi, s3, pow34, d);
    EXPECT_EQ(s3.long_bands[0], 1);
    EXPECT_EQ(st.coding.substep_flag.long_bands[0], 1);
    amplify_bands(st.config, st.coding, gi, s3, pow34, d);
    EXPECT_EQ(s3.long_bands[0], 1);
    EXPECT_EQ(st.coding.substep_flag.long_bands[0], 0);
}

// A band counts as amplified through its scalefactor or through its window's subblock gain. Window
// 1 has zero scalefactors throughout, so the answer turns from false to true on that window's gain
// alone.
TEST(AllBandsAmplified, CountsSubblockGainForShortWindows) {
    GranuleInfo gi;
    gi.block_type = Short;
    gi.long_band_limit = 0;
    gi.short_band_first = 0;
    ScaleFactors sf;
    for (auto& band : sf.short_bands) band = {1, 0, 1};
    EXPECT_FALSE(all_bands_amplified(gi, sf));
    gi.subblock_gain[1] = 1;
    EXPECT_TRUE(all_bands_amplified(gi, sf));
}

// Doubling the step halves each scalefactor. An odd value cannot be halved exactly, so it first
// goes up by one fine step and the band's powers are scaled to match; an even value keeps its
// amplification and its lines.
TEST(CoarsenScalefactorStep, FoldsPreEmphasisAndRoundsOddValuesUp) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleInfo gi;
    gi.long_band_limit = 21;
    gi.short_band_first = 12;
    gi.preflag = 1;
    ScaleFactors sf;
    sf.long_bands[0] = 3;   // odd: 4 / 2
    sf.long_bands[17] = 1;  // 1 + pretab 3 = 4: 2
    sf.long_bands[11] = 0;  // 0 + pretab 1: odd, 2 / 2
    GranuleLines pow34;
    pow34.fill(1.0);
    coarsen_scalefactor_step(st.config, gi, sf, pow34);
    EXPECT_EQ(gi.scalefac_scale, 1);
    // The pre-emphasis now sits inside the scalefactors; leaving the flag set would apply it
    // twice.
    EXPECT_EQ(gi.preflag, 0);
    EXPECT_EQ(sf.long_bands[0], 2);
    EXPECT_EQ(sf.long_bands[17], 2);
    EXPECT_EQ(sf.long_bands[11], 1);
    // Band 0 went from 3 fine steps to 2 coarse ones, which equal 4 fine steps. The extra one
    // shows up as 2^(3/8).
    EXPECT_DOUBLE_EQ(pow34[st.config.long_band_start[0]], 1.2968395546510096);
    // Band 17 had 1 + 3 = 4 fine steps and now has 2 coarse ones, the same amplification, so its
    // powers must not change.
    EXPECT_DOUBLE_EQ(pow34[st.config.long_band_start[17]], 1.0);
    EXPECT_DOUBLE_EQ(pow34[st.config.long_band_start[11]], 1.2968395546510096);
}

// One step of subblock gain amplifies a whole window by a factor of 4, which is worth two
// scalefactor steps at the coarse scale. Each band of that window gives up two steps in return, so
// 16 becomes 14, back within the limit of 15.
TEST(RaiseSubblockGain, MovesStepsIntoTheWindowGain) {
    QuantEncoder e;
    EncoderState& st = e.state();
    GranuleInfo gi;
    gi.block_type = Short;
    gi.scalefac_scale = 1;
    gi.long_band_limit = 0;
    gi.short_band_first = 0;
    ScaleFactors sf;
    sf.short_bands[0][1] = 16;  // window 1 is above the limit of bands 0..5
    sf.short_bands[7][1] = 1;
    sf.short_bands[3][0] = 9;   // window 0 stays within its limits
    GranuleLines pow34;
    pow34.fill(1.0);
    EXPECT_TRUE(raise_subblock_gain(st.config, gi, sf, pow34));
    EXPECT_EQ(gi.subblock_gain, (std::array<int, 3>{0, 1, 0}));
    EXPECT_EQ(sf.short_bands[0][1], 14);
    EXPECT_EQ(sf.short_bands[3][0], 9);
    // Band 7 had one step to give up where two were due. Its scalefactor stops at 0, and the step
    // it gained on balance is made good by scaling its powers, as checked below.
    EXPECT_EQ(sf.short_bands[7][1], 0);
    EXPECT_DOUBLE_EQ(pow34[short_window_start(st.config, 7, 1)], quant_step[206]);  // 2^0.75
    EXPECT_DOUBLE_EQ(pow34[short_window_start(st.config, 7, 0)], 1.0);

    // The stream stores subblock gain in three bits, so 7 is the highest value. A window that
    // still exceeds its limits then cannot be helped, and the call reports false.
    gi.subblock_gain[1] = 7;
    sf.short_bands[0][1] = 16;
    EXPECT_FALSE(raise_subblock_gain(st.config, gi, sf, pow34));
}

// The candidate comes before the best so far. Here c has the lower peak, -0.1 against 3, but both
// its sums are higher, so rules that look at peaks and rules that look at sums must disagree.
TEST(BetterQuantization, Rules) {
    PresetTune tune;
    NoiseResult b, c;
    b.peak_db = 3;
    b.total_db_sum = -100;
    b.distorted_db_sum = 0;
    c.peak_db = -0.1;
    c.total_db_sum = 50;
    c.distorted_db_sum = 40;
    EXPECT_TRUE(better_quantization(tune, 4, c, b, Normal));  // whatever the sums
    EXPECT_FALSE(better_quantization(tune, 2, c, b, Normal));
    EXPECT_TRUE(better_quantization(tune, 1, c, b, Normal));

    // Copied before the counts are set, so the two results differ in nothing but the number of
    // distorted bands.
    NoiseResult fewer = b;
    fewer.distorted_bands = 1;
    b.distorted_bands = 2;
    EXPECT_TRUE(better_quantization(tune, 0, fewer, b, Normal));
    EXPECT_FALSE(better_quantization(tune, 0, b, fewer, Normal));

    // Rule 3 with the preset's allowances on a short block only.
    tune.active = 1;
    tune.short_total_allowance_db = 600;
    tune.short_peak_allowance_db = 60;
    // An improvement of 1 in both total and peak is enough on a normal block. With the allowances
    // in force on a short block, the same improvement no longer wins.
    NoiseResult slightly = b;
    slightly.total_db_sum -= 1;
    slightly.peak_db -= 1;
    EXPECT_TRUE(better_quantization(tune, 3, slightly, b, Normal));
    EXPECT_FALSE(better_quantization(tune, 3, slightly, b, Short));
}

// Both results cover 21 bands. The masked sums are 20 + 1.9 = 21.9 for the first and 4.4 + 1.7 =
// 6.1 for the second, so counting bands prefers the first and summing ratios prefers the second.
TEST(BetterQuantization, MaskedNoiseWeighsHowFarBandsAreOver) {
    PresetTune tune;
    // Two bands far over their masks against four just over them.
    NoiseResult few, many;
    few.distorted_bands = 2;
    few.masked_sum = 2 * 10.0 + 19 * 0.1;
    many.distorted_bands = 4;
    many.masked_sum = 4 * 1.1 + 17 * 0.1;
    EXPECT_TRUE(better_quantization(tune, FewestDistortedBands, few, many, Normal));
    EXPECT_FALSE(better_quantization(tune, LeastMaskedNoise, few, many, Normal));
    EXPECT_TRUE(better_quantization(tune, LeastMaskedNoise, many, few, Normal));
}

// A long granule of a held harmonic tone or of a broadband, click-like burst,
// with the noise each band may carry a fixed distance below its energy.
struct ShapingCase {
    const char* name;
    bool tonal;
    // Distance in decibels from a band's energy down to its allowed noise: 20 allows a hundredth
    // of the energy, 3 about half.
    double mask_below_db;
    int target_bits;
};

// googletest finds this overload through the namespace of ShapingCase and prints the name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const ShapingCase& c, std::ostream* os) { *os << c.name; }

void shaping_granule(const Configuration& cfg, const ShapingCase& c, GranuleLines& xr, AllowedNoise& allowed) {
    // The fixed seed gives the same granule on every call. Comparing the noise kept at different
    // quality levels relies on that.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    xr.fill(0);
    for (int i = 0; i < 480; ++i) {
        if (c.tonal)
            xr[i] = (i % 9 == 4 ? 4000.0 / (1 + i / 9) : 0) + 2 * u(rng);
        else
            xr[i] = 3000 * u(rng) * std::exp(-i / 250.0);
    }
    for (int b = 0; b < LONG_BANDS; ++b) {
        double e = 0;
        for (int i = cfg.long_band_start[b]; i < cfg.long_band_start[b + 1]; ++i) e += xr[i] * xr[i];
        // The floor of 1 keeps the allowance above zero in a band without energy, so that a ratio
        // of noise to allowance stays finite.
        allowed.long_bands[b] = std::max(e, 1.0) * std::pow(10.0, -c.mask_below_db / 10);
    }
}

// The noise over the masks (the sum of the bands' ratios) of what the loop
// keeps at a quality level, or of its first quantization only.
double kept_masked_noise(const ShapingCase& c, int quality, bool first_only) {
    // A new encoder for each call keeps gain search state from one run out of the next, so runs
    // differ only by quality and shaping.
    QuantEncoder e(44100, 128, 2, quality);
    EncoderState& st = e.state();
    GranuleLines xr, pow34;
    AllowedNoise allowed;
    shaping_granule(st.config, c, xr, allowed);
    ScaleFactors sf;
    GranuleInfo gi;
    EXPECT_NE(granule_quant_init(st.config, st.coding, gi, sf, xr, pow34), 0);
    if (first_only) st.config.shaping_mode = 0;  // the loop stops at its first quantization
    QuantizedLines ix;
    noise_shaping_loop(st.config, st.coding, gi, allowed, xr, sf, pow34, ix, 0, c.target_bits);
    Distortion d;
    NoiseResult n;
    // The noise is measured again from the lines, gains and scalefactors the loop left behind. The
    // first and the final quantization are thus judged by the same yardstick, whichever comparison
    // rule the loop used inside.
    measure_noise(st.config, st.coding, xr, ix, gi, allowed, sf, d, n);
    return n.masked_sum;
}

class NoiseShapingSearch : public testing::TestWithParam<ShapingCase> {};

// The search of the higher quality levels keeps a later quantization only
// where it leaves less noise over the masks than the first one; level 2,
// which searches on where level 5 stops, never keeps more than level 5.
TEST_P(NoiseShapingSearch, KeepsNoMoreMaskedNoiseThanItStartedWith) {
    const ShapingCase& c = GetParam();
    for (int quality : {0, 1, 2, 3, 5}) {
        const double first = kept_masked_noise(c, quality, true);
        // When the search finds nothing better, both values should be equal; the tiny relative
        // margin absorbs floating-point rounding.
        EXPECT_LE(kept_masked_noise(c, quality, false), first * (1 + 1e-12)) << "-q " << quality;
    }
    EXPECT_LE(kept_masked_noise(c, 2, false), kept_masked_noise(c, 5, false) * (1 + 1e-12));
}

// The tight cases pair a low noise allowance with few bits, the ample ones a higher allowance with
// more. The names become test name suffixes, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, NoiseShapingSearch,
                         testing::Values(ShapingCase{"tonal_tight", true, 20, 700},
                                         ShapingCase{"tonal_ample", true, 12, 1800},
                                         ShapingCase{"burst_tight", false, 8, 700},
                                         ShapingCase{"burst_ample", false, 3, 1800}),
                         [](const testing::TestParamInfo<ShapingCase>& info) { return std::string(info.param.name); });

// The second argument is the side channel's share of the energy: at 0.5 nothing moves, at 0 the
// shift is largest. The later cases each meet one limit: the mid channel's mean, the side's
// minimum, and the total for both.
TEST(ShiftSideBits, MovesBitsToTheMidChannel) {
    std::array<int, 2> t = {1000, 1000};
    shift_side_bits(t, 0.5, 1500, 4095);
    EXPECT_EQ(t, (std::array<int, 2>{1000, 1000}));

    t = {1000, 1000};
    shift_side_bits(t, 0.0, 1500, 4095);
    EXPECT_EQ(t, (std::array<int, 2>{1330, 670}));

    t = {1000, 1000};  // the mid channel already has its mean: the side gives up bits only
    shift_side_bits(t, 0.0, 1000, 4095);
    EXPECT_EQ(t, (std::array<int, 2>{1000, 670}));

    // Only 175 bits can move before the side reaches its minimum: 300 - 175 = 125 and 1000 + 175 =
    // 1175.
    t = {1000, 300};  // the side keeps 125 bits
    shift_side_bits(t, 0.0, 1500, 4095);
    EXPECT_EQ(t, (std::array<int, 2>{1175, 125}));

    t = {1000, 1000};
    shift_side_bits(t, 0.0, 1500, 1500);
    // The shifted pair still adds up to 2000 bits against a maximum of 1500, so both are scaled by
    // 3/4 and truncated, to 997 and 502.
    EXPECT_EQ(t, (std::array<int, 2>{1500 * 1330 / 2000, 1500 * 670 / 2000}));
}

TEST(GranuleBitTargets, PerceptualEntropyAndReservoir) {
    QuantEncoder e(44100, 128);
    EncoderState& st = e.state();
    SideInfo& side = st.coding.side_info;
    // An unpadded frame at 128 kbps and 44.1 kHz has 417 bytes, or 3336 bits. Less 288 bits of
    // header and side info, split over two granules, that leaves 1524.
    const int mean = 1524;
    reservoir_open_frame(e.flags->state->config, e.flags->state->coding, side, mean, 3336);
    std::array<int, 2> t{};

    st.coding.reservoir_bits = 0;
    // With an empty reservoir a tenth of the mean is held back to fill it: 1524 - 152 = 1372, or
    // 686 per channel. The return value is the most the granule may use, which here is no more
    // than the targets' sum.
    EXPECT_EQ(granule_bit_targets(e.flags->state->config, e.flags->state->coding, {750, 750}, side, t, mean, 0), 1372);
    EXPECT_EQ(t, (std::array<int, 2>{686, 686}));

    // An entropy of 750 asks for nothing extra, so only channel 0 rises, to 686 + 400. The upper
    // limit grows by the whole reservoir.
    st.coding.reservoir_bits = 2000;  // pe 1310 asks for 400 more bits per channel
    EXPECT_EQ(granule_bit_targets(e.flags->state->config, e.flags->state->coding, {1310, 750}, side, t, mean, 0),
              1372 + 2000);
    EXPECT_EQ(t, (std::array<int, 2>{1086, 686}));

    side.granules[0][1].block_type = Short;  // at least a quarter of the mean
    granule_bit_targets(e.flags->state->config, e.flags->state->coding, {750, 750}, side, t, mean, 0);
    EXPECT_EQ(t, (std::array<int, 2>{686, 686 + 381}));

    st.coding.reservoir_bits = 300;  // the extra is shared in proportion
    side.granules[0][1].block_type = Normal;
    granule_bit_targets(e.flags->state->config, e.flags->state->coding, {1310, 1310}, side, t, mean, 0);
    // The channels ask for 400 + 400 bits but only 300 are there, so each gets 400 * 300 / 800 =
    // 150.
    EXPECT_EQ(t, (std::array<int, 2>{686 + 150, 686 + 150}));
}

// ---- whole frames ----

struct FrameCase {
    int rate_hz;
    int kbps;
    int channels;
    int quality;
    int shaping_mode;  // -1: as the quality level sets it
};

class CbrFrames : public ::testing::TestWithParam<FrameCase> {};

// Each frame goes through the loop, and its result is checked against independent counts: the bits
// per channel are recounted from the coded values, and the reservoir is compared with a byte
// pointer kept here the way a writer would keep it.
TEST_P(CbrFrames, StayWithinTheBudgetAndTheReservoir) {
    const FrameCase c = GetParam();
    QuantEncoder e(c.rate_hz, c.kbps, c.channels, c.quality);
    EncoderFlags& flags = *e.flags;
    EncoderState& st = e.state();
    if (c.shaping_mode >= 0) st.config.shaping_mode = c.shaping_mode;
    st.coding.analysed.temporal_decay = 0.3;
    std::mt19937 rng(c.rate_hz + c.kbps + c.quality);
    // The back pointer has 9 bits in an MPEG-1 stream and 8 bits in the lower-rate formats, hence
    // 511 and 255 bytes.
    const int pointer_limit = st.config.mpeg1_stream ? 511 : 255;
    int main_data_begin = 0;  // as the bitstream writer keeps it

    test::FrameInput in;
    FrameQuantized ix;
    FrameScalefactors sf;
    for (int frame = 0; frame < 30; ++frame) {
        // Random padding changes the frame size by chance, so the reservoir account must follow
        // frames of unequal length.
        st.coding.frame_padded = std::uniform_int_distribution<int>(0, 1)(rng);
        st.coding.mid_side_frame = st.config.coded_channels == 2 && frame % 3 != 0 ? 2 : 0;
        for (int gr = 0; gr < st.config.granules_per_frame; ++gr) {
            int type = frame % 4 == 1 ? Short : frame % 4 == 0 ? Start : frame % 4 == 2 ? Stop : Normal;
            for (int ch = 0; ch < 2; ++ch) {
                GranuleInfo& gi = st.coding.side_info.granules[gr][ch];
                // Every fifth frame is forced to Normal, which can break the start, short, stop
                // order: frame 4 is Normal and frame 5 Short. That does no harm here, since this
                // test quantizes without decoding.
                gi.block_type = (frame % 5 == 4) ? Normal : type;
                gi.window_switching_flag = gi.block_type != Normal;
            }
        }
        test::make_frame(rng, st, in);
        const FrameBits fb = frame_bits(st.config, st.coding);
        const int reservoir_before = st.coding.reservoir_bits;
        ASSERT_EQ(8 * main_data_begin, reservoir_before);
        // The budget is asked for with a separate record, so the frame's own side info keeps the
        // block types set above.
        SideInfo probe;
        const int most =
            reservoir_open_frame(flags.state->config, flags.state->coding, probe, fb.mean_bits, fb.frame_bits);

        // The loop may rewrite the spectrum in a mid/side frame, so a copy is needed to show that
        // other frames leave it as it was.
        FrameSpectrum original = in.xr;
        cbr_frame_loop(flags.state->config, flags.state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix, sf);

        int used = 0;
        for (int gr = 0; gr < st.config.granules_per_frame; ++gr)
            for (int ch = 0; ch < st.config.coded_channels; ++ch) {
                SCOPED_TRACE(::testing::Message() << "frame " << frame << " granule " << gr << " channel " << ch);
                const GranuleInfo& gi = st.coding.side_info.granules[gr][ch];
                test::expect_fields_fit(st, gi, sf[gr][ch]);
                // The length field tells a decoder where the next channel's data starts, so it
                // must equal the recounted scalefactor and Huffman bits exactly.
                ASSERT_EQ(gi.part2_3_length, test::stream_scalefactor_bits(st, st.coding.side_info, gr, ch) +
                                                 test::stream_huffman_bits(st, gi, ix[gr][ch]));
                for (int i = 0; i < GRANULE_LINES; ++i)
                    if (ix[gr][ch][i] != 0) {
                        // Signs are compared with the spectrum as the loop left it, because in a
                        // mid/side frame the coded lines need not follow the original channels.
                        // Zero lines carry no sign and are skipped.
                        ASSERT_EQ(ix[gr][ch][i] < 0, in.xr[gr][ch][i] < 0);
                    }
                used += gi.part2_3_length;
            }
        if (st.coding.mid_side_frame == 0) {
            ASSERT_EQ(in.xr, original);
        }
        ASSERT_LE(used, most) << "frame " << frame;

        const SideInfo& side = st.coding.side_info;
        ASSERT_GE(side.drain_post_bits, 0);
        // The back pointer counts whole bytes, so a reservoir that is not a multiple of 8 bits
        // could not be expressed in the stream.
        ASSERT_EQ(st.coding.reservoir_bits % 8, 0);
        ASSERT_GE(st.coding.reservoir_bits, 0);
        ASSERT_LE(st.coding.reservoir_bits, st.coding.reservoir_capacity);
        // The writer's account: the frame's main data starts main_data_begin
        // bytes back, and the next frame's pointer follows from what this one used.
        const int total = 8 * st.config.side_info_bytes + used + side.drain_post_bits;
        // The difference is negative when a frame draws on the reservoir: 3336 bits of frame
        // against a total of 3736 moves the pointer back down by 50 bytes.
        main_data_begin += (fb.frame_bits - total) / 8;
        ASSERT_GE(main_data_begin, 0);
        ASSERT_LE(main_data_begin, pointer_limit);
        ASSERT_EQ(8 * main_data_begin, st.coding.reservoir_bits);
    }
}

// The rates span MPEG-1, MPEG-2 and the 8 to 12 kHz extension, in mono and stereo, with bitrates
// from 8 to 320 kbps. Some cases force shaping mode 2 in place of the quality level's own choice.
INSTANTIATE_TEST_SUITE_P(
    RatesAndQualities, CbrFrames,
    ::testing::Values(FrameCase{44100, 128, 2, 5, -1}, FrameCase{44100, 320, 2, 2, -1},
                      FrameCase{48000, 32, 2, 0, -1}, FrameCase{44100, 64, 2, 1, 2},
                      FrameCase{32000, 96, 1, 3, 2}, FrameCase{22050, 64, 2, 3, 2},
                      FrameCase{24000, 8, 1, 7, -1}, FrameCase{16000, 24, 2, 2, -1},
                      FrameCase{8000, 8, 1, 0, 2}, FrameCase{11025, 32, 2, 5, -1}));

// ---- whole streams: what the loop counts is what the writer emits ----

struct StreamCase {
    int rate_hz;
    int kbps;
    int channels;
    int quality;
    int crc;
};

class CbrStreams : public ::testing::TestWithParam<StreamCase> {};

// Frames are quantized, written and collected into one stream, which two independent decoders then
// read. If the loop's bit counts differed from what the writer emits, decoders would look for the
// next data at the wrong bit.
TEST_P(CbrStreams, DecodeWithoutErrors) {
    const StreamCase c = GetParam();
    // Spelled as a function pointer because the conditional below needs a common type: a bare
    // lambda and nullptr have none.
    void (*with_crc)(EncoderFlags&) = [](EncoderFlags& f) { f.crc_protected = 1; };
    QuantEncoder e(c.rate_hz, c.kbps, c.channels, c.quality, c.crc ? with_crc : nullptr);
    EncoderFlags& flags = *e.flags;
    EncoderState& st = e.state();
    st.config.error_sink = test::capture_message;
    st.coding.analysed.temporal_decay = 0.3;
    bitbuffer_init(st.output);
    // The message store is shared by all the cases, so text left by an earlier one would fail the
    // final check.
    test::captured_messages.clear();

    std::mt19937 rng(c.rate_hz + c.kbps);
    std::vector<uint8_t> mp3;
    std::vector<uint8_t> buffer(BIT_BUFFER_BYTES);
    // The fatal assertion needs a function that returns nothing, and when it fails it leaves just
    // this lambda, not the test.
    auto copy = [&] {
        int n = copy_out(st.output, buffer.data(), static_cast<int>(buffer.size()), true);
        ASSERT_GE(n, 0);
        mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + n);
    };
    const int frames = 40;
    test::FrameInput in;
    FrameQuantized ix;
    FrameScalefactors sf;
    for (int frame = 0; frame < frames; ++frame) {
        st.coding.frame_padded = frame % 3 == 1;
        st.coding.mid_side_frame = st.config.coded_channels == 2 && frame % 2 ? 2 : 0;
        for (int gr = 0; gr < st.config.granules_per_frame; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                GranuleInfo& gi = st.coding.side_info.granules[gr][ch];
                // Start, Short and Stop follow each other in frames 1 to 3 of every six, the order
                // the format requires of the windows, since this stream is really decoded.
                gi.block_type = frame % 6 == 1 ? Start : frame % 6 == 2 ? Short : frame % 6 == 3 ? Stop : Normal;
                gi.window_switching_flag = gi.block_type != Normal;
            }
        test::make_frame(rng, st, in);
        cbr_frame_loop(flags.state->config, flags.state->coding, in.pe, in.ms_energy_ratio, in.xr, in.ratio, ix, sf);
        // Writing follows the loop, which fills in the lengths, lines and scalefactors. The frame
        // size is worked out from the same padding flag the loop saw.
        write_frame(flags, st.config, st.coding, st.output, frame_bits(st.config, st.coding).frame_bits, ix, sf);
        copy();
    }
    // The last frame's data may still wait in the writer, so the stream has to be finished and
    // then copied out once more.
    finish_bitstream(st.config, st.coding, st.output);
    copy();
    EXPECT_EQ(test::captured_messages, "");

    std::vector<test::FrameHeader> headers = test::list_frames(mp3);
    ASSERT_EQ(static_cast<int>(headers.size()), frames);
    // No data precedes the first frame, so its pointer has nothing to reach back to.
    EXPECT_EQ(headers[0].main_data_begin, 0);
    for (const test::FrameHeader& h : headers) EXPECT_LE(h.main_data_begin, st.config.mpeg1_stream ? 511 : 255);
    test::Decoded a = test::decode_mpg123(mp3);
    EXPECT_EQ(a.errors, 0);
    EXPECT_EQ(a.frames, frames);
    test::Decoded b = test::decode_mad(mp3);
    EXPECT_EQ(b.errors, 0);
    EXPECT_EQ(b.frames, frames);
}

// Cases with checksums alternate with cases without them, so the protected header is tried in
// stereo and mono and at both high and low sampling rates.
INSTANTIATE_TEST_SUITE_P(
    RatesAndQualities, CbrStreams,
    ::testing::Values(StreamCase{44100, 128, 2, 5, 0}, StreamCase{44100, 64, 2, 0, 1},
                      StreamCase{48000, 320, 2, 2, 0}, StreamCase{32000, 48, 1, 3, 1},
                      StreamCase{22050, 32, 2, 1, 0}, StreamCase{16000, 24, 1, 5, 1},
                      StreamCase{11025, 16, 2, 2, 0}, StreamCase{8000, 8, 1, 7, 0}));

}  // namespace
}  // namespace korb
