// The C interface's error texts and version, and the encoder's own negative
// results turned into its errors.
#include "c_api/handle.h"

namespace korb::c_api {

// Maps the encoder's small negative results onto the public codes. The encode and flush calls use
// it when the core returns a negative number, before any output is noted, so a failed call does
// not advance the stream's byte count.
int error_of(int internal_result) {
    switch (internal_result) {
        case -1: return KORB_ERR_BUFFER_TOO_SMALL;
        case -2: return KORB_ERR_OUT_OF_MEMORY;
        case -3: return KORB_ERR_NOT_CONFIGURED;
        case -4: return KORB_ERR_PSY_MODEL;
        // Other negative values, such as -7, become KORB_ERR_INTERNAL, so no private number
        // reaches the caller. Zero and positive values pass unchanged: a byte count of 417 stays
        // 417.
        default: return internal_result < 0 ? KORB_ERR_INTERNAL : internal_result;
    }
}

}  // namespace korb::c_api

extern "C" {

// Accepts any int and returns a string literal, so the pointer stays valid for the whole run and
// the caller must not free it. Known errors begin with the constant's own name, then a colon and
// the explanation.
const char* korb_strerror(int code) {
    // The switch is on a plain int, so the compiler cannot warn about an enumerator left out. A
    // new error code needs its own case here, or it falls through to the default text.
    switch (code) {
        case KORB_OK: return "KORB_OK: success";
        case KORB_ERR_NULL_POINTER: return "KORB_ERR_NULL_POINTER: the encoder or a needed pointer is null";
        case KORB_ERR_OUT_OF_MEMORY: return "KORB_ERR_OUT_OF_MEMORY: memory exhausted";
        case KORB_ERR_NOT_CONFIGURED: return "KORB_ERR_NOT_CONFIGURED: the encoder is not configured";
        case KORB_ERR_PSY_MODEL: return "KORB_ERR_PSY_MODEL: the psychoacoustic model failed";
        // The words "may need" matter: check_call compares the capacity with the worst case from
        // korb_encoder_max_output_bytes before encoding, so a buffer can be refused even though
        // the actual output would have fitted.
        case KORB_ERR_BUFFER_TOO_SMALL:
            return "KORB_ERR_BUFFER_TOO_SMALL: the output buffer is smaller than the call may need";
        case KORB_ERR_CONFIGURED: return "KORB_ERR_CONFIGURED: settings cannot change once configured";
        // The stream begins with the first encoding call that has samples, or with a flush; a call
        // with a count of 0 does not begin it.
        case KORB_ERR_STREAM_STARTED: return "KORB_ERR_STREAM_STARTED: the stream has begun";
        // Holds from the flush until korb_encoder_start_next_file clears the mark, and also after
        // a flush that failed half-way.
        case KORB_ERR_FLUSHED: return "KORB_ERR_FLUSHED: the stream was flushed";
        case KORB_ERR_NOT_FLUSHED: return "KORB_ERR_NOT_FLUSHED: the stream is not flushed yet";
        case KORB_ERR_INVALID_CHANNELS: return "KORB_ERR_INVALID_CHANNELS: channels must be 1 or 2";
        case KORB_ERR_INVALID_INPUT_RATE:
            return "KORB_ERR_INVALID_INPUT_RATE: the input rate must be 1000 to 768000 Hz";
        // From korb_encoder_configure this means the rate lookup itself failed; with a valid rate,
        // the same derivation failure is reported as the bitrate error below.
        case KORB_ERR_INVALID_OUTPUT_RATE:
            return "KORB_ERR_INVALID_OUTPUT_RATE: not an MPEG sample rate for these settings";
        case KORB_ERR_INVALID_BITRATE: return "KORB_ERR_INVALID_BITRATE: not an MPEG bitrate for these settings";
        case KORB_ERR_INVALID_RATE_CONTROL: return "KORB_ERR_INVALID_RATE_CONTROL: not a korb_rate_control";
        case KORB_ERR_INVALID_VBR_QUALITY: return "KORB_ERR_INVALID_VBR_QUALITY: the VBR quality must be 0 to 9";
        case KORB_ERR_INVALID_QUALITY:
            return "KORB_ERR_INVALID_QUALITY: the quality must be 0 to 9 or KORB_QUALITY_AUTO";
        case KORB_ERR_INVALID_MODE: return "KORB_ERR_INVALID_MODE: not a korb_mode";
        case KORB_ERR_INVALID_PRESET:
            return "KORB_ERR_INVALID_PRESET: not a korb_preset nor an average bitrate 8 to 320";
        case KORB_ERR_INVALID_FREQUENCY: return "KORB_ERR_INVALID_FREQUENCY: the filter frequency is out of range";
        case KORB_ERR_INVALID_SCALE: return "KORB_ERR_INVALID_SCALE: the scale must be finite and within -1000000 to 1000000";
        case KORB_ERR_INVALID_SWITCH: return "KORB_ERR_INVALID_SWITCH: an on/off setting must be 0 or 1";
        case KORB_ERR_INVALID_EMPHASIS: return "KORB_ERR_INVALID_EMPHASIS: not a korb_emphasis";
        case KORB_ERR_INVALID_SAMPLE_COUNT: return "KORB_ERR_INVALID_SAMPLE_COUNT: the sample count is negative";
        case KORB_ERR_INVALID_UTF8: return "KORB_ERR_INVALID_UTF8: the text is not well-formed UTF-8";
        case KORB_ERR_TEXT_TOO_LONG: return "KORB_ERR_TEXT_TOO_LONG: the text is longer than a tag takes";
        case KORB_ERR_INVALID_YEAR: return "KORB_ERR_INVALID_YEAR: the year must be 1 to 9999";
        case KORB_ERR_INVALID_TRACK:
            return "KORB_ERR_INVALID_TRACK: the track must be 1 to 255, and the total 0 or track to 255";
        case KORB_ERR_UNKNOWN_GENRE: return "KORB_ERR_UNKNOWN_GENRE: neither a genre name nor a number 0 to 147";
        case KORB_ERR_INVALID_ID3_VERSIONS: return "KORB_ERR_INVALID_ID3_VERSIONS: not a korb_id3_versions";
        case KORB_ERR_NO_HEADER_FRAME: return "KORB_ERR_NO_HEADER_FRAME: the stream has no header frame";
        case KORB_ERR_FILE: return "KORB_ERR_FILE: the file operation failed or the file does not hold the stream";
        case KORB_ERR_INTERNAL: return "KORB_ERR_INTERNAL: an unexpected failure inside the library";
        case KORB_ERR_PRESET_OUT_OF_RANGE:
            return "KORB_ERR_PRESET_OUT_OF_RANGE: a preset's average bitrate must be 8 to 320 kbps";
        case KORB_ERR_INVALID_TUNING: return "KORB_ERR_INVALID_TUNING: the value is outside what the setting takes";
        case KORB_ERR_INVALID_PICTURE: return "KORB_ERR_INVALID_PICTURE: the picture is neither JPEG nor PNG";
        case KORB_ERR_PICTURE_TOO_LARGE: return "KORB_ERR_PICTURE_TOO_LARGE: the picture is larger than 16 MiB";
        case KORB_ERR_NO_REPLAY_GAIN: return "KORB_ERR_NO_REPLAY_GAIN: the encoder does not measure ReplayGain";
        // Raised only for a continuing flush, and before the stream is marked as flushed, so the
        // caller can still end it with korb_encoder_flush.
        case KORB_ERR_HEADER_FRAME_ON:
            return "KORB_ERR_HEADER_FRAME_ON: a stream with a header frame cannot go on into a next file";
        // Also reached by positive numbers, such as a byte count passed here by mistake, so the
        // result is never null.
        default: return "unknown korb_error code";
    }
}

const char* korb_version(void) { return korb::version_short(); }

}  // extern "C"
