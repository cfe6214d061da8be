// The settings record: creation, defaults and one accessor per field.
#include <cmath>
#include <new>

#include "common/numeric.h"
#include "state.h"

namespace korb {

// Creates the settings record with its defaults, changes and reads its fields, estimates the frame
// count and releases the record together with its state. encoder_init fills a record supplied by
// the caller and allocates the state it owns; encoder_new does the same on the heap and marks the
// record so that encoder_close deletes it too. The setters that return int answer 0, or -1 with
// the field left as it was when they refuse a value. set_thread_count and set_replay_gain write
// through the state pointer, so they need a record whose encoder_init succeeded and that is not
// yet closed.
void EncoderStateDeleter::operator()(EncoderState* state) const { delete state; }

int encoder_init(EncoderFlags& flags) {
    flags = EncoderFlags{};
    flags.state.reset(new (std::nothrow) EncoderState{});
    if (!flags.state) return -1;
    flags.sample_count = SAMPLES_UNSET;
    flags.input_channels = 2;
    flags.input_rate_hz = 44100;
    flags.write_vbr_header = 1;
    flags.quality_level = -1;
    flags.channel_mode = NotSet;
    flags.original_bit = 1;
    flags.padding_mode = PaddingAuto;
    flags.vbr_mode = Cbr;
    flags.vbr_quality = 4;
    flags.abr_kbps = 128;
    flags.lowpass_width_hz = -1;
    flags.highpass_width_hz = -1;
    flags.ath_formula = -1;
    flags.ath_adjust_type = -1;
    flags.ath_loudness_approx = -1;
    flags.short_block_mode = ShortBlocksNotSet;
    // set_temporal_masking takes only 0 and 1, so -1 tells a field nobody has set from either
    // choice.
    flags.temporal_masking = -1;
    return 0;
}

EncoderFlags* encoder_new() {
    auto* flags = new (std::nothrow) EncoderFlags{};
    if (!flags) return nullptr;
    if (encoder_init(*flags) != 0) {
        delete flags;
        return nullptr;
    }
    // This has to follow encoder_init, which overwrites the whole record and would wipe the mark;
    // without it encoder_close would free the state but not the record.
    flags->library_owned = 1;
    return flags;
}

namespace {
// Takes 0 and 1 alone: 2 or -1 is refused, not read as true.
int set_flag(int& field, int v) {
    if (v != 0 && v != 1) return -1;
    field = v;
    return 0;
}
int set_range(int& field, int v, int lo, int hi) {
    if (v < lo || v > hi) return -1;
    field = v;
    return 0;
}
// Stores whatever it is given and reports success, so a 0 from the setters built on it does not
// mean that the value makes sense.
template <typename T, typename V>
int set_any(T& field, V v) {
    field = static_cast<T>(v);
    return 0;
}
}  // namespace

int set_sample_count(EncoderFlags& f, uint32_t v) { return set_any(f.sample_count, v); }
uint32_t get_sample_count(const EncoderFlags& f) { return f.sample_count; }
int set_input_channels(EncoderFlags& f, int v) { return set_range(f.input_channels, v, 1, 2); }
int get_input_channels(const EncoderFlags& f) { return f.input_channels; }
int set_input_rate_hz(EncoderFlags& f, int v) { return set_any(f.input_rate_hz, v); }
int get_input_rate_hz(const EncoderFlags& f) { return f.input_rate_hz; }
int set_output_rate_hz(EncoderFlags& f, int v) { return set_any(f.output_rate_hz, v); }
int get_output_rate_hz(const EncoderFlags& f) { return f.output_rate_hz; }
int set_input_gain(EncoderFlags& f, float v) { return set_any(f.input_gain, v); }
int set_input_gain_left(EncoderFlags& f, float v) { return set_any(f.input_gain_left, v); }
int set_input_gain_right(EncoderFlags& f, float v) { return set_any(f.input_gain_right, v); }
int set_write_vbr_header(EncoderFlags& f, int v) { return set_flag(f.write_vbr_header, v); }
int get_write_vbr_header(const EncoderFlags& f) { return f.write_vbr_header; }
int set_decode_mode(EncoderFlags& f, int v) { return set_flag(f.decode_mode, v); }
int get_decode_mode(const EncoderFlags& f) { return f.decode_mode; }
int set_quality_level(EncoderFlags& f, int v) { return set_any(f.quality_level, v); }
int get_quality_level(const EncoderFlags& f) { return f.quality_level; }
int set_channel_mode(EncoderFlags& f, int v) { return set_range(f.channel_mode, v, 0, 4); }
int get_channel_mode(const EncoderFlags& f) { return f.channel_mode; }
int set_auto_mid_side(EncoderFlags& f, int v) { return set_flag(f.auto_mid_side, v); }
int set_force_mid_side(EncoderFlags& f, int v) { return set_flag(f.force_mid_side, v); }
int get_force_mid_side(const EncoderFlags& f) { return f.force_mid_side; }
int set_free_format_stream(EncoderFlags& f, int v) { return set_flag(f.free_format_stream, v); }
int get_free_format_stream(const EncoderFlags& f) { return f.free_format_stream; }
int set_bitrate_kbps(EncoderFlags& f, int v) { return set_any(f.bitrate_kbps, v); }
int get_bitrate_kbps(const EncoderFlags& f) { return f.bitrate_kbps; }
int set_compression_target(EncoderFlags& f, float v) { return set_any(f.compression_target, v); }
float get_compression_target(const EncoderFlags& f) { return f.compression_target; }
int set_copyright_bit(EncoderFlags& f, int v) { return set_flag(f.copyright_bit, v); }
int set_original_bit(EncoderFlags& f, int v) { return set_flag(f.original_bit, v); }
int set_crc_protected(EncoderFlags& f, int v) { return set_flag(f.crc_protected, v); }
int set_padding_mode(EncoderFlags& f, int v) { return set_range(f.padding_mode, v, 0, 3); }
int set_iso_limits(EncoderFlags& f, int v) { return set_flag(f.iso_limits, v); }
int set_no_reservoir(EncoderFlags& f, int v) { return set_flag(f.no_reservoir, v); }
int set_noise_comparison(EncoderFlags& f, int v) { return set_any(f.noise_comparison, v); }
int set_ignore_top_band(EncoderFlags& f, int v) { return set_any(f.ignore_top_band, v); }
// Adds to the present value instead of replacing it: two calls with 1 raise it by 2, and 0 changes
// nothing.
int set_strong_noise_shaping(EncoderFlags& f, int v) { return set_any(f.strong_noise_shaping, f.strong_noise_shaping + v); }
// Any nonzero value counts as 1 here and in the next setter, where set_flag would refuse a 2.
int set_tuned_model(EncoderFlags& f, int v) { return set_any(f.tuned_model.enabled, v != 0); }
int set_tuned_safe_joint(EncoderFlags& f, int v) { return set_any(f.tuned_model.safe_joint, v != 0); }

// Merges a step into one band's six-bit signed value with a bitwise OR, not a sum: 8 on top of 12
// stays 12, and a step of 0 changes nothing.
int add_tuned_mask_step(EncoderFlags& f, int band, int step) {
    // The order has to match the band constants from TunedBass to TunedBand21, because band is the
    // index.
    int* steps[] = {&f.tuned_model.bass_step, &f.tuned_model.alto_step, &f.tuned_model.treble_step,
                    &f.tuned_model.band21_step};
    // -32 to 31 is what six bits hold in two's complement; the band test must come before the
    // array is indexed.
    if (band < TunedBass || band > TunedBand21 || step < -32 || step > 31) return -1;
    // The low six bits of both are joined, then 32 and above is turned back to negative: -12
    // becomes 52 as bits, and on a stored 0 gives 52 - 64 = -12.
    const int bits = (*steps[band] & 63) | (step & 63);
    *steps[band] = bits >= 32 ? bits - 64 : bits;
    return 0;
}
int set_vbr_mode(EncoderFlags& f, int v) { return set_range(f.vbr_mode, v, 0, 4); }
int get_vbr_mode(const EncoderFlags& f) { return f.vbr_mode; }
int set_vbr_quality(EncoderFlags& f, int v) { return set_range(f.vbr_quality, v, 0, 9); }
int get_vbr_quality(const EncoderFlags& f) { return f.vbr_quality; }
int set_abr_kbps(EncoderFlags& f, int v) { return set_any(f.abr_kbps, v); }
int get_abr_kbps(const EncoderFlags& f) { return f.abr_kbps; }
int set_vbr_min_kbps(EncoderFlags& f, int v) { return set_any(f.vbr_min_kbps, v); }
int get_vbr_min_kbps(const EncoderFlags& f) { return f.vbr_min_kbps; }
int set_vbr_max_kbps(EncoderFlags& f, int v) { return set_any(f.vbr_max_kbps, v); }
int get_vbr_max_kbps(const EncoderFlags& f) { return f.vbr_max_kbps; }
int set_vbr_min_strict(EncoderFlags& f, int v) { return set_flag(f.vbr_min_strict, v); }
int set_lowpass_hz(EncoderFlags& f, int v) { return set_any(f.lowpass_hz, v); }
int set_lowpass_width_hz(EncoderFlags& f, int v) { return set_any(f.lowpass_width_hz, v); }
int set_highpass_hz(EncoderFlags& f, int v) { return set_any(f.highpass_hz, v); }
int set_highpass_width_hz(EncoderFlags& f, int v) { return set_any(f.highpass_width_hz, v); }
int set_ath_alone(EncoderFlags& f, int v) { return set_any(f.ath_alone, v); }
int set_ath_alone_short(EncoderFlags& f, int v) { return set_any(f.ath_alone_short, v); }
int set_ath_off(EncoderFlags& f, int v) { return set_any(f.ath_off, v); }
int set_ath_formula(EncoderFlags& f, int v) { return set_any(f.ath_formula, v); }
int set_ath_drop_db(EncoderFlags& f, float v) { return set_any(f.ath_drop_db, v); }
int set_ath_adjust_type(EncoderFlags& f, int v) { return set_any(f.ath_adjust_type, v); }
int set_ath_loudness_approx(EncoderFlags& f, int v) { return set_any(f.ath_loudness_approx, v); }
int set_ath_adjust_sensitivity_db(EncoderFlags& f, float v) {
    return set_any(f.ath_adjust_sensitivity_db, v);
}
int set_tonality_limit_hz(EncoderFlags& f, int v) { return set_any(f.tonality_limit_hz, v); }

// A 0 sets ShortBlocksAllowed whatever the mode was, so it also cancels an earlier
// set_all_short_blocks(1).
int set_no_short_blocks(EncoderFlags& f, int v) {
    if (v != 0 && v != 1) return -1;
    f.short_block_mode = v ? ShortBlocksDispensed : ShortBlocksAllowed;
    return 0;
}

int set_all_short_blocks(EncoderFlags& f, int v) {
    if (v != 0 && v != 1) return -1;
    // A 0 undoes only the forced mode; ShortBlocksDispensed and ShortBlocksNotSet stay as they
    // are.
    if (v)
        f.short_block_mode = ShortBlocksForced;
    else if (f.short_block_mode == ShortBlocksForced)
        f.short_block_mode = ShortBlocksAllowed;
    return 0;
}

int set_temporal_masking(EncoderFlags& f, int v) { return set_flag(f.temporal_masking, v); }

int set_interchannel_ratio(EncoderFlags& f, float v) {
    // The negated range test also refuses NaN, for which both comparisons are false; v < 0 || v >
    // 1 would let it through.
    if (!(v >= 0.0f && v <= 1.0f)) return -1;
    f.interchannel_ratio = v;
    return 0;
}

int set_emphasis_code(EncoderFlags& f, int v) { return set_range(f.emphasis_code, v, 0, 3); }
int set_ms_mask_fix(EncoderFlags& f, double v) { return set_any(f.ms_mask_fix, v); }

int set_tune(EncoderFlags& f, float v) {
    f.tune_value = v;
    f.tune_enabled = 1;
    return 0;
}

// Swaps the file in a slot and hands back the one it held, closing neither. A nullptr means that
// the slot held no file or that its number is out of range, in which case the new file was not
// stored.
FILE* set_psy_tune_file(EncoderFlags& f, int slot, FILE* file) {
    if (slot < 0 || slot >= static_cast<int>(f.psy_tune_files.size())) return nullptr;
    FILE* previous = f.psy_tune_files[slot];
    f.psy_tune_files[slot] = file;
    return previous;
}

int set_cpu_switch(EncoderFlags& f, int which, int v) {
    // Only 1 switches on; every other value switches off. An unknown number in which changes
    // nothing and still returns 0.
    int stored = v == 1 ? 1 : 0;
    switch (which) {
        case 1: f.cpu_switch_mmx = stored; break;
        case 2: f.cpu_switch_3dnow = stored; break;
        case 3: f.cpu_switch_sse = stored; break;
        default: break;
    }
    return 0;
}

int set_thread_count(EncoderFlags& f, int v) {
    if (v != 1 && v != 2) return -1;
    f.state->parallel_analysis = v == 2;
    return 0;
}

// The version 2 tag keeps room for the frames the gains are written into.
int set_replay_gain(EncoderFlags& f, int v) {
    // Checked first, so a refused value leaves the tag flags untouched as well.
    if (set_flag(f.replay_gain, v) != 0) return -1;
    int& id3_flags = f.state->tags.id3.flags;
    id3_flags = v ? id3_flags | ID3_GAIN_ROOM : id3_flags & ~ID3_GAIN_ROOM;
    return 0;
}
int get_replay_gain(const EncoderFlags& f) { return f.replay_gain; }

int get_mpeg_version(const EncoderFlags& f) { return f.mpeg_version; }
int get_delay_samples(const EncoderFlags& f) { return f.delay_samples; }
int get_padding_samples(const EncoderFlags& f) { return f.padding_samples; }
int get_samples_per_frame(const EncoderFlags& f) { return f.samples_per_frame; }
int get_frames_done(const EncoderFlags& f) { return f.frames_done; }

int estimate_total_frames(const EncoderFlags& f) {
    if (f.input_rate_hz <= 0 || f.samples_per_frame <= 0) return 0;
    // Converting to double first keeps the product from overflowing 32 bits. For 441000 samples at
    // 44100 Hz in and out with 1152 samples per frame it is 2 + 382.8125, rounded to 385.
    double frames = 2.0 + static_cast<double>(f.sample_count) * f.output_rate_hz /
                              (static_cast<double>(f.input_rate_hz) * f.samples_per_frame);
    return round_even(frames);  // saturates: a long input at a tiny rate has more frames than an int
}

}  // namespace korb

namespace korb {

// An unconfigured encoder answers -3 but is released all the same, so that a
// record whose configuration was refused does not leak.
int encoder_close(EncoderFlags* flags) {
    if (!flags || !flags->state) return -3;
    // Read before the state is freed; the mark decides only the answer, not whether memory is
    // released.
    int result = flags->state->magic == ENCODER_STATE_MAGIC ? 0 : -3;
    flags->state->magic = 0;
    flags->state.reset();
    // Comes last, since the record is used up to here. After it the caller's pointer is dangling,
    // while a record of the caller's own stays and needs encoder_init before further use.
    if (flags->library_owned) delete flags;
    return result;
}

}  // namespace korb
