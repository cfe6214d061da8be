// The tuned psychoacoustic model on inputs whose outcome can be checked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/psy_model.h"
#include "korb.h"
#include "psy_harness.h"
#include "state.h"

namespace korb {
namespace {

using namespace korb::test;

// The constant terms of the entropy regression (long and short), as the
// model stores them.
constexpr float PE_LONG_SILENCE = static_cast<float>(0.25 * 1124.23);
constexpr float PE_SHORT_SILENCE = static_cast<float>(0.25 * 1236.28);

struct Settings {
    int channels = 2;
    int channel_mode = JointStereo;
    int vbr_mode = Cbr;
    int short_block_mode = ShortBlocksNotSet;
};

struct Encoder {
    EncoderFlags* flags = encoder_new();
    explicit Encoder(const Settings& s) {
        set_input_rate_hz(*flags, 44100);
        set_output_rate_hz(*flags, 44100);
        set_input_channels(*flags, s.channels);
        set_channel_mode(*flags, s.channel_mode);
        set_tuned_model(*flags, 1);
        if (s.vbr_mode == Abr) {
            set_vbr_mode(*flags, Abr);
            set_abr_kbps(*flags, 128);
        }
        if (s.short_block_mode == ShortBlocksForced) set_all_short_blocks(*flags, 1);
        EXPECT_EQ(derive_configuration(*flags), 0);
        EXPECT_EQ(state().config.use_tuned_model, 1);
    }
    ~Encoder() { encoder_close(flags); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    EncoderState& state() { return *flags->state; }
    PsyState& psy() { return flags->state->analysis.psy; }
};

Returned call(Encoder& e, const Signal& left, const Signal& right, int g) {
    return call_model(psy_analyze_tuned, *e.flags, left, right, g);
}

std::vector<Returned> run(Encoder& e, const Signal& left, const Signal& right, int granules) {
    return run_model(psy_analyze_tuned, *e.flags, left, right, granules);
}

// The filtered signal of granule g starts 215 samples (205 plus the filter's
// centre) after the granule's pointer and has three 64-sample sub-blocks per
// short block. This puts a click in the second third of short block 1.
constexpr int CLICK_OFFSET = 215 + 192 + 64 + 32;

void add_click(Signal& x, int granule, float amplitude) {
    for (int n = 0; n < 8; n++) x[576 * granule + CLICK_OFFSET + n] += n % 2 ? -amplitude : amplitude;
}

// How many partitions' worth a short band adds up: half of its first and of
// its last partition and all between, or one when the two coincide.
double short_partition_count(const PsyState& p, int sb) {
    int p0 = p.band_first_part_short[sb], p1 = p.band_last_part_short[sb];
    return p0 == p1 ? 1.0 : p1 - p0;
}

// The entropy regression of the tuned model over one masking record.
double regression_pe_long(const PsyRatio& r, double mask_scale) {
    static const double weights[LONG_BANDS] = {10.0583, 10.7484, 7.29006, 16.2714, 6.2345,  4.09743,
                                               3.05468, 3.33196, 2.54688, 3.68168, 5.83109, 2.93817,
                                               -8.03277, -10.8458, 8.48777, 9.13182, 2.05212, 8.6674,
                                               50.3937, 73.267,  97.5664, 0};
    double pe = 0.25 * 1124.23;
    for (int sb = 0; sb < LONG_BANDS; sb++) {
        double ratio = r.energy.long_bands[sb] / (r.threshold.long_bands[sb] * mask_scale);
        if (ratio > 1) pe += weights[sb] * std::log(ratio);
    }
    return pe;
}

TEST(PsyTuned, DigitalSilence) {
    Encoder e(Settings{});
    const int granules = 8;
    Signal x(length(granules), 0.0f);
    auto out = run(e, x, x, granules);
    const PsyState& p = e.psy();
    // The start values first: Short and entropies of 0.
    EXPECT_EQ(out[0].type(0), Short);
    for (int c = 0; c < 4; c++) EXPECT_EQ(out[0].pe(c), 0);
    EXPECT_EQ(out[1].type(0), Stop);
    for (int g = 1; g < granules; g++) {
        if (g > 1) {
            EXPECT_EQ(out[g].type(0), Normal) << g;
            EXPECT_EQ(out[g].type(1), Normal) << g;
        }
        for (int c = 0; c < 4; c++) {
            // Nothing above any threshold: the regression's constant only.
            EXPECT_EQ(out[g].pe(c), PE_LONG_SILENCE) << g;
            const PsyRatio& r = out[g].ratio(c);
            for (int sb = 0; sb < LONG_BANDS; sb++) {
                EXPECT_EQ(r.energy.long_bands[sb], 0);
                EXPECT_EQ(r.threshold.long_bands[sb], 0);
            }
            // 0.8 times the 1e-6 floor of every short partition.
            for (int sb = 0; sb < SHORT_BANDS; sb++)
                for (int w = 0; w < 3; w++) {
                    EXPECT_EQ(r.energy.short_bands[sb][w], 0);
                    EXPECT_DOUBLE_EQ(r.threshold.short_bands[sb][w], 0.8e-6 * short_partition_count(p, sb));
                }
        }
    }
    for (int c = 0; c < 4; c++) {
        for (float energy : p.prev_subblock_energy[c]) EXPECT_EQ(energy, 100.0f);
        for (int a : p.prev_attack_position[c]) EXPECT_EQ(a, 0);
    }
}

TEST(PsyTuned, ForcedShortBlocksReturnTheShortRegressionConstant) {
    Settings s;
    s.short_block_mode = ShortBlocksForced;
    Encoder e(s);
    Signal x(length(4), 0.0f);
    auto out = run(e, x, x, 4);
    for (int g = 1; g < 4; g++)
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(out[g].type(c < 2 ? c : 0), Short);
            EXPECT_EQ(out[g].pe(c), PE_SHORT_SILENCE) << g << " " << c;
        }
}

TEST(PsyTuned, StationaryToneIsCodedLongWithAThresholdBelowItsEnergy) {
    Settings s;
    s.channels = 1;
    s.channel_mode = Mono;
    Encoder e(s);
    Signal x = tone(10, 10000);
    auto out = run(e, x, {}, 10);
    EXPECT_EQ(out[1].type(0), Stop);
    for (int g = 2; g < 10; g++) {
        EXPECT_EQ(out[g].type(0), Normal) << g;
        const PsyRatio& m = out[g].ratio(0);
        int loudest = 0;
        for (int sb = 0; sb < LONG_BANDS; sb++)
            if (m.energy.long_bands[sb] > m.energy.long_bands[loudest]) loudest = sb;
        // 918.75 Hz lies in long band 5 or 6 at 44100 Hz.
        EXPECT_TRUE(loudest == 5 || loudest == 6) << loudest;
        EXPECT_GT(m.threshold.long_bands[loudest], 0);
        EXPECT_LT(m.threshold.long_bands[loudest], 0.1 * m.energy.long_bands[loudest]);
        EXPECT_GT(out[g].pe(0), PE_LONG_SILENCE);
    }
    // The tone's residue after the high-pass filter is steady: no attack.
    for (int a : e.psy().prev_attack_position[0]) EXPECT_EQ(a, 0);
    EXPECT_GT(e.psy().prev_subblock_energy[0][4], 100.0f);
}

TEST(PsyTuned, EntropyIsTheBandRegressionOfTheReturnedRecord) {
    Settings s;
    s.channels = 1;
    s.channel_mode = Mono;
    // A larger masking scale leaves less above the thresholds; at 1e30
    // nothing is, and only the constant remains.
    double previous = 1e9;
    for (double mask_scale : {1.0, 4.0, 1e30}) {
        Encoder e(s);
        e.state().analysis.psy.mask_scale = mask_scale;
        Signal x = tone(6, 10000);
        auto out = run(e, x, {}, 6);
        for (int g = 3; g < 6; g++) {
            // The entropy and the record returned by one call come from the same granule.
            double expected = regression_pe_long(out[g].ratio(0), mask_scale);
            EXPECT_FLOAT_EQ(out[g].pe(0), expected) << mask_scale;
            EXPECT_LT(out[g].pe(0), previous) << mask_scale;
        }
        previous = out[5].pe(0);
    }
    EXPECT_EQ(previous, PE_LONG_SILENCE);
}

TEST(PsyTuned, ResultsComeOneGranuleLate) {
    Settings s;
    s.channels = 1;
    s.channel_mode = Mono;
    Encoder a(s), b(s);
    const int granules = 6, changed = 3;
    Signal x = noise(granules, 8000, 9), y = x;
    // Only samples that granule 3 and later analyse differ.
    for (size_t n = 576 * (changed - 1) + 1024; n < y.size(); n++) y[n] = -0.5f * y[n];
    auto ra = run(a, x, {}, granules), rb = run(b, y, {}, granules);
    for (int g = 0; g <= changed; g++) {
        EXPECT_EQ(ra[g].pe(0), rb[g].pe(0)) << g;
        EXPECT_EQ(ra[g].ratio(0).threshold.long_bands, rb[g].ratio(0).threshold.long_bands) << g;
        EXPECT_EQ(ra[g].ratio(0).threshold.short_bands, rb[g].ratio(0).threshold.short_bands) << g;
        EXPECT_EQ(ra[g].result.total_energy[0], rb[g].result.total_energy[0]) << g;
    }
    EXPECT_NE(ra[changed + 1].pe(0), rb[changed + 1].pe(0));
    EXPECT_NE(ra[changed + 1].ratio(0).energy.long_bands, rb[changed + 1].ratio(0).energy.long_bands);
}

TEST(PsyTuned, ClickSwitchesToShortBlocksThroughStartAndStop) {
    Encoder e(Settings{});
    const int granules = 12, click = 6;
    Signal left(length(granules), 0.0f), right(length(granules), 0.0f);
    add_click(left, click, 30000);
    std::vector<int> types;  // types[g] is the type of granule g
    for (int g = 0; g < granules; g++) {
        Returned r = call(e, left, right, g);
        EXPECT_EQ(r.type(0), r.type(1)) << g;
        if (g > 0) types.push_back(r.type(0));
        // The jump lies in the second third of short block 1.
        const std::array<int, 3> expected = g == click ? std::array<int, 3>{0, 2, 0} : std::array<int, 3>{0, 0, 0};
        EXPECT_EQ(e.psy().prev_attack_position[0], expected) << g;
    }
    EXPECT_EQ(types[click - 2], Normal);
    EXPECT_EQ(types[click - 1], Start);
    EXPECT_EQ(types[click], Short);
    EXPECT_EQ(types[click + 1], Stop);
    EXPECT_EQ(types.back(), Normal);
    for (size_t g = 1; g < types.size(); g++) EXPECT_TRUE(valid_transition(types[g - 1], types[g])) << g;
}

TEST(PsyTuned, AttackBlockThresholdIsPulledTowardsTheQuietBlockBefore) {
    // In CBR with an empty reservoir the pre-echo weight is 0 and the
    // thresholds stay as computed; in ABR it is 1.
    Settings cbr_settings, abr_settings;
    abr_settings.vbr_mode = Abr;
    Encoder cbr(cbr_settings), abr(abr_settings);
    const int granules = 8, click = 6;
    Signal left(length(granules), 0.0f), right(length(granules), 0.0f);
    add_click(left, click, 30000);
    auto plain = run(cbr, left, right, granules), pulled = run(abr, left, right, granules);
    const auto& t = plain[click + 1].ratio(0).threshold.short_bands;
    const auto& u = pulled[click + 1].ratio(0).threshold.short_bands;
    for (int sb = 0; sb < SHORT_BANDS; sb++) {
        EXPECT_EQ(u[sb][0], t[sb][0]) << sb;
        // Attack position 2: the 0.6 interpolation towards block 0.
        EXPECT_LT(t[sb][0], t[sb][1]) << sb;
        EXPECT_DOUBLE_EQ(u[sb][1], std::pow(t[sb][0], 0.6) * std::pow(t[sb][1], 0.4)) << sb;
        EXPECT_EQ(u[sb][2], t[sb][2]) << sb;
    }
}

TEST(PsyTuned, AttackInTheSideChannelAloneMakesBothChannelsShort) {
    for (int mode : {JointStereo, Stereo}) {
        Settings s;
        s.channel_mode = mode;
        Encoder e(s);
        // Left and right thresholds out of reach: only the side channel can see the attack.
        PresetTune& tune = e.state().config.preset_tune;
        tune.active = 1;
        tune.attack_threshold = 2000000000;
        tune.side_attack_threshold = 150;
        const int granules = 8, click = 5;
        Signal left(length(granules), 0.0f), right(length(granules), 0.0f);
        add_click(left, click, 3000);
        for (size_t n = 0; n < right.size(); n++) right[n] = -left[n];
        auto out = run(e, left, right, granules);
        for (int c = 0; c < 2; c++) {
            if (mode == JointStereo)
                EXPECT_EQ(out[click + 1].type(c), Short) << c;
            else
                EXPECT_EQ(out[click + 1].type(c), Normal) << c;
        }
    }
}

TEST(PsyTuned, CompareModeIsWrittenOnEveryCallWithAPresetTuning) {
    struct Case {
        int active;
        double ath_adjust;
        int alt_compare;
        int normal_mode;  // the mode expected for a returned Normal granule
    };
    // noise_comparison 1, short compare 3, alternative 5 once the ATH adjustment reaches the switch.
    for (Case c : {Case{1, 0.5, 5, 1}, Case{1, 1.0, 5, 5}, Case{1, 1.0, -1, 1}, Case{0, 1.0, 5, 99}}) {
        Encoder e(Settings{});
        e.state().config.noise_comparison = 1;
        PresetTune& tune = e.state().config.preset_tune;
        tune.active = c.active;
        tune.attack_threshold = 150;
        tune.side_attack_threshold = 300;
        tune.short_block_comparison = 3;
        tune.comparison_past_switch = c.alt_compare;
        tune.ath_adjust_switch = 1.0;
        e.state().analysis.ath->adjust = c.ath_adjust;
        Signal x(length(4), 0.0f);
        for (int g = 0; g < 4; g++) {
            int& comparison = e.state().analysis.comparison;
            comparison = 99;
            Returned r = call(e, x, x, g);
            int expected = !c.active ? 99 : r.type(0) == Normal ? c.normal_mode : 3;
            EXPECT_EQ(comparison, expected) << g << " type " << r.type(0);
        }
    }
}

}  // namespace
}  // namespace korb
