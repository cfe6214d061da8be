// The C interface's encoder handle and its settings calls, each checked
// before it reaches the settings record.
#include <cmath>

#include "c_api/handle.h"
#include "tables/stream_tables.h"

using korb::EncoderFlags;
using korb::c_api::change_settings;

namespace {

// A bitrate of the MPEG-1 or the MPEG-2 table (index 0, free format, is none).
bool is_mpeg_bitrate(int kbps) {
    // Either table will do, because the output rate that decides between them may not be set yet:
    // 320 is only in the MPEG-1 table, 144 only in the MPEG-2 one, and 200 in neither.
    return korb::bitrate_index_of(kbps, 1) > 0 || korb::bitrate_index_of(kbps, 0) > 0;
}

// 0 stands for a limit that is not given.
bool is_limit(int kbps) { return kbps == 0 || is_mpeg_bitrate(kbps); }

// 0 is left out, so callers that give 0 or a negative number a meaning have to let it through
// themselves.
bool is_filter_frequency(int hz) { return hz >= 1 && hz <= 50000; }

// The named presets are tested as one range, so a new one must get a number between these two ends
// to be accepted. From 8 to 320 the number is a bitrate to aim at and need not be in a table: 200
// passes here but not in korb_encoder_set_bitrate.
bool is_preset(int preset) {
    return (preset >= KORB_PRESET_STANDARD && preset <= KORB_PRESET_FAST_MEDIUM) || (preset >= 8 && preset <= 320);
}

}  // namespace

extern "C" {

// Uses the nothrow form of new, since an exception must not reach C code. A handle is handed out
// only with its settings initialised; until then a failure deletes it and gives null.
korb_encoder* korb_encoder_new(void) {
    auto* enc = new (std::nothrow) korb_encoder;
    if (!enc) return nullptr;
    if (korb::encoder_init(enc->settings) != 0) {
        delete enc;
        return nullptr;
    }
    return enc;
}

// Null is allowed, as delete ignores it. The configured copy, the sample buffers and the
// measurements go with the handle.
void korb_encoder_free(korb_encoder* enc) { delete enc; }

int korb_encoder_set_input_rate(korb_encoder* enc, int hz) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The input may have a rate that MPEG audio lacks, such as 96000, so only a wide range is
        // checked and not the rate table.
        if (hz < 1000 || hz > 768000) return KORB_ERR_INVALID_INPUT_RATE;
        korb::set_input_rate_hz(f, hz);
        return KORB_OK;
    });
}

int korb_encoder_set_channels(korb_encoder* enc, int channels) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The setter judges the value itself, and its nonzero result becomes the error of this
        // interface.
        return korb::set_input_channels(f, channels) == 0 ? KORB_OK : KORB_ERR_INVALID_CHANNELS;
    });
}

int korb_encoder_set_output_rate(korb_encoder* enc, int hz) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // 0 skips the lookup as the value for no rate given. Any other rate must be one the
        // encoder can write: 44100 passes, 44000 does not.
        if (hz != 0 && korb::rate_index_of(hz).index < 0) return KORB_ERR_INVALID_OUTPUT_RATE;
        korb::set_output_rate_hz(f, hz);
        return KORB_OK;
    });
}

int korb_encoder_set_rate_control(korb_encoder* enc, int rate_control) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The modes are compared one by one and not as a range, so that a number without a name in
        // this interface never reaches the encoder.
        if (rate_control != KORB_CBR && rate_control != KORB_VBR && rate_control != KORB_ABR &&
            rate_control != KORB_VBR_NEW)
            return KORB_ERR_INVALID_RATE_CONTROL;
        korb::set_vbr_mode(f, rate_control);  // the values are the encoder's own
        return KORB_OK;
    });
}

int korb_encoder_set_bitrate(korb_encoder* enc, int kbps) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (!is_mpeg_bitrate(kbps)) return KORB_ERR_INVALID_BITRATE;
        korb::set_bitrate_kbps(f, kbps);
        return KORB_OK;
    });
}

int korb_encoder_set_abr_bitrate(korb_encoder* enc, int kbps) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // An average need not be a bitrate that a single frame can have, so any whole number in
        // the range is taken, 200 for example.
        if (kbps < 8 || kbps > 320) return KORB_ERR_INVALID_BITRATE;
        korb::set_abr_kbps(f, kbps);
        return KORB_OK;
    });
}

