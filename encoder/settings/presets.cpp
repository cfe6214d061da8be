// Presets: named bundles of settings made through the ordinary setters, and
// the preset tunings read by the tuned psychoacoustic model, the threshold
// adjustment and the quantization loops.
#include <array>

#include "common/numeric.h"
#include "state.h"

namespace korb {
namespace {

void add_psy_tune_bits(EncoderFlags& f, int bits) { set_psy_tune_bits(f, get_psy_tune_bits(f) | bits); }

// Band-21 step of the tuned model, in bits 20-25 of psy_tune_bits.
constexpr int band21_step(int step) { return step << 20; }
constexpr int PSY_TUNED = 1;       // use the tuned model
constexpr int PSY_SAFE_JOINT = 2;  // safe joint stereo

void tune_kind_1(EncoderFlags& f, PresetTune& t) {
    set_tuning_x(f, 3);
    add_psy_tune_bits(f, PSY_TUNED | PSY_SAFE_JOINT);
    set_ath_formula(f, 2);
    t.tune_psy_a = 35;
    t.tune_psy_b = 150;
    t.tune_short_compare = 3;
    t.tune_psy_ms = 0.5;
    t.tune_alt_compare = 3;
    t.tune_ath_switch = 2.0;
}

void tune_kind_2(EncoderFlags& f, PresetTune& t) {
    if (get_vbr_mode(f) == Mtrh) {
        set_tuning_x(f, 2);
        t.tune_mtrh_adjust = 9.0;
        t.tune_ath_low = 0.0;
        t.tune_short_compare = 4;
        t.tune_alt_compare = 0;
        t.tune_ath_high = 8.0;
    } else {
        set_tuning_x(f, 3);
        t.tune_rh_total = 600.0;
        t.tune_rh_max = 60.0;
        t.tune_short_compare = 3;
        t.tune_alt_compare = 1;
    }
    set_tuning_z(f, 1);
    add_psy_tune_bits(f, PSY_TUNED | PSY_SAFE_JOINT | band21_step(12));
    set_vbr_quality(f, 2);
    set_ath_formula(f, 2);
    t.tune_psy_a = 35;
    t.tune_psy_ms = 0.5;
    t.tune_psy_b = 150;
    t.tune_ath_switch = 1.0;
    t.tune_psy_c = 2.13;
}

void tune_kind_3(EncoderFlags& f, PresetTune& t) {
    if (get_vbr_mode(f) == Mtrh) {
        t.tune_short_compare = 4;
        t.tune_mtrh_adjust = 9.0;
        t.tune_alt_compare = 0;
        set_ath_drop_db(f, -2.0f);
        t.tune_ath_low = 0.0;
        t.tune_ath_high = 8.0;
    } else {
        t.tune_short_compare = 3;
        t.tune_rh_total = 600.0;
        t.tune_rh_max = 60.0;
        set_ath_drop_db(f, -1.0f);
    }
    set_tuning_z(f, 1);
    add_psy_tune_bits(f, PSY_TUNED | PSY_SAFE_JOINT | band21_step(15));
    set_tuning_x(f, 1);
    set_vbr_quality(f, 2);
    set_ms_mask_fix(f, 2.13);
    set_ath_formula(f, 4);
    t.tune_psy_ms = 0.5;
    t.tune_psy_a = 35;
    t.tune_ath_switch = 1.0;
    t.tune_psy_b = 150;
}

// "standard", "extreme" and their fast forms differ in mode, tuning and lowpass.
void vbr_preset(EncoderFlags& f, int vbr_mode, int kind, int lowpass_hz) {
    set_vbr_mode(f, vbr_mode);
    apply_preset_tuning(f, kind);
    set_quality_level(f, 2);
    set_lowpass_hz(f, lowpass_hz);
    set_channel_mode(f, JointStereo);
    set_vbr_min_kbps(f, 128);
}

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
    set_tuning_y(f, 1);
}

struct AbrRow {
    int kbps;
    int tuning_z;
    int tuning_x;
    int lowpass_hz;
    int safe_joint;
    double ms_mask_fix;  // 0: leave the setting
    double bass_db;      // bass step of the tuned model
    float input_gain;    // 1: leave the setting
};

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
    if (upper == abr_rows.size()) return abr_rows.back();
    if (upper == 0) return abr_rows.front();
    const AbrRow& below = abr_rows[upper - 1];
    const AbrRow& above = abr_rows[upper];
    return kbps - below.kbps < above.kbps - kbps ? below : above;
}

