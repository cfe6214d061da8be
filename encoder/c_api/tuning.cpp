// The C interface's finer settings, those of the `korb` program's options
// beyond the basic ones: frames, block switching, the ATH, gains, filter
// widths, the psychoacoustic tuning, ReplayGain and the message sinks.
#include <climits>
#include <cmath>

#include "c_api/handle.h"

using korb::EncoderFlags;
using korb::c_api::change_settings;

namespace {

using SwitchSetter = int (*)(EncoderFlags&, int);

// An on/off setting: 0 or 1 only.
int set_switch(korb_encoder* enc, int on, SwitchSetter set) {
    // The value is checked here for all switches alike, which is why the setter's own result is
    // not looked at.
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (on != 0 && on != 1) return KORB_ERR_INVALID_SWITCH;
        set(f, on);
        return KORB_OK;
    });
}

// A whole number within lo..hi.
int set_ranged(korb_encoder* enc, int value, int lo, int hi, SwitchSetter set) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // Both ends are allowed.
        if (value < lo || value > hi) return KORB_ERR_INVALID_TUNING;
        set(f, value);
        return KORB_OK;
    });
}

using FloatSetter = int (*)(EncoderFlags&, float);

// A finite number, within lo..hi.
int set_finite(korb_encoder* enc, double value, double lo, double hi, FloatSetter set) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The comparisons alone would let NaN through, since it is neither below lo nor above hi.
        if (!std::isfinite(value) || value < lo || value > hi) return KORB_ERR_INVALID_TUNING;
        set(f, static_cast<float>(value));
        return KORB_OK;
    });
}

// It also lies far below the largest float, about 3.4e38, so the cast in set_finite cannot turn an
// accepted value into infinity.
constexpr double ANY = 1e30;  // the bound of a value that only has to be finite

}  // namespace

extern "C" {

int korb_encoder_set_free_format(korb_encoder* enc, int kbps) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // Free format is not bound to the bitrate tables, so any whole number from 8 to 640
        // passes, also those above the usual top of 320.
        if (kbps != 0 && (kbps < 8 || kbps > 640)) return KORB_ERR_INVALID_BITRATE;
        korb::set_free_format_stream(f, kbps != 0);
        // 0 only switches free format off; the bitrate in the settings stays as it is.
        if (kbps != 0) korb::set_bitrate_kbps(f, kbps);
        return KORB_OK;
    });
}

int korb_encoder_set_bit_reservoir(korb_encoder* enc, int on) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (on != 0 && on != 1) return KORB_ERR_INVALID_SWITCH;
        // The record holds the opposite of this switch: on = 1 stores 0. That is why the call does
        // not go through set_switch, which passes the value on unchanged.
        korb::set_no_reservoir(f, !on);
        return KORB_OK;
    });
}

int korb_encoder_set_frame_padding(korb_encoder* enc, int padding) {
    // Relies on the padding constants being consecutive from KORB_PADDING_OFF to
    // KORB_PADDING_AUTO.
    return set_ranged(enc, padding, KORB_PADDING_OFF, KORB_PADDING_AUTO, korb::set_padding_mode);
}

int korb_encoder_set_short_blocks(korb_encoder* enc, int policy) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The field is written directly, so this range is the only check the policy gets. It holds
        // as long as the automatic policy has the lowest number and the one for short blocks only
        // the highest.
        if (policy < KORB_SHORT_BLOCKS_AUTO || policy > KORB_SHORT_BLOCKS_ONLY) return KORB_ERR_INVALID_TUNING;
        f.short_block_mode = policy;  // the values are the encoder's own
        return KORB_OK;
    });
}

int korb_encoder_set_ath_only(korb_encoder* enc, int on) { return set_switch(enc, on, korb::set_ath_alone); }
int korb_encoder_set_ath_short_only(korb_encoder* enc, int on) {
    return set_switch(enc, on, korb::set_ath_alone_short);
}
int korb_encoder_set_ath_off(korb_encoder* enc, int on) { return set_switch(enc, on, korb::set_ath_off); }
int korb_encoder_set_ath_type(korb_encoder* enc, int type) {
    return set_ranged(enc, type, -1, 5, korb::set_ath_formula);
}
int korb_encoder_set_ath_lower(korb_encoder* enc, float db) {
    // Negative numbers are allowed here, as a decibel value has no natural end on either side.
    return set_finite(enc, db, -ANY, ANY, korb::set_ath_drop_db);
}
int korb_encoder_set_ath_adjust_type(korb_encoder* enc, int type) {
    return set_ranged(enc, type, -1, 3, korb::set_ath_adjust_type);
}
int korb_encoder_set_ath_loudness_approx(korb_encoder* enc, int approx) {
    return set_ranged(enc, approx, 1, 2, korb::set_ath_loudness_approx);
}
int korb_encoder_set_ath_sensitivity(korb_encoder* enc, float db) {
    return set_finite(enc, db, -ANY, ANY, korb::set_ath_adjust_sensitivity_db);
}

