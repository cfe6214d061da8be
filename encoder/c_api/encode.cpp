// The C interface's encoding calls: the caller's samples, of any of the three
// types and either layout, copied into the encoder's scale and fed to the
// sample intake; and the flush.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitstream/bit_buffer.h"
#include "c_api/handle.h"
#include "state.h"
#include "tags/id3.h"

using korb::EncoderFlags;

namespace korb::c_api {

void start_stream(korb_encoder& enc) {
    if (enc.started) return;
    EncoderFlags& coder = *enc.coder;
    if (enc.tags_in_stream) {
        coder.state->tags.id3 = enc.settings.state->tags.id3;
        enc.tag_bytes_in_stream = static_cast<int64_t>(id3_v2_tag(coder.state->tags.id3).size());
    }
    restart_bitstream(coder);
    enc.started = true;
}

void note_output(korb_encoder& enc, const uint8_t* bytes, int count) {
    if (count <= 0) return;
    const int64_t header_at = enc.tag_bytes_in_stream + enc.coder->header_frame_bytes;
    for (; enc.first_audio_header_seen < 4; ++enc.first_audio_header_seen) {
        const int64_t at = header_at + enc.first_audio_header_seen - enc.stream_bytes;
        if (at < 0 || at >= count) break;
        enc.first_audio_header[enc.first_audio_header_seen] = bytes[at];
    }
    enc.stream_bytes += count;
}

}  // namespace korb::c_api

namespace {

// Full scale of each sample type in the encoder's 16-bit units; int32 is
// scaled as the encoder's own 32-bit entry scales it. Floats beyond full
// scale are clipped as integers are, and NaN is silence, so that no value
// outside what a PCM sample can hold reaches the analysis.
float to_encoder_scale(int16_t s) { return s; }
float to_encoder_scale(int32_t s) { return static_cast<float>(s) * (1.0f / 65536); }
float to_encoder_scale(float s) { return s == s ? std::clamp(s, -1.0f, 1.0f) * 32768.0f : 0.0f; }

// Why an encoding call cannot go ahead, or KORB_OK.
int check_call(const korb_encoder* enc, int count, const uint8_t* out, int capacity) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    if (!enc->coder) return KORB_ERR_NOT_CONFIGURED;
    if (enc->flushed) return KORB_ERR_FLUSHED;
    if (count < 0) return KORB_ERR_INVALID_SAMPLE_COUNT;
    if (!out) return KORB_ERR_NULL_POINTER;
    const int needed = korb_encoder_max_output_bytes(enc, count);
    if (needed < 0) return needed;
    return capacity < needed ? KORB_ERR_BUFFER_TOO_SMALL : KORB_OK;
}

// Feeds count samples per channel: sample i of channel c is at
// channel[c][i * stride]. Nothing of the caller's is written but out.
template <typename Sample>
int encode(korb_encoder* enc, const Sample* left, const Sample* right, int stride, int count, uint8_t* out,
           int capacity) {
    const int check = check_call(enc, count, out, capacity);
    if (check != KORB_OK) return check;
    const bool stereo = enc->settings.input_channels == 2;
    if (count == 0) return 0;  // the stream has not begun: tags may still come
    if (!left || (stereo && !right)) return KORB_ERR_NULL_POINTER;
    return korb::c_api::guarded([&]() -> int {
        if (static_cast<int>(enc->left.size()) < count) {
            enc->left.resize(count);
            enc->right.resize(count);
        }
        for (int i = 0; i < count; ++i) enc->left[i] = to_encoder_scale(left[static_cast<size_t>(i) * stride]);
        if (stereo)
            for (int i = 0; i < count; ++i) enc->right[i] = to_encoder_scale(right[static_cast<size_t>(i) * stride]);
        korb::c_api::start_stream(*enc);
        const int written = korb::encode_samples_float(*enc->coder, enc->left.data(), enc->right.data(), count, out,
                                                       capacity);
        if (written < 0) return korb::c_api::error_of(written);
        korb::c_api::note_output(*enc, out, written);
        return written;
    });
}

// Ends the file's stream, finally or keeping the buffered samples, and keeps
// its ReplayGain measurement.
int end_file(korb_encoder* enc, uint8_t* out, int capacity, bool continuing) {
    const int check = check_call(enc, 0, out, capacity);
    if (check != KORB_OK) return check;
    if (continuing && enc->coder->write_vbr_header) return KORB_ERR_HEADER_FRAME_ON;
    return korb::c_api::guarded([&]() -> int {
        korb::c_api::start_stream(*enc);
        enc->flushed = true;  // a flush that failed half-way cannot be repeated
        enc->continuing = continuing;
        EncoderFlags& coder = *enc->coder;
        // The room for the measurement is taken first: once bytes are out,
        // nothing may fail and lose them.
        if (coder.replay_gain) enc->measured.emplace_back();
        const int written = continuing ? korb::flush_continuing(coder, out, capacity)
                                       : korb::flush_final(coder, out, capacity);
        if (written < 0) {
            if (coder.replay_gain) enc->measured.pop_back();
            return korb::c_api::error_of(written);
        }
        korb::c_api::note_output(*enc, out, written);
        // The meter that cannot start the next measurement for lack of memory
        // measures no more.
        if (coder.replay_gain && korb::take_track_loudness(coder, enc->measured.back()) != 0)
            enc->measure_failed = true;
        return written;
    });
}

