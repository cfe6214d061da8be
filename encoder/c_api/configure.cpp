// Settling the configuration of a C interface encoder on a copy of its
// settings, and reading the settled values.
#include "c_api/handle.h"
#include "state.h"
#include "tables/stream_tables.h"
#include "tags/vbr_header.h"

using korb::EncoderFlags;
using korb::c_api::read_settled;

extern "C" {

// The copy is configured without tags and without the header frame: both
// belong to the stream's start (start_stream), so that tags may still be set.
// Without them the configuration is the same, and so are the stream's bytes.
int korb_encoder_configure(korb_encoder* enc) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    // Tested before the configured check, so a repeated call gives KORB_OK only until the stream
    // starts, and this error from then on.
    if (enc->started) return KORB_ERR_STREAM_STARTED;
    // A second call leaves the existing working copy alone and derives nothing again.
    if (enc->coder) return KORB_OK;
    return korb::c_api::guarded([&]() -> int {
        // The copy stays in this local pointer until everything has succeeded. Each early return
        // below destroys it and leaves enc->coder null, so a failed call leaves the encoder
        // unconfigured.
        auto coder = std::unique_ptr<EncoderFlags>(new (std::nothrow) EncoderFlags);
        if (!coder || korb::encoder_init(*coder) != 0) return KORB_ERR_OUT_OF_MEMORY;
        if (korb::encoder_copy_settings(*coder, enc->settings) != 0) return KORB_ERR_INTERNAL;
        // Only the copy loses its tags. They stay in enc->settings, from which start_stream copies
        // them back when tags_in_stream is set.
        coder->state->tags.id3 = korb::Id3Settings{};
        // Kept aside because derive_configuration must see the flag as 0.
        const int header_frame = coder->write_vbr_header;
        coder->write_vbr_header = 0;
        const int result = korb::derive_configuration(*coder);
        if (result == -2) return KORB_ERR_OUT_OF_MEMORY;
        // The result does not tell which setting was refused, so the output rate is looked up
        // again: a negative index blames the rate, and any other failure is reported as the
        // bitrate.
        if (result != 0)
            return korb::rate_index_of(coder->output_rate_hz).index < 0 ? KORB_ERR_INVALID_OUTPUT_RATE
                                                                        : KORB_ERR_INVALID_BITRATE;
        // Must come back before the copy is handed over, since the header frame size getter and
        // the check for a continuing flush both read this flag from enc->coder.
        coder->write_vbr_header = header_frame;
        // From here on enc->coder is non-null, which is the test the encoding calls use for a
        // configured encoder.
        enc->coder = std::move(coder);
        return KORB_OK;
    });
}

int korb_encoder_get_output_rate(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.output_rate_hz; });
}

int korb_encoder_get_mpeg_version(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int {
        // The version times ten. When mpeg_version is not 1, the output rate separates the two
        // lower versions: 22050 Hz gives 20 and 11025 Hz gives 25.
        return f.mpeg_version == 1 ? 10 : f.output_rate_hz >= 16000 ? 20 : 25;
    });
}

int korb_encoder_get_rate_control(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.vbr_mode; });
}

int korb_encoder_get_bitrate(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int {
        // Constant bitrate gives the fixed rate and average bitrate its target; the remaining
        // modes have no single rate and give 0.
        return f.vbr_mode == korb::Cbr ? f.bitrate_kbps : f.vbr_mode == korb::Abr ? f.abr_kbps : 0;
    });
}

int korb_encoder_get_vbr_min_bitrate(const korb_encoder* enc) {
    // Zero means no limit applies, as in constant bitrate; average bitrate reports its limits like
    // the variable modes.
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.vbr_mode == korb::Cbr ? 0 : f.vbr_min_kbps; });
}

int korb_encoder_get_vbr_max_bitrate(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.vbr_mode == korb::Cbr ? 0 : f.vbr_max_kbps; });
}

int korb_encoder_get_mode(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.channel_mode; });
}

int korb_encoder_get_quality(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.quality_level; });
}

int korb_encoder_get_vbr_quality(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.vbr_quality; });
}

int korb_encoder_get_lowpass(const korb_encoder* enc) {
    // Zero and negative settings both come out as 0, so callers never see a negative frequency.
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.lowpass_hz > 0 ? f.lowpass_hz : 0; });
}

int korb_encoder_get_samples_per_frame(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.samples_per_frame; });
}

int korb_encoder_get_delay(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.delay_samples; });
}

int korb_encoder_get_padding(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.padding_samples; });
}

int korb_encoder_get_frames(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int { return f.frames_done; });
}

int korb_encoder_get_header_frame_size(const korb_encoder* enc) {
    return read_settled(enc, [](const EncoderFlags& f) -> int {
        return f.write_vbr_header ? korb::vbr_header_frame_bytes(f, f.state->config) : 0;
    });
}

}  // extern "C"