int korb_encoder_set_vbr_quality(korb_encoder* enc, int quality) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        return korb::set_vbr_quality(f, quality) == 0 ? KORB_OK : KORB_ERR_INVALID_VBR_QUALITY;
    });
}

int korb_encoder_set_vbr_limits(korb_encoder* enc, int min_kbps, int max_kbps) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // A maximum of 0 is no bound, so it is left out of the comparison: 128 with 0 passes, 128
        // with 128 passes, 192 with 128 is refused. Both values are checked before either is
        // stored, so a refusal changes neither.
        if (!is_limit(min_kbps) || !is_limit(max_kbps) || (max_kbps != 0 && min_kbps > max_kbps))
            return KORB_ERR_INVALID_BITRATE;
        korb::set_vbr_min_kbps(f, min_kbps);
        korb::set_vbr_max_kbps(f, max_kbps);
        return KORB_OK;
    });
}

int korb_encoder_set_preset(korb_encoder* enc, int preset) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (!is_preset(preset)) return KORB_ERR_INVALID_PRESET;
        korb::apply_preset(f, preset);
        return KORB_OK;
    });
}

int korb_encoder_set_mode(korb_encoder* enc, int mode) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        return korb::set_channel_mode(f, mode) == 0 ? KORB_OK : KORB_ERR_INVALID_MODE;
    });
}

int korb_encoder_set_quality(korb_encoder* enc, int quality) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The automatic value is tested by name, apart from the levels 0 to 9.
        if (quality != KORB_QUALITY_AUTO && (quality < 0 || quality > 9)) return KORB_ERR_INVALID_QUALITY;
        korb::set_quality_level(f, quality);
        return KORB_OK;
    });
}

int korb_encoder_set_lowpass(korb_encoder* enc, int hz) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // Two special values pass besides a frequency from 1 to 50000; the highpass below has only
        // 0 as its special value.
        if (hz != KORB_LOWPASS_AUTO && hz != KORB_LOWPASS_NONE && !is_filter_frequency(hz))
            return KORB_ERR_INVALID_FREQUENCY;
        korb::set_lowpass_hz(f, hz);
        return KORB_OK;
    });
}

int korb_encoder_set_highpass(korb_encoder* enc, int hz) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        if (hz != 0 && !is_filter_frequency(hz)) return KORB_ERR_INVALID_FREQUENCY;
        korb::set_highpass_hz(f, hz);
        return KORB_OK;
    });
}

int korb_encoder_set_scale(korb_encoder* enc, float scale) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // The test for a finite number is needed because NaN compares false with everything and
        // would slip past the limit. The limit holds for the size alone, so -1, which turns the
        // signal over, is accepted.
        if (!std::isfinite(scale) || std::fabs(scale) > korb::c_api::SCALE_LIMIT) return KORB_ERR_INVALID_SCALE;
        korb::set_input_gain(f, scale);
        return KORB_OK;
    });
}

int korb_encoder_set_header_frame(korb_encoder* enc, int on) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        return korb::set_write_vbr_header(f, on) == 0 ? KORB_OK : KORB_ERR_INVALID_SWITCH;
    });
}

int korb_encoder_set_crc(korb_encoder* enc, int on) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        return korb::set_crc_protected(f, on) == 0 ? KORB_OK : KORB_ERR_INVALID_SWITCH;
    });
}

int korb_encoder_set_copyright(korb_encoder* enc, int on) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        return korb::set_copyright_bit(f, on) == 0 ? KORB_OK : KORB_ERR_INVALID_SWITCH;
    });
}

int korb_encoder_set_original(korb_encoder* enc, int on) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        return korb::set_original_bit(f, on) == 0 ? KORB_OK : KORB_ERR_INVALID_SWITCH;
    });
}

int korb_encoder_set_emphasis(korb_encoder* enc, int emphasis) {
    return change_settings(enc, [&](EncoderFlags& f) -> int {
        // MPEG reserves one of the four codes of this header field, so the allowed ones are named
        // instead of tested as a range.
        if (emphasis != KORB_EMPHASIS_NONE && emphasis != KORB_EMPHASIS_50_15 && emphasis != KORB_EMPHASIS_CCITT)
            return KORB_ERR_INVALID_EMPHASIS;
        korb::set_emphasis_code(f, emphasis);
        return KORB_OK;
    });
}

}  // extern "C"