template <typename Sample>
int encode_interleaved(korb_encoder* enc, const Sample* samples, int count, uint8_t* out, int capacity) {
    const int channels = enc ? enc->settings.input_channels : 1;
    return encode(enc, samples, samples ? samples + 1 : nullptr, channels, count, out, capacity);
}

}  // namespace

extern "C" {

// Per call at most: whatever waits in the bit buffer (tags and the reserved
// header frame included), every frame the call can complete at the largest
// frame length, and the version 1 tag. The frames: those that the samples
// already buffered and the new ones (at the output rate, and the padding of a
// flush) fill, and those still waiting for the second thread's analysis.
int korb_encoder_max_output_bytes(const korb_encoder* enc, int count) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    if (!enc->coder) return KORB_ERR_NOT_CONFIGURED;
    if (count < 0) return KORB_ERR_INVALID_SAMPLE_COUNT;
    const EncoderFlags& f = *enc->coder;
    const double rate_ratio = static_cast<double>(f.output_rate_hz) / f.input_rate_hz;
    const int64_t new_samples = static_cast<int64_t>(std::ceil(count * rate_ratio)) + 2;
    constexpr int64_t FLUSH_SAMPLES = 576 + 1152;  // the delay and the last granule's overlap
    const int64_t frames =
        (korb::FRAME_BUFFER_SAMPLES + new_samples + FLUSH_SAMPLES) / f.samples_per_frame + korb::FRAME_BUFFERS + 2;
    const int max_kbps = f.vbr_mode == korb::Cbr ? f.bitrate_kbps : f.vbr_max_kbps;
    const int64_t frame_bytes = (f.mpeg_version + 1) * 72000LL * max_kbps / f.output_rate_hz + 1;
    const int64_t bytes = korb::BIT_BUFFER_BYTES + frames * frame_bytes + 128;
    return bytes > INT32_MAX ? KORB_ERR_INVALID_SAMPLE_COUNT : static_cast<int>(bytes);
}

int korb_encode_int16_interleaved(korb_encoder* enc, const int16_t* samples, int count, uint8_t* out,
                                  int capacity) {
    return encode_interleaved(enc, samples, count, out, capacity);
}

int korb_encode_int16_planar(korb_encoder* enc, const int16_t* left, const int16_t* right, int count, uint8_t* out,
                             int capacity) {
    return encode(enc, left, right, 1, count, out, capacity);
}

int korb_encode_int32_interleaved(korb_encoder* enc, const int32_t* samples, int count, uint8_t* out,
                                  int capacity) {
    return encode_interleaved(enc, samples, count, out, capacity);
}

int korb_encode_int32_planar(korb_encoder* enc, const int32_t* left, const int32_t* right, int count, uint8_t* out,
                             int capacity) {
    return encode(enc, left, right, 1, count, out, capacity);
}

int korb_encode_float_interleaved(korb_encoder* enc, const float* samples, int count, uint8_t* out, int capacity) {
    return encode_interleaved(enc, samples, count, out, capacity);
}

int korb_encode_float_planar(korb_encoder* enc, const float* left, const float* right, int count, uint8_t* out,
                             int capacity) {
    return encode(enc, left, right, 1, count, out, capacity);
}

int korb_encoder_flush(korb_encoder* enc, uint8_t* out, int capacity) { return end_file(enc, out, capacity, false); }

int korb_encoder_flush_continuing(korb_encoder* enc, uint8_t* out, int capacity) {
    return end_file(enc, out, capacity, true);
}

// As the program goes from one output file to the next: a stream that was
// ended finally starts afresh; the next file's stream (tags, reserved header
// frame) begins at its first samples, as the first file's did.
int korb_encoder_start_next_file(korb_encoder* enc) {
    if (!enc) return KORB_ERR_NULL_POINTER;
    if (!enc->coder) return KORB_ERR_NOT_CONFIGURED;
    if (!enc->flushed) return KORB_ERR_NOT_FLUSHED;
    if (!enc->continuing) korb::reset_sample_intake(*enc->coder);
    enc->started = false;
    enc->flushed = false;
    enc->continuing = false;
    enc->stream_bytes = 0;
    enc->tag_bytes_in_stream = 0;
    enc->first_audio_header_seen = 0;
    return KORB_OK;
}

}  // extern "C"
