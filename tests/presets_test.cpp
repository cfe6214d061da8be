// Presets: the settings and preset tuning values each preset number leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korb.h"
#include "state.h"

namespace korb {
namespace {

// Ties one record from encoder_new to a scope, so encoder_close runs however the test leaves it,
// including after failed expectations. Don't copy an Encoder: both destructors would close the
// same pointer.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
};

using Expectation = std::function<void(EncoderFlags&, PresetTune&)>;

// One table row: the preset number to apply, optional setter calls to follow it, and the changes
// that should result. The name becomes part of the gtest test name, so it must be unique in the
// table and hold only letters, digits or underscores.
struct PresetCase {
    const char* name;
    int number;
    std::function<void(EncoderFlags&)> afterwards;  // setters called after the preset
    // Runs on a second, untouched record, so a field it doesn't write is expected to keep its
    // fresh value.
    Expectation expect;  // changes from a fresh record
};

// Average-bitrate presets: the row's values on top of ABR at the preset's own kbps.
Expectation abr(int kbps, int z, int x, int lowpass, TunedModelSettings tuned, float ms_fix, float gain) {
    // Captures by value because the returned lambda runs long after abr has returned; captured
    // references would dangle. For tuned(0, -12) the bass step is -12 quarter dB, which is -3 dB.
    return [=](EncoderFlags& f, PresetTune&) {
        f.vbr_mode = Abr;
        // Both rates take the requested number, not the row's: number 185 expects 185 kbps here,
        // with the lowpass, gain and tuned model of row 192.
        f.abr_kbps = kbps;
        f.bitrate_kbps = kbps;
        f.tuned_model = tuned;
        f.strong_noise_shaping = z;
        f.noise_comparison = x;
        f.quality_level = 2;
        f.lowpass_hz = lowpass;
        f.channel_mode = JointStereo;
        f.ms_mask_fix = ms_fix;
        f.input_gain = gain;
        f.ath_formula = 2;
    };
}

// The tuned model, with safe joint stereo or not, and a bass step in quarter dB.
constexpr TunedModelSettings tuned(int safe_joint, int bass_step) { return {1, safe_joint, bass_step, 0, 0, 0}; }

// Holds what the search and direct variants of tuning 3 share. The short block comparison and the
// ATH drop differ between them, so each caller sets its own.
void tuning_3_common(EncoderFlags& f, PresetTune& t) {
    f.preset_tuning = 3;
    f.strong_noise_shaping = 2;
    f.tuned_model = {1, 1, 0, 0, 0, 15};
    f.noise_comparison = 1;
    f.ms_mask_fix = 2.13f;
    f.ath_formula = 4;
    t.active = 1;
    t.mid_side_long_scale = 0.5;
    t.attack_threshold = 35;
    t.ath_adjust_switch = 1.0;
    t.side_attack_threshold = 150;
}

// Variant paired with VbrSearch: comparison 3 with its total and peak allowances, and an ATH drop
// of -1 dB.
void tuning_3_search(EncoderFlags& f, PresetTune& t) {
    tuning_3_common(f, t);
    t.short_block_comparison = 3;
    t.short_total_allowance_db = 600.0;
    t.short_peak_allowance_db = 60.0;
    f.ath_drop_db = -1.0f;
}

// Variant paired with VbrDirect: comparison 4 with a log slope in place of the allowances, an ATH
// drop of -2 dB, and the two loudness reset values.
void tuning_3_direct(EncoderFlags& f, PresetTune& t) {
    tuning_3_common(f, t);
    t.short_block_comparison = 4;
    t.direct_log_slope = 9.0;
    t.comparison_past_switch = 0;
    f.ath_drop_db = -2.0f;
    t.reset_loudness_floor = 0.0;
    t.reset_loudness_drop_db = 8.0;
}

// Shared by Extreme and FastExtreme. It leaves noise_comparison and the short block fields alone,
// because those two presets differ there.
void tuning_2_common(EncoderFlags& f, PresetTune& t) {
    f.preset_tuning = 2;
    f.strong_noise_shaping = 1;
    f.tuned_model = {1, 1, 0, 0, 0, 12};
    f.ath_formula = 2;
    t.active = 1;
    t.attack_threshold = 35;
    t.mid_side_long_scale = 0.5;
    t.side_attack_threshold = 150;
    t.ath_adjust_switch = 1.0;
    t.mid_side_fix_past_switch = 2.13;
}

void vbr_common(EncoderFlags& f, int mode, int lowpass) {
    f.vbr_mode = mode;
    f.vbr_quality = 2;
    f.quality_level = 2;
    f.lowpass_hz = lowpass;
    f.channel_mode = JointStereo;
    f.vbr_min_kbps = 128;
}

// Must run after a tuning helper, since it replaces the ms_mask_fix of 2.13 from tuning_3_common
// with 3.0. It also calls vbr_common first and then overrides two of its results: the minimum
// bitrate goes from 128 to 64 and the VBR quality from 2 to 3.
void medium(EncoderFlags& f, int mode) {
    vbr_common(f, mode, 18000);
    f.vbr_min_kbps = 64;
    f.ath_adjust_sensitivity_db = -11.0f;
    f.ms_mask_fix = 3.0f;
    f.vbr_quality = 3;
    f.ignore_top_band = 1;
}

// Expects a record identical to a fresh one, for numbers that match no preset.
const Expectation nothing = [](EncoderFlags&, PresetTune&) {};

class Presets : public testing::TestWithParam<PresetCase> {};

// Applies the preset to one fresh record, writes the expected changes by hand into another, and
// compares the two field by field. Comparing whole records this way also catches a preset that
// touches a setting it shouldn't. A field missing from the lists below goes unchecked, so a new
// setting or tuning value needs its own SAME entry.
TEST_P(Presets, SetExactlyTheirValues) {
    const PresetCase& c = GetParam();
    Encoder actual, expected;
    EncoderFlags& a = *actual.flags;
    EncoderFlags& e = *expected.flags;
    // The number comes back even when it selects nothing, as with 7, 321 and 1008, so the return
    // value doesn't tell whether a preset was applied.
    EXPECT_EQ(apply_preset(a, c.number), c.number);
    // Rows with {} hold an empty std::function, which would throw if called.
    if (c.afterwards) c.afterwards(a);
    c.expect(e, e.state->config.preset_tune);

// EXPECT_EQ rather than ASSERT_EQ lets one run report all differing fields. Floating-point fields
// are compared exactly, so expectations need the same literal values that the preset stores.
#define SAME(field) EXPECT_EQ(a.field, e.field) << #field
    SAME(sample_count); SAME(input_channels); SAME(input_rate_hz); SAME(output_rate_hz);
    SAME(input_gain); SAME(input_gain_left); SAME(input_gain_right); SAME(write_vbr_header);
    SAME(quality_level); SAME(channel_mode); SAME(auto_mid_side); SAME(force_mid_side);
    SAME(free_format_stream); SAME(bitrate_kbps); SAME(compression_target); SAME(padding_mode);
    SAME(no_reservoir); SAME(noise_comparison); SAME(ignore_top_band); SAME(strong_noise_shaping);
    SAME(tuned_model.enabled); SAME(tuned_model.safe_joint); SAME(tuned_model.bass_step);
    SAME(tuned_model.alto_step); SAME(tuned_model.treble_step); SAME(tuned_model.band21_step);
    SAME(preset_tuning); SAME(vbr_mode); SAME(vbr_quality); SAME(abr_kbps); SAME(vbr_min_kbps);
    SAME(vbr_max_kbps); SAME(vbr_min_strict); SAME(lowpass_hz); SAME(highpass_hz);
    SAME(lowpass_width_hz); SAME(highpass_width_hz); SAME(ath_alone); SAME(ath_off);
    SAME(ath_formula); SAME(ath_drop_db); SAME(ath_adjust_type); SAME(ath_adjust_sensitivity_db);
    SAME(tonality_limit_hz); SAME(short_block_mode); SAME(temporal_masking); SAME(ms_mask_fix);
    SAME(tune_enabled); SAME(tune_value);
#undef SAME
    // The tuning values live in the encoder's internal state rather than in the flags, so they
    // need a second pass.
    const PresetTune& ta = a.state->config.preset_tune;
    const PresetTune& te = e.state->config.preset_tune;
#define SAME(field) EXPECT_EQ(ta.field, te.field) << #field
    SAME(active);
    SAME(attack_threshold);
    SAME(side_attack_threshold);
    SAME(mid_side_long_scale);
    SAME(short_total_allowance_db); SAME(short_peak_allowance_db); SAME(direct_log_slope); SAME(short_block_comparison);
    SAME(comparison_past_switch);
    SAME(ath_adjust_switch);
    SAME(mid_side_fix_past_switch);
    SAME(reset_loudness_floor); SAME(reset_loudness_drop_db);
#undef SAME
}

// For bitrates between rows, the nearest row applies: 9 is 1 away from 8 and 7 away from 16, so it
// takes row 8. 176 lies 16 from both 160 and 192, and the tie goes to the upper row.
INSTANTIATE_TEST_SUITE_P(
    Numbers, Presets,
    testing::Values(
        PresetCase{"Tarvo", 1000, {},
                   [](EncoderFlags& f, PresetTune&) {
                       // This preset uses the tuned model without a preset tuning: preset_tuning
                       // and the whole PresetTune stay as in a fresh record.
                       f.tuned_model = {1, 0, 0, 0, 0, 8};
                       f.input_gain = 0.98f;
                       f.vbr_mode = VbrDirect;
                       f.vbr_quality = 1;
                       f.quality_level = 2;
                       f.lowpass_hz = 19500;
                       f.channel_mode = JointStereo;
                       f.ath_formula = 3;
                       f.vbr_min_kbps = 96;
                   }},
        PresetCase{"Standard", 1001, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, VbrSearch, 19000);
                       tuning_3_search(f, t);
                   }},
        PresetCase{"Extreme", 1002, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, VbrSearch, 19500);
                       tuning_2_common(f, t);
                       // Has to follow tuning_2_common, which sets 1.
                       f.strong_noise_shaping = 2;
                       f.noise_comparison = 3;
                       t.short_total_allowance_db = 600.0;
                       t.short_peak_allowance_db = 60.0;
                       t.short_block_comparison = 3;
                       t.comparison_past_switch = 1;
                   }},
        PresetCase{"Insane", 1003, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       // No vbr_mode or vbr_min_kbps is written, so both keep their fresh values
                       // and only the bitrate of 320 is set.
                       f.preset_tuning = 1;
                       f.noise_comparison = 3;
                       f.tuned_model = {1, 1, 0, 0, 0, 0};
                       f.ath_formula = 2;
                       f.bitrate_kbps = 320;
                       f.quality_level = 2;
                       f.channel_mode = JointStereo;
                       f.lowpass_hz = 20500;
                       t.active = 1;
                       t.attack_threshold = 35;
                       t.side_attack_threshold = 150;
                       t.short_block_comparison = 3;
                       t.mid_side_long_scale = 0.5;
                       t.comparison_past_switch = 3;
                       t.ath_adjust_switch = 2.0;
                   }},
        PresetCase{"FastStandard", 1004, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, VbrDirect, 19000);
                       tuning_3_direct(f, t);
                       // Replaces the 2 from tuning_3_common, so it must come after the helper.
                       f.strong_noise_shaping = 1;
                   }},
        // The mode is set before the tuning, so the VbrDirect values apply.
        PresetCase{"FastExtreme", 1005, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, VbrDirect, 19500);
                       tuning_2_common(f, t);
                       // FastExtreme shares tuning 2 with Extreme but gets 2 here instead of 3,
                       // and keeps strong_noise_shaping at the helper's 1 where Extreme raises it
                       // to 2.
                       f.noise_comparison = 2;
                       t.direct_log_slope = 9.0;
                       t.reset_loudness_floor = 0.0;
                       t.short_block_comparison = 4;
                       t.comparison_past_switch = 0;
                       t.reset_loudness_drop_db = 8.0;
                       t.short_total_allowance_db = 0;
                   }},
        // Ends with VBR quality 3 although its tuning sets 2.
        PresetCase{"Medium", 1006, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       tuning_3_search(f, t);
                       f.strong_noise_shaping = 1;
                       medium(f, VbrSearch);
                   }},
        PresetCase{"FastMedium", 1007, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       tuning_3_direct(f, t);
                       f.strong_noise_shaping = 1;
                       // Comes last so that its ms_mask_fix of 3.0 wins, while the ATH drop of -2
                       // dB from tuning_3_direct stays.
                       medium(f, VbrDirect);
                   }},
        PresetCase{"SetterAfterPresetWins", 1001,
                   [](EncoderFlags& f) {
                       // Preset 1001 leaves a lowpass of 19000 and a VBR quality of 2; these calls
                       // must replace them with 17000 and 5 and disturb nothing else.
                       set_lowpass_hz(f, 17000);
                       set_vbr_quality(f, 5);
                   },
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, VbrSearch, 19000);
                       tuning_3_search(f, t);
                       f.lowpass_hz = 17000;
                       f.vbr_quality = 5;
                   }},
        PresetCase{"Abr8", 8, {}, abr(8, 1, 6, 2000, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr9TakesRow8", 9, {}, abr(9, 1, 6, 2000, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr16", 16, {}, abr(16, 1, 6, 3700, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr24", 24, {}, abr(24, 1, 1, 3900, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr32", 32, {}, abr(32, 1, 1, 5500, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr40", 40, {}, abr(40, 1, 1, 7000, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr48", 48, {}, abr(48, 1, 1, 7500, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr56", 56, {}, abr(56, 1, 1, 10000, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr64", 64, {}, abr(64, 1, 1, 11000, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr80", 80, {}, abr(80, 1, 1, 13500, tuned(0, -12), 0, 0.85f)},
        PresetCase{"Abr96", 96, {}, abr(96, 1, 1, 15300, tuned(0, -16), 0, 0.85f)},
        PresetCase{"Abr112", 112, {}, abr(112, 1, 1, 16000, tuned(0, -20), 0, 0.87f)},
        PresetCase{"Abr128", 128, {}, abr(128, 1, 1, 17500, tuned(0, -24), 0, 0.93f)},
        PresetCase{"Abr160", 160, {}, abr(160, 1, 1, 18000, tuned(0, -16), 0, 0.95f)},
        PresetCase{"Abr176TakesUpperRow192", 176, {}, abr(176, 1, 1, 19500, tuned(1, -8), 1.7f, 0.97f)},
        PresetCase{"Abr185TakesRow192", 185, {}, abr(185, 1, 1, 19500, tuned(1, -8), 1.7f, 0.97f)},
        PresetCase{"Abr192", 192, {}, abr(192, 1, 1, 19500, tuned(1, -8), 1.7f, 0.97f)},
        PresetCase{"Abr224", 224, {}, abr(224, 1, 1, 20000, tuned(1, 0), 1.25f, 0.98f)},
        PresetCase{"Abr256", 256, {}, abr(256, 0, 3, 20500, tuned(1, 0), 0, 0)},
        PresetCase{"Abr320", 320, {}, abr(320, 0, 3, 21000, tuned(1, 0), 0, 0)},
        PresetCase{"Number7ChangesNothing", 7, {}, nothing},
        PresetCase{"Number321ChangesNothing", 321, {}, nothing},
        PresetCase{"Number1008ChangesNothing", 1008, {}, nothing}),
    [](const testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

// Tries the values just outside both ends of the range, 0 and 4, and then checks that the tuning
// kind and the active flag are still 0.
TEST(PresetTuning, KindOutsideOneToThreeChangesNothing) {
    Encoder e;
    EXPECT_EQ(apply_preset_tuning(*e.flags, 0), -1);
    EXPECT_EQ(apply_preset_tuning(*e.flags, 4), -1);
    EXPECT_EQ(e.flags->preset_tuning, 0);
    EXPECT_EQ(e.flags->state->config.preset_tune.active, 0);
    // A valid kind on the same record returns 0 and is stored, which shows that the rejected calls
    // didn't block later ones.
    EXPECT_EQ(apply_preset_tuning(*e.flags, 1), 0);
    EXPECT_EQ(e.flags->preset_tuning, 1);
}

}  // namespace
}  // namespace korb
