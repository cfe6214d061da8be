// Presets: the settings and preset tuning values each preset number leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "korb.h"
#include "state.h"

namespace korb {
namespace {

// Owns one encoder record for the length of a test. Closing it in the destructor releases it on
// every way out of the test body.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
};

using Expectation = std::function<void(EncoderFlags&, PresetTune&)>;

// One row of the table. The name becomes the suffix of the test's name, so it must be unique and
// made of letters and digits. The number doubles as the value that apply_preset is expected to
// return.
struct PresetCase {
    const char* name;
    int number;
    // An empty function, written {} in the table, means that the preset stands alone.
    std::function<void(EncoderFlags&)> afterwards;  // setters called after the preset
    // The two records are compared field by field, so an expectation has to write each listed
    // field whose value the preset changes. Leaving one out makes the test fail.
    Expectation expect;  // changes from a fresh record
};

// Average-bitrate presets: the row's values on top of ABR at the preset's own kbps.
Expectation abr(int kbps, int z, int x, int lowpass, int psy_bits, float ms_fix, float gain) {
    // The captures are by value because the lambda is stored in the table and runs long after abr
    // has returned.
    return [=](EncoderFlags& f, PresetTune&) {
        f.vbr_mode = Abr;
        // Both rates carry the number that was asked for, even when the other values come from a
        // neighbouring row: preset 9 expects 9 kbps here with the tuning of row 8.
        f.abr_kbps = kbps;
        f.bitrate_kbps = kbps;
        // The low bits and the bass step are combined by the caller. 1 | BASS_3 is 1 | 208 = 209,
        // and 3 | BASS_2 is 3 | 224 = 227. The steps read as six-bit two's complement in quarter
        // dB: 52 - 64 = -12, which is -3 dB.
        f.psy_tune_bits = psy_bits;
        f.tuning_z = z;
        f.tuning_x = x;
        f.quality_level = 2;
        f.lowpass_hz = lowpass;
        f.channel_mode = JointStereo;
        f.ms_mask_fix = ms_fix;
        // The rows for 256 and 320 kbps pass 0 here, so those presets must leave exactly 0 in the
        // field.
        f.input_gain = gain;
        f.ath_formula = 2;
    };
}

// Bass steps of the tuned model in bits 2-7: -3, -4, -5, -6 and -2 dB.
constexpr int BASS_3 = 52 << 2, BASS_4 = 48 << 2, BASS_5 = 44 << 2, BASS_6 = 40 << 2, BASS_2 = 56 << 2;

// The values that the Rh and Mtrh variants of tuning 3 share. These helpers are plain assignments,
// so whatever a table row writes afterwards wins. Several rows rely on that to replace tuning_z.
void tuning_3_common(EncoderFlags& f, PresetTune& t) {
    f.preset_tuning = 3;
    f.tuning_z = 2;
    f.psy_tune_bits = 0xF00003;
    f.tuning_x = 1;
    f.ms_mask_fix = 2.13f;
    f.ath_formula = 4;
    t.active = 1;
    t.tune_psy_ms = 0.5;
    t.tune_psy_a = 35;
    t.tune_ath_switch = 1.0;
    t.tune_psy_b = 150;
}

// Tuning 3 as expected when the VBR mode is Rh. It differs from the Mtrh variant in the comparison
// number, in the two tune_rh limits and in an ATH drop of -1 instead of -2 dB.
void tuning_3_rh(EncoderFlags& f, PresetTune& t) {
    tuning_3_common(f, t);
    t.tune_short_compare = 3;
    t.tune_rh_total = 600.0;
    t.tune_rh_max = 60.0;
    f.ath_drop_db = -1.0f;
}

void tuning_3_mtrh(EncoderFlags& f, PresetTune& t) {
    tuning_3_common(f, t);
    t.tune_short_compare = 4;
    t.tune_mtrh_adjust = 9.0;
    // Zeros are written out as well, so the preset has to end at zero here whatever a fresh record
    // holds.
    t.tune_alt_compare = 0;
    f.ath_drop_db = -2.0f;
    t.tune_ath_low = 0.0;
    t.tune_ath_high = 8.0;
}

// Tuning 2 keeps its 2.13 in tune_psy_c, where tuning 3 puts the same figure into ms_mask_fix. A
// preset built on tuning 2 is therefore expected to leave ms_mask_fix as it was in a fresh record.
void tuning_2_common(EncoderFlags& f, PresetTune& t) {
    f.preset_tuning = 2;
    f.tuning_z = 1;
    f.psy_tune_bits = 0xC00003;
    f.ath_formula = 2;
    t.active = 1;
    t.tune_psy_a = 35;
    t.tune_psy_ms = 0.5;
    t.tune_psy_b = 150;
    t.tune_ath_switch = 1.0;
    t.tune_psy_c = 2.13;
}

// The fields written here do not overlap with those of the tuning helpers, so the two can be
// applied in either order.
void vbr_common(EncoderFlags& f, int mode, int lowpass) {
    f.vbr_mode = mode;
    f.vbr_quality = 2;
    f.quality_level = 2;
    f.lowpass_hz = lowpass;
    f.channel_mode = JointStereo;
    f.vbr_min_kbps = 128;
}

// Has to run after the tuning helper, because it replaces the ms_mask_fix of 2.13 with 3.0. Inside
// it, vbr_common comes first for the same reason: its minimum of 128 kbps and quality 2 give way
// to 64 kbps and quality 3.
void medium(EncoderFlags& f, int mode) {
    vbr_common(f, mode, 18000);
    f.vbr_min_kbps = 64;
    f.ath_adjust_sensitivity_db = -11.0f;
    f.ms_mask_fix = 3.0f;
    f.vbr_quality = 3;
    f.tuning_y = 1;
}

// For numbers that are no preset. The record must equal a fresh one in every compared field,
// although the call still returns the number.
const Expectation nothing = [](EncoderFlags&, PresetTune&) {};

class Presets : public testing::TestWithParam<PresetCase> {};

// Builds two fresh encoders, lets the preset change one and the expectation change the other, then
// compares them. A field that the preset alters without the expectation naming it fails just like
// a wrong value.
TEST_P(Presets, SetExactlyTheirValues) {
    const PresetCase& c = GetParam();
    Encoder actual, expected;
    EncoderFlags& a = *actual.flags;
    EncoderFlags& e = *expected.flags;
    // The number comes back unchanged for unknown presets too, so the return value does not tell
    // whether anything was set.
    EXPECT_EQ(apply_preset(a, c.number), c.number);
    // Calling an empty std::function throws, hence the test before the call.
    if (c.afterwards) c.afterwards(a);
    // The tuning values live in the encoder's state and not in its flags, so the expectation
    // receives both.
    c.expect(e, e.state->preset_tune);

// EXPECT_EQ lets the test go on after a mismatch, so one run reports all the wrong fields.
// Floating-point fields are compared exactly, which works because both sides are assigned
// constants rather than computed.
#define SAME(field) EXPECT_EQ(a.field, e.field) << #field
    SAME(sample_count); SAME(input_channels); SAME(input_rate_hz); SAME(output_rate_hz);
    SAME(input_gain); SAME(input_gain_left); SAME(input_gain_right); SAME(write_vbr_header);
    SAME(quality_level); SAME(channel_mode); SAME(auto_mid_side); SAME(force_mid_side);
    SAME(free_format_stream); SAME(bitrate_kbps); SAME(compression_target); SAME(padding_mode);
    SAME(no_reservoir); SAME(tuning_x); SAME(tuning_y); SAME(tuning_z); SAME(psy_tune_bits);
    SAME(preset_tuning); SAME(vbr_mode); SAME(vbr_quality); SAME(abr_kbps); SAME(vbr_min_kbps);
    SAME(vbr_max_kbps); SAME(vbr_min_strict); SAME(lowpass_hz); SAME(highpass_hz);
    SAME(lowpass_width_hz); SAME(highpass_width_hz); SAME(ath_alone); SAME(ath_off);
    SAME(ath_formula); SAME(ath_drop_db); SAME(ath_adjust_type); SAME(ath_adjust_sensitivity_db);
    SAME(tonality_limit_hz); SAME(short_block_mode); SAME(temporal_masking); SAME(ms_mask_fix);
    SAME(tune_enabled); SAME(tune_value);
#undef SAME
    const PresetTune& ta = a.state->preset_tune;
    const PresetTune& te = e.state->preset_tune;
// The same short name now compares the tuning record. The macro has to be undefined before this
// second definition.
#define SAME(field) EXPECT_EQ(ta.field, te.field) << #field
    SAME(active); SAME(tune_psy_a); SAME(tune_psy_b); SAME(tune_psy_ms); SAME(tune_compare_mode);
    SAME(tune_rh_total); SAME(tune_rh_max); SAME(tune_mtrh_adjust); SAME(tune_short_compare);
    SAME(tune_alt_compare); SAME(tune_ath_switch); SAME(tune_psy_c); SAME(tune_ath_flag);
    SAME(tune_ath_low); SAME(tune_ath_high);
#undef SAME
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, Presets,
    testing::Values(
        PresetCase{"Tarvo", 1000, {},
                   [](EncoderFlags& f, PresetTune&) {
                       // Writes nothing to the tuning record, unlike the rows for 1001 to 1007,
                       // and has its own minimum of 96 kbps instead of the 128 of vbr_common.
                       f.psy_tune_bits = 0x800001;
                       f.input_gain = 0.98f;
                       f.vbr_mode = Mtrh;
                       f.vbr_quality = 1;
                       f.quality_level = 2;
                       f.lowpass_hz = 19500;
                       f.channel_mode = JointStereo;
                       f.ath_formula = 3;
                       f.vbr_min_kbps = 96;
                   }},
        PresetCase{"Standard", 1001, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, Rh, 19000);
                       tuning_3_rh(f, t);
                   }},
        PresetCase{"Extreme", 1002, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, Rh, 19500);
                       tuning_2_common(f, t);
                       // Must follow tuning_2_common, which has just set tuning_z to 1.
                       f.tuning_z = 2;
                       f.tuning_x = 3;
                       t.tune_rh_total = 600.0;
                       t.tune_rh_max = 60.0;
                       t.tune_short_compare = 3;
                       t.tune_alt_compare = 1;
                   }},
        PresetCase{"Insane", 1003, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       f.preset_tuning = 1;
                       f.tuning_x = 3;
                       f.psy_tune_bits = 3;
                       f.ath_formula = 2;
                       // No VBR mode or VBR quality is written in this row, so both must stay as
                       // in a fresh record, with the bitrate at 320 kbps.
                       f.bitrate_kbps = 320;
                       f.quality_level = 2;
                       f.channel_mode = JointStereo;
                       f.lowpass_hz = 20500;
                       t.active = 1;
                       t.tune_psy_a = 35;
                       t.tune_psy_b = 150;
                       t.tune_short_compare = 3;
                       t.tune_psy_ms = 0.5;
                       t.tune_alt_compare = 3;
                       t.tune_ath_switch = 2.0;
                   }},
        PresetCase{"FastStandard", 1004, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, Mtrh, 19000);
                       tuning_3_mtrh(f, t);
                       // Replaces the 2 that tuning_3_common wrote.
                       f.tuning_z = 1;
                   }},
        // The mode is set before the tuning, so the Mtrh values apply.
        PresetCase{"FastExtreme", 1005, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, Mtrh, 19500);
                       tuning_2_common(f, t);
                       f.tuning_x = 2;
                       t.tune_mtrh_adjust = 9.0;
                       t.tune_ath_low = 0.0;
                       t.tune_short_compare = 4;
                       t.tune_alt_compare = 0;
                       t.tune_ath_high = 8.0;
                       // Extreme expects 600 here. The zero shows that the Rh limits were not
                       // applied to the Mtrh preset.
                       t.tune_rh_total = 0;
                   }},
        // Ends with VBR quality 3 although its tuning sets 2.
        PresetCase{"Medium", 1006, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       tuning_3_rh(f, t);
                       f.tuning_z = 1;
                       // Comes last so that its ms_mask_fix of 3.0 and VBR quality of 3 survive.
                       medium(f, Rh);
                   }},
        PresetCase{"FastMedium", 1007, {},
                   [](EncoderFlags& f, PresetTune& t) {
                       tuning_3_mtrh(f, t);
                       f.tuning_z = 1;
                       medium(f, Mtrh);
                   }},
        PresetCase{"SetterAfterPresetWins", 1001,
                   [](EncoderFlags& f) {
                       // The setters overwrite two values of preset 1001, the lowpass of 19000 and
                       // the quality of 2. The rest of the preset must remain in place.
                       set_lowpass_hz(f, 17000);
                       set_vbr_quality(f, 5);
                   },
                   [](EncoderFlags& f, PresetTune& t) {
                       vbr_common(f, Rh, 19000);
                       tuning_3_rh(f, t);
                       f.lowpass_hz = 17000;
                       f.vbr_quality = 5;
                   }},
        PresetCase{"Abr8", 8, {}, abr(8, 1, 6, 2000, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr9TakesRow8", 9, {}, abr(9, 1, 6, 2000, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr16", 16, {}, abr(16, 1, 6, 3700, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr24", 24, {}, abr(24, 1, 1, 3900, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr32", 32, {}, abr(32, 1, 1, 5500, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr40", 40, {}, abr(40, 1, 1, 7000, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr48", 48, {}, abr(48, 1, 1, 7500, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr56", 56, {}, abr(56, 1, 1, 10000, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr64", 64, {}, abr(64, 1, 1, 11000, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr80", 80, {}, abr(80, 1, 1, 13500, 1 | BASS_3, 0, 0.85f)},
        PresetCase{"Abr96", 96, {}, abr(96, 1, 1, 15300, 1 | BASS_4, 0, 0.85f)},
        PresetCase{"Abr112", 112, {}, abr(112, 1, 1, 16000, 1 | BASS_5, 0, 0.87f)},
        PresetCase{"Abr128", 128, {}, abr(128, 1, 1, 17500, 1 | BASS_6, 0, 0.93f)},
        PresetCase{"Abr160", 160, {}, abr(160, 1, 1, 18000, 1 | BASS_4, 0, 0.95f)},
        PresetCase{"Abr176TakesUpperRow192", 176, {}, abr(176, 1, 1, 19500, 3 | BASS_2, 1.7f, 0.97f)},
        PresetCase{"Abr185TakesRow192", 185, {}, abr(185, 1, 1, 19500, 3 | BASS_2, 1.7f, 0.97f)},
        PresetCase{"Abr192", 192, {}, abr(192, 1, 1, 19500, 3 | BASS_2, 1.7f, 0.97f)},
        PresetCase{"Abr224", 224, {}, abr(224, 1, 1, 20000, 3, 1.25f, 0.98f)},
        PresetCase{"Abr256", 256, {}, abr(256, 0, 3, 20500, 3, 0, 0)},
        PresetCase{"Abr320", 320, {}, abr(320, 0, 3, 21000, 3, 0, 0)},
        PresetCase{"Number7ChangesNothing", 7, {}, nothing},
        PresetCase{"Number321ChangesNothing", 321, {}, nothing},
        PresetCase{"Number1008ChangesNothing", 1008, {}, nothing}),
    [](const testing::TestParamInfo<PresetCase>& info) { return std::string(info.param.name); });

// Tries the numbers just below and just above the valid range. The checks on the record come
// before the valid call, so they see what the refused calls left behind.
TEST(PresetTuning, KindOutsideOneToThreeChangesNothing) {
    Encoder e;
    EXPECT_EQ(apply_preset_tuning(*e.flags, 0), -1);
    EXPECT_EQ(apply_preset_tuning(*e.flags, 4), -1);
    EXPECT_EQ(e.flags->preset_tuning, 0);
    EXPECT_EQ(e.flags->state->preset_tune.active, 0);
    // Success is 0 here, whereas apply_preset returns the preset's number.
    EXPECT_EQ(apply_preset_tuning(*e.flags, 1), 0);
    EXPECT_EQ(e.flags->preset_tuning, 1);
}

}  // namespace
}  // namespace korb
