// Copying the settings of one unconfigured record into another, so that
// several encoders can run the same configuration side by side.
#include "state.h"

namespace korb {

// Every field of the record must be either copied below or be a result of
// the configuration (or the record's ownership); a new field fails here
// until it is placed.
static_assert(sizeof(EncoderFlags) == 352, "place the new EncoderFlags field in encoder_copy_settings");

int encoder_copy_settings(EncoderFlags& to, const EncoderFlags& from) {
    if (!to.state || !from.state) return -1;
    if (to.state->magic == ENCODER_STATE_MAGIC || from.state->magic == ENCODER_STATE_MAGIC) return -1;
    to.sample_count = from.sample_count;
    to.input_channels = from.input_channels;
    to.input_rate_hz = from.input_rate_hz;
    to.output_rate_hz = from.output_rate_hz;
    to.input_gain = from.input_gain;
    to.input_gain_left = from.input_gain_left;
    to.input_gain_right = from.input_gain_right;
    to.write_vbr_header = from.write_vbr_header;
    to.decode_mode = from.decode_mode;
    to.quality_level = from.quality_level;
    to.channel_mode = from.channel_mode;
    to.auto_mid_side = from.auto_mid_side;
    to.force_mid_side = from.force_mid_side;
    to.free_format_stream = from.free_format_stream;
    to.bitrate_kbps = from.bitrate_kbps;
    to.compression_target = from.compression_target;
    to.copyright_bit = from.copyright_bit;
    to.original_bit = from.original_bit;
    to.crc_protected = from.crc_protected;
    to.padding_mode = from.padding_mode;
    to.iso_limits = from.iso_limits;
    to.no_reservoir = from.no_reservoir;
    to.noise_comparison = from.noise_comparison;
    to.ignore_top_band = from.ignore_top_band;
    to.strong_noise_shaping = from.strong_noise_shaping;
    to.tuned_model = from.tuned_model;
    to.preset_tuning = from.preset_tuning;
    to.vbr_mode = from.vbr_mode;
    to.vbr_quality = from.vbr_quality;
    to.abr_kbps = from.abr_kbps;
    to.vbr_min_kbps = from.vbr_min_kbps;
    to.vbr_max_kbps = from.vbr_max_kbps;
    to.vbr_min_strict = from.vbr_min_strict;
    to.lowpass_hz = from.lowpass_hz;
    to.highpass_hz = from.highpass_hz;
    to.lowpass_width_hz = from.lowpass_width_hz;
    to.highpass_width_hz = from.highpass_width_hz;
    to.ath_alone = from.ath_alone;
    to.ath_alone_short = from.ath_alone_short;
    to.ath_off = from.ath_off;
    to.ath_formula = from.ath_formula;
    to.ath_drop_db = from.ath_drop_db;
    to.ath_adjust_type = from.ath_adjust_type;
    to.ath_loudness_approx = from.ath_loudness_approx;
    to.ath_adjust_sensitivity_db = from.ath_adjust_sensitivity_db;
    to.tonality_limit_hz = from.tonality_limit_hz;
    to.short_block_mode = from.short_block_mode;
    to.temporal_masking = from.temporal_masking;
    to.interchannel_ratio = from.interchannel_ratio;
    to.emphasis_code = from.emphasis_code;
    to.ms_mask_fix = from.ms_mask_fix;
    to.tune_enabled = from.tune_enabled;
    to.tune_value = from.tune_value;
    to.replay_gain = from.replay_gain;
    to.message_sink = from.message_sink;
    to.debug_sink = from.debug_sink;
    to.error_sink = from.error_sink;
    to.psy_tune_files = from.psy_tune_files;
    to.cpu_switch_mmx = from.cpu_switch_mmx;
    to.cpu_switch_3dnow = from.cpu_switch_3dnow;
    to.cpu_switch_sse = from.cpu_switch_sse;
    // The settings that presets and the tag options keep in the state.
    to.state->config.preset_tune = from.state->config.preset_tune;
    to.state->id3 = from.state->id3;
    return 0;
}

}  // namespace korb
