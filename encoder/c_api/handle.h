// The encoder behind the C interface's korb_encoder*: the caller's settings
// as given, and the encoder configured from a copy of them.
#pragma once
#include <korb/korb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "korb.h"

struct korb_encoder {
    // The settings and tags as the caller gave them; never configured, so
    // that the configuration cannot rewrite them.
    korb::EncoderFlags settings;
    bool tags_in_stream = true;

    // The configured copy; null until korb_encoder_configure succeeds.
    std::unique_ptr<korb::EncoderFlags> coder;
    bool started = false;  // the file's bitstream began: tags and reserved header frame went in
    bool flushed = false;
    bool continuing = false;  // the flush kept the buffered samples for the next file

    // The ReplayGain measurement of every file ended so far, for the album.
    std::vector<korb::TrackLoudness> measured;
    bool measure_failed = false;  // memory ran out for a measurement: no gains are known

    // What has left for the caller, for the header frame: the stream's length,
    // the version 2 tag at its start, and the first audio frame's header.
    int64_t stream_bytes = 0;
    int64_t tag_bytes_in_stream = 0;
    std::array<uint8_t, 4> first_audio_header{};
    int first_audio_header_seen = 0;

    // The caller's samples in the encoder's scale (16-bit units), grown to the
    // largest block fed.
    std::vector<float> left, right;
};

namespace korb::c_api {

// The largest factor of a scale: beyond it the encoder's arithmetic
// overflows, and far smaller ones already drive any input to full scale.
constexpr float SCALE_LIMIT = 1e6f;

// Runs a call's body; an exception never crosses into the caller's C code.
template <typename Body>
int guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KORB_ERR_OUT_OF_MEMORY;
    } catch (...) {
        return KORB_ERR_INTERNAL;
    }
}

// A settings call: refused for a null handle and once configured.
template <typename Body>
int change_settings(korb_encoder* enc, Body body) noexcept {
    if (!enc) return KORB_ERR_NULL_POINTER;
    if (enc->coder) return KORB_ERR_CONFIGURED;
    return guarded([&] { return body(enc->settings); });
}

// A read of the settled configuration: refused for a null handle and before
// korb_encoder_configure.
template <typename Read>
int read_settled(const korb_encoder* enc, Read read) noexcept {
    if (!enc) return KORB_ERR_NULL_POINTER;
    return enc->coder ? read(*enc->coder) : KORB_ERR_NOT_CONFIGURED;
}

// A tag call: refused for a null handle and once the stream began.
template <typename Body>
int change_tags(korb_encoder* enc, Body body) noexcept {
    if (!enc) return KORB_ERR_NULL_POINTER;
    if (enc->started) return KORB_ERR_STREAM_STARTED;
    return guarded([&] { return body(enc->settings); });
}

// The stream's start, at the first encoding call or the flush: the tags (when
// the stream carries them) and the reserved header frame go into the bit buffer.
void start_stream(korb_encoder& enc);

// Counts the bytes handed out and keeps the first audio frame's header.
void note_output(korb_encoder& enc, const uint8_t* bytes, int count);

// The encoder's own negative results as the C interface's errors.
int error_of(int internal_result);

}  // namespace korb::c_api