int korb_encoder_set_channel_scale(korb_encoder* enc, int channel, float scale) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // Channel 0 is the left and 1 the right one. The test has to come first, because the
        // choice of setter below would take any other number for the right channel.
        if (channel != 0 && channel != 1) return KORB_ERR_INVALID_CHANNELS;
        // The same rule as for the scale of both channels: finite, of either sign, and no larger
        // than SCALE_LIMIT.
        if (!std::isfinite(scale) || std::fabs(scale) > korb::c_api::SCALE_LIMIT) return KORB_ERR_INVALID_SCALE;
        (channel == 0 ? korb::set_input_gain_left : korb::set_input_gain_right)(f, scale);
        return KORB_OK;
    });
}

int korb_encoder_set_lowpass_width(korb_encoder* enc, int hz) {
    // INT_MAX as the upper end leaves only the lower bound: -1 and 0 pass, -2 does not.
    return set_ranged(enc, hz, -1, INT_MAX, korb::set_lowpass_width_hz);
}
int korb_encoder_set_highpass_width(korb_encoder* enc, int hz) {
    return set_ranged(enc, hz, -1, INT_MAX, korb::set_highpass_width_hz);
}

int korb_encoder_set_force_mid_side(korb_encoder* enc, int on) {
    return set_switch(enc, on, korb::set_force_mid_side);
}
int korb_encoder_set_auto_mid_side(korb_encoder* enc, int on) { return set_switch(enc, on, korb::set_auto_mid_side); }
int korb_encoder_set_compression_ratio(korb_encoder* enc, float ratio) {
    // A ratio below 1 would ask for a stream larger than its input, so 0.5 is refused while 11
    // passes.
    return set_finite(enc, ratio, 1.0, ANY, korb::set_compression_target);
}
int korb_encoder_set_vbr_strict_minimum(korb_encoder* enc, int on) {
    return set_switch(enc, on, korb::set_vbr_min_strict);
}
int korb_encoder_set_iso_limits(korb_encoder* enc, int on) { return set_switch(enc, on, korb::set_iso_limits); }
int korb_encoder_set_noise_comparison(korb_encoder* enc, int comparison) {
    // The bounds are the first and last of the encoder's comparisons; one added after the last
    // stays out of reach until the upper bound here follows.
    return set_ranged(enc, comparison, korb::FewestDistortedBands, korb::LowestPerceptualNoise,
                      korb::set_noise_comparison);
}
int korb_encoder_set_ignore_top_band(korb_encoder* enc, int on) {
    return set_switch(enc, on, korb::set_ignore_top_band);
}
// The record counts the requests; only their parity matters.
int korb_encoder_set_strong_noise_shaping(korb_encoder* enc, int on) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (on != 0 && on != 1) return KORB_ERR_INVALID_SWITCH;
        // Sets the count to 0 or 1 instead of adding to it, so switching on twice leaves it on;
        // counting up would make it even and so switch it off.
        f.strong_noise_shaping = on;
        return KORB_OK;
    });
}
int korb_encoder_set_tonality_limit(korb_encoder* enc, int hz) {
    // Starts at 1, so 0 cannot be used to switch the limit off.
    return set_ranged(enc, hz, 1, INT_MAX, korb::set_tonality_limit_hz);
}
int korb_encoder_set_temporal_masking(korb_encoder* enc, int on) {
    return set_switch(enc, on, korb::set_temporal_masking);
}
int korb_encoder_set_interchannel_ratio(korb_encoder* enc, float ratio) {
    // Both ends count as valid, 0.0 as well as 1.0.
    return set_finite(enc, ratio, 0.0, 1.0, korb::set_interchannel_ratio);
}
int korb_encoder_set_tune(korb_encoder* enc, float db) { return set_finite(enc, db, -ANY, ANY, korb::set_tune); }
int korb_encoder_set_tuned_model(korb_encoder* enc, int on) { return set_switch(enc, on, korb::set_tuned_model); }
int korb_encoder_set_tuned_safe_joint(korb_encoder* enc, int on) {
    return set_switch(enc, on, korb::set_tuned_safe_joint);
}

int korb_encoder_add_mask_step(korb_encoder* enc, int band, int step) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // Band and step are judged by the encoder's own function; any nonzero result is reported
        // as invalid tuning.
        return korb::add_tuned_mask_step(f, band, step) == 0 ? KORB_OK : KORB_ERR_INVALID_TUNING;
    });
}

// Does not use set_finite, which would narrow the number to float and hold it within a range. Here
// every finite double is passed on in full.
int korb_encoder_set_ms_mask_fix(korb_encoder* enc, double fix) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (!std::isfinite(fix)) return KORB_ERR_INVALID_TUNING;
        korb::set_ms_mask_fix(f, fix);
        return KORB_OK;
    });
}

// Has to be on before korb_encoder_configure, like every setting. The gain calls look at this same
// switch and answer KORB_ERR_NO_REPLAY_GAIN while it is off.
int korb_encoder_set_replay_gain(korb_encoder* enc, int on) { return set_switch(enc, on, korb::set_replay_gain); }

int korb_encoder_set_message_sinks(korb_encoder* enc, korb_message_sink info, korb_message_sink debug,
                                   korb_message_sink error) {
    // The three functions are stored as given, null included, and replace the earlier ones
    // together; to change a single sink, the caller passes the other two again. They can only be
    // set before the encoder is configured.
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        f.message_sink = info;
        f.debug_sink = debug;
        f.error_sink = error;
        return KORB_OK;
    });
}

}  // extern "C"