void abr_preset(EncoderFlags& f, int kbps) {
    set_vbr_mode(f, Abr);
    set_abr_kbps(f, kbps < 8 ? 8 : kbps > 320 ? 320 : kbps);
    set_bitrate_kbps(f, get_abr_kbps(f));
    add_psy_tune_bits(f, PSY_TUNED);

    const AbrRow& row = nearest_abr_row(kbps);
    set_tuning_z(f, row.tuning_z);
    set_tuning_x(f, row.tuning_x);
    set_quality_level(f, 2);
    set_lowpass_hz(f, row.lowpass_hz);
    set_channel_mode(f, JointStereo);
    if (row.safe_joint == 1) add_psy_tune_bits(f, PSY_SAFE_JOINT);
    if (row.ms_mask_fix > 0) set_ms_mask_fix(f, row.ms_mask_fix);
    if (row.bass_db != 0) {
        // A signed 6-bit step in quarter dB, in bits 2-7.
        int step = round_even(4 * row.bass_db);
        if (step < 0) step += 64;
        add_psy_tune_bits(f, step << 2);
    }
    if (row.input_gain != 1.0f) set_input_gain(f, row.input_gain);
    set_ath_formula(f, 2);
}

}  // namespace

int apply_preset_tuning(EncoderFlags& flags, int kind) {
    if (kind < 1 || kind > 3) return -1;
    PresetTune& tune = flags.state->preset_tune;
    tune.active = 1;
    flags.preset_tuning = kind;
    if (kind == 1) tune_kind_1(flags, tune);
    if (kind == 2) tune_kind_2(flags, tune);
    if (kind == 3) tune_kind_3(flags, tune);
    return 0;
}

int apply_preset(EncoderFlags& flags, int number) {
    switch (number) {
        case 1000:  // "tarvo"
            add_psy_tune_bits(flags, PSY_TUNED);
            set_input_gain(flags, 0.98f);
            add_psy_tune_bits(flags, band21_step(8));
            set_vbr_mode(flags, Mtrh);
            set_vbr_quality(flags, 1);
            set_quality_level(flags, 2);
            set_lowpass_hz(flags, 19500);
            set_channel_mode(flags, JointStereo);
            set_ath_formula(flags, 3);
            set_vbr_min_kbps(flags, 96);
            break;
        case 1001:  // "standard"
            set_tuning_z(flags, 1);
            vbr_preset(flags, Rh, 3, 19000);
            break;
        case 1002:  // "extreme"
            set_tuning_z(flags, 1);
            vbr_preset(flags, Rh, 2, 19500);
            break;
        case 1003:  // "insane"
            apply_preset_tuning(flags, 1);
            set_bitrate_kbps(flags, 320);
            set_quality_level(flags, 2);
            set_channel_mode(flags, JointStereo);
            set_lowpass_hz(flags, 20500);
            break;
        case 1004: vbr_preset(flags, Mtrh, 3, 19000); break;  // fast "standard"
        case 1005: vbr_preset(flags, Mtrh, 2, 19500); break;  // fast "extreme"
        case 1006: medium_preset(flags, Rh); break;           // "medium"
        case 1007: medium_preset(flags, Mtrh); break;         // fast "medium"
        default:
            if (number >= 8 && number <= 320) abr_preset(flags, number);
            break;
    }
    return number;
}

}  // namespace korb
