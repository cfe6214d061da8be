// Presets: named bundles of settings made through the ordinary setters, and
// the preset tunings read by the tuned psychoacoustic model, the threshold
// adjustment and the quantization loops.
#include <array>

#include "common/numeric.h"
#include "state.h"

namespace korb {
namespace {

// The tuned model with safe joint stereo and a step of scalefactor band 21.
void use_tuned_safe_joint(EncoderFlags& f, int band21_step) {
    set_tuned_model(f, 1);
    set_tuned_safe_joint(f, 1);
    add_tuned_mask_step(f, TunedBand21, band21_step);
}

// The only one of the three tunings that ignores the VBR mode and leaves vbr_quality and the noise
// shaping alone.
void tune_kind_1(EncoderFlags& f, PresetTune& t) {
    set_noise_comparison(f, LowerTotalAndPeak);
    use_tuned_safe_joint(f, 0);
    set_ath_formula(f, 2);
    t.attack_threshold = 35;
    t.side_attack_threshold = 150;
    t.short_block_comparison = LowerTotalAndPeak;
    t.mid_side_long_scale = 0.5;
    t.comparison_past_switch = LowerTotalAndPeak;
    t.ath_adjust_switch = 2.0;
}

void tune_kind_2(EncoderFlags& f, PresetTune& t) {
    if (get_vbr_mode(f) == VbrDirect) {
        set_noise_comparison(f, LowestTotalNoise);
        t.direct_log_slope = 9.0;
        t.reset_loudness_floor = 0.0;
        t.short_block_comparison = WeighedPeakAndDistortion;
        t.comparison_past_switch = FewestDistortedBands;
        t.reset_loudness_drop_db = 8.0;
    } else {
        set_noise_comparison(f, LowerTotalAndPeak);
        t.short_total_allowance_db = 600.0;
        t.short_peak_allowance_db = 60.0;
        t.short_block_comparison = LowerTotalAndPeak;
        t.comparison_past_switch = LowestPeakNoise;
    }
    set_strong_noise_shaping(f, 1);
    use_tuned_safe_joint(f, 12);
    set_vbr_quality(f, 2);
    set_ath_formula(f, 2);
    t.attack_threshold = 35;
    t.mid_side_long_scale = 0.5;
    t.side_attack_threshold = 150;
    t.ath_adjust_switch = 1.0;
    t.mid_side_fix_past_switch = 2.13;
}

void tune_kind_3(EncoderFlags& f, PresetTune& t) {
    if (get_vbr_mode(f) == VbrDirect) {
        t.short_block_comparison = WeighedPeakAndDistortion;
        t.direct_log_slope = 9.0;
        t.comparison_past_switch = FewestDistortedBands;
        set_ath_drop_db(f, -2.0f);
        t.reset_loudness_floor = 0.0;
        t.reset_loudness_drop_db = 8.0;
    } else {
        t.short_block_comparison = LowerTotalAndPeak;
        t.short_total_allowance_db = 600.0;
        t.short_peak_allowance_db = 60.0;
        set_ath_drop_db(f, -1.0f);
    }
    set_strong_noise_shaping(f, 1);
    use_tuned_safe_joint(f, 15);
    set_noise_comparison(f, LowestPeakNoise);
    set_vbr_quality(f, 2);
    set_ms_mask_fix(f, 2.13);
    set_ath_formula(f, 4);
    t.mid_side_long_scale = 0.5;
    t.attack_threshold = 35;
    t.ath_adjust_switch = 1.0;
    t.side_attack_threshold = 150;
}

// "standard", "extreme" and their fast forms differ in mode, tuning and lowpass.
void vbr_preset(EncoderFlags& f, int vbr_mode, int kind, int lowpass_hz) {
    // Has to come before the tuning, whose kinds 2 and 3 read the mode to pick their values.
    set_vbr_mode(f, vbr_mode);
    apply_preset_tuning(f, kind);
    set_quality_level(f, 2);
    set_lowpass_hz(f, lowpass_hz);
    set_channel_mode(f, JointStereo);
    set_vbr_min_kbps(f, 128);
}

// Builds on tuning kind 3 and then replaces part of it, so the setters at the end must stay after
// apply_preset_tuning: ms_mask_fix goes from 2.13 to 3.0 and vbr_quality from 2 to 3.
void medium_preset(EncoderFlags& f, int vbr_mode) {
    set_vbr_mode(f, vbr_mode);
    apply_preset_tuning(f, 3);
    set_quality_level(f, 2);
    set_lowpass_hz(f, 18000);
    set_channel_mode(f, JointStereo);
    set_vbr_min_kbps(f, 64);
    set_ath_adjust_sensitivity_db(f, -11.0f);
    set_ms_mask_fix(f, 3.0);
    set_vbr_quality(f, 3);
    set_ignore_top_band(f, 1);
}

// Settings for one average bitrate. Zero in safe_joint and bass_db also leaves the setting alone,
// and strong_noise_shaping is added to the present value, not stored over it.
struct AbrRow {
    int kbps;
    int strong_noise_shaping;
    int noise_comparison;
    int lowpass_hz;
    int safe_joint;
    double ms_mask_fix;  // 0: leave the setting
    double bass_db;      // bass step of the tuned model
    float input_gain;    // 1: leave the setting
};

// Rows must stay in rising order of kbps, since nearest_abr_row stops at the first larger one.
constexpr std::array<AbrRow, 17> abr_rows = {{
    {8, 1, 6, 2000, 0, 0, -3, 0.85f},     {16, 1, 6, 3700, 0, 0, -3, 0.85f},
    {24, 1, 1, 3900, 0, 0, -3, 0.85f},    {32, 1, 1, 5500, 0, 0, -3, 0.85f},
    {40, 1, 1, 7000, 0, 0, -3, 0.85f},    {48, 1, 1, 7500, 0, 0, -3, 0.85f},
    {56, 1, 1, 10000, 0, 0, -3, 0.85f},   {64, 1, 1, 11000, 0, 0, -3, 0.85f},
    {80, 1, 1, 13500, 0, 0, -3, 0.85f},   {96, 1, 1, 15300, 0, 0, -4, 0.85f},
    {112, 1, 1, 16000, 0, 0, -5, 0.87f},  {128, 1, 1, 17500, 0, 0, -6, 0.93f},
    {160, 1, 1, 18000, 0, 0, -4, 0.95f},  {192, 1, 1, 19500, 1, 1.7, -2, 0.97f},
    {224, 1, 1, 20000, 1, 1.25, 0, 0.98f}, {256, 0, 3, 20500, 1, 0, 0, 1.0f},
    {320, 0, 3, 21000, 1, 0, 0, 1.0f},
}};

// The row nearest to kbps; the upper one when two are equally near.
const AbrRow& nearest_abr_row(int kbps) {
    size_t upper = 0;
    while (upper < abr_rows.size() && abr_rows[upper].kbps <= kbps) ++upper;
    // From 320 up there is no row above, and below 8 none underneath; both ends return before
    // either neighbour is indexed.
    if (upper == abr_rows.size()) return abr_rows.back();
    if (upper == 0) return abr_rows.front();
    const AbrRow& below = abr_rows[upper - 1];
    const AbrRow& above = abr_rows[upper];
    // 143 is 15 from 128 and 17 from 160 and takes the 128 row; 144 is 16 from both, and the
    // strict comparison gives 160.
    return kbps - below.kbps < above.kbps - kbps ? below : above;
}

void abr_preset(EncoderFlags& f, int kbps) {
    set_vbr_mode(f, Abr);
    set_abr_kbps(f, kbps < 8 ? 8 : kbps > 320 ? 320 : kbps);
    set_bitrate_kbps(f, get_abr_kbps(f));
    set_tuned_model(f, 1);

    // The row supplies tuning only and the bitrate stays exact: 150 keeps abr_kbps at 150 and
    // takes the settings of the 160 row.
    const AbrRow& row = nearest_abr_row(kbps);
    set_strong_noise_shaping(f, row.strong_noise_shaping);
    set_noise_comparison(f, row.noise_comparison);
    set_quality_level(f, 2);
    set_lowpass_hz(f, row.lowpass_hz);
    set_channel_mode(f, JointStereo);
    if (row.safe_joint == 1) set_tuned_safe_joint(f, 1);
    if (row.ms_mask_fix > 0) set_ms_mask_fix(f, row.ms_mask_fix);
    // Four steps make one dB, so -3 dB becomes -12. A row cannot go below -8 dB, because
    // add_tuned_mask_step refuses steps under -32 and would leave the bass as it was.
    if (row.bass_db != 0) add_tuned_mask_step(f, TunedBass, round_even(4 * row.bass_db));
    if (row.input_gain != 1.0f) set_input_gain(f, row.input_gain);
    set_ath_formula(f, 2);
}

}  // namespace

// Writes the ordinary settings and the PresetTune inside the state, so the record needs a state.
// PresetTune fields that the chosen kind does not write keep their earlier value, as
// comparison_past_switch does for kind 3 outside VbrDirect.
int apply_preset_tuning(EncoderFlags& flags, int kind) {
    if (kind < 1 || kind > 3) return -1;
    PresetTune& tune = flags.state->config.preset_tune;
    tune.active = 1;
    flags.preset_tuning = kind;
    if (kind == 1) tune_kind_1(flags, tune);
    if (kind == 2) tune_kind_2(flags, tune);
    if (kind == 3) tune_kind_3(flags, tune);
    return 0;
}

// Lays a preset over the present settings without resetting them, so what a preset does not set
// stays. The number comes back even when no preset matches, so the return value does not tell
// whether anything was applied.
int apply_preset(EncoderFlags& flags, int number) {
    switch (number) {
        case 1000:  // "tarvo"
            // Sets the tuned model up by itself, without apply_preset_tuning, so preset_tuning and
            // the PresetTune fields stay as they were.
            set_tuned_model(flags, 1);
            set_input_gain(flags, 0.98f);
            add_tuned_mask_step(flags, TunedBand21, 8);
            set_vbr_mode(flags, VbrDirect);
            set_vbr_quality(flags, 1);
            set_quality_level(flags, 2);
            set_lowpass_hz(flags, 19500);
            set_channel_mode(flags, JointStereo);
            set_ath_formula(flags, 3);
            set_vbr_min_kbps(flags, 96);
            break;
        case 1001:  // "standard"
            // Comes on top of the one that the tuning adds, so this preset and 1002 raise the
            // noise shaping by 2, while the fast forms 1004 and 1005 raise it by 1.
            set_strong_noise_shaping(flags, 1);
            vbr_preset(flags, VbrSearch, 3, 19000);
            break;
        case 1002:  // "extreme"
            set_strong_noise_shaping(flags, 1);
            vbr_preset(flags, VbrSearch, 2, 19500);
            break;
        case 1003:  // "insane"
            // Sets no VBR mode: the 320 kbps go with whatever mode is in force, Cbr after
            // encoder_init.
            apply_preset_tuning(flags, 1);
            set_bitrate_kbps(flags, 320);
            set_quality_level(flags, 2);
            set_channel_mode(flags, JointStereo);
            set_lowpass_hz(flags, 20500);
            break;
        case 1004: vbr_preset(flags, VbrDirect, 3, 19000); break;  // fast "standard"
        case 1005: vbr_preset(flags, VbrDirect, 2, 19500); break;  // fast "extreme"
        case 1006: medium_preset(flags, VbrSearch); break;           // "medium"
        case 1007: medium_preset(flags, VbrDirect); break;         // fast "medium"
        default:
            if (number >= 8 && number <= 320) abr_preset(flags, number);
            break;
    }
    return number;
}

}  // namespace korb
