#include "mpeg_decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

#include "common/numeric.h"
#include "vbr_header_reader.h"

namespace korb {

struct MpegDecoder {
    mpg123_handle* handle = nullptr;
    int channels = 0;  // of the decoder's output format
    bool header_seen = false;
    bool frame_pending = false;  // a frame is parsed and not yet decoded
    VbrHeaderInfo vbr;
};

void MpegDecoderDeleter::operator()(MpegDecoder* decoder) const {
    if (!decoder) return;
    mpg123_delete(decoder->handle);
    delete decoder;
}

namespace {

bool library_ready() {
    static const bool ready = mpg123_init() == MPG123_OK;
    return ready;
}

// 16-bit samples at the stream's own rate and channel count: no resampling,
// no gapless trimming of the library's own (the front end trims), and the
// VBR header frame left to read_vbr_header.
bool configure(mpg123_handle* handle, bool quiet) {
    long flags = MPG123_IGNORE_INFOFRAME | MPG123_SKIP_ID3V2 | (quiet ? MPG123_QUIET : 0);
    if (mpg123_param(handle, MPG123_FLAGS, flags, 0) != MPG123_OK) return false;
    // Reused input buffers, so that feeding takes no memory once warmed up.
    mpg123_param(handle, MPG123_FEEDPOOL, 8, 0);
    if (mpg123_format_none(handle) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (size_t i = 0; i < rate_count; ++i)
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
    return mpg123_open_feed(handle) == MPG123_OK;
}

int frame_samples_of(const mpg123_frameinfo2& frame) {
    if (frame.layer == 1) return 384;
    if (frame.layer == 2 || frame.version == MPG123_1_0) return 1152;
    return 576;
}

// True for a VBR header frame, parsed and not yet decoded; its facts are kept.
bool is_header_frame(MpegDecoder& d) {
    unsigned long header = 0;
    unsigned char* body = nullptr;
    size_t body_bytes = 0;
    if (mpg123_framedata(d.handle, &header, &body, &body_bytes) != MPG123_OK || !body) return false;
    std::array<uint8_t, VBR_HEADER_PROBE_BYTES> probe{};
    for (int i = 0; i < 4; ++i) probe[i] = static_cast<uint8_t>(header >> (24 - 8 * i));
    std::memcpy(probe.data() + 4, body, std::min(body_bytes, probe.size() - 4));
    return read_vbr_header(d.vbr, probe) == 1;
}

void fill_info(MpegDecoder& d, MpegInputInfo& info, int* enc_delay, int* enc_padding) {
    mpg123_frameinfo2 frame{};
    if (mpg123_info2(d.handle, &frame) != MPG123_OK) return;
    info.header_parsed = 1;
    info.channels = d.channels;
    info.sample_rate = static_cast<int>(frame.rate);
    info.mode = frame.mode;
    info.mode_ext = frame.mode_ext;
    info.frame_samples = frame_samples_of(frame);
    info.free_format = frame.bitrate == 0;
    info.frame_bitrate_kbps =
        frame.rate > 0 ? round_even(8.0 * frame.framesize * frame.rate / (info.frame_samples * 1000.0)) : 0;
    if (d.vbr.frames > 0) {
        info.total_frames = d.vbr.frames;
        uint64_t samples = static_cast<uint64_t>(d.vbr.frames) * static_cast<uint64_t>(info.frame_samples);
        // A count that does not fit stays as it was rather than wrapping.
        if (samples < UINT32_MAX) info.stream_samples = static_cast<uint32_t>(samples);
        if (enc_delay) *enc_delay = d.vbr.enc_delay;
        if (enc_padding) *enc_padding = d.vbr.enc_padding;
    }
}

// Frames are parsed and decoded in two steps, so that the VBR header frame is
// never decoded: it leaves no trace in the decoder's state, and the music
// decodes to the very samples of a decoder that knows the header itself.
int decode(MpegDecoder& d, const uint8_t* bytes, size_t length, MpegChannel& left, MpegChannel& right,
           MpegInputInfo& info, int* enc_delay, int* enc_padding) {
    if (length > 0 && mpg123_feed(d.handle, bytes, length) != MPG123_OK) return -1;
    for (;;) {
        if (!d.frame_pending) {
            int result = mpg123_framebyframe_next(d.handle);
            if (result == MPG123_NEED_MORE) return 0;
            if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int encoding = 0;
                if (mpg123_getformat(d.handle, &rate, &d.channels, &encoding) != MPG123_OK) return -1;
            } else if (result != MPG123_OK) {
                return -1;
            }
            d.frame_pending = true;
            if (!d.header_seen) {
                d.header_seen = true;
                if (is_header_frame(d)) d.frame_pending = false;
                fill_info(d, info, enc_delay, enc_padding);
                return 0;
            }
        }
        d.frame_pending = false;
        off_t frame_offset = 0;
        unsigned char* audio = nullptr;
        size_t audio_bytes = 0;
        if (mpg123_framebyframe_decode(d.handle, &frame_offset, &audio, &audio_bytes) != MPG123_OK) return -1;
        if (audio_bytes == 0 || !audio) continue;
        fill_info(d, info, enc_delay, enc_padding);
        if (d.channels != 1 && d.channels != 2) return -1;
        const size_t samples = std::min<size_t>(audio_bytes / (2 * d.channels), MPEG_MAX_FRAME_SAMPLES);
        const int16_t* pcm = reinterpret_cast<const int16_t*>(audio);
        if (d.channels == 1) {
            std::copy_n(pcm, samples, left.begin());
        } else {
            for (size_t i = 0; i < samples; ++i) {
                left[i] = pcm[2 * i];
                right[i] = pcm[2 * i + 1];
            }
        }
        return static_cast<int>(samples);
    }
}

}  // namespace

MpegDecoderHandle mpeg_decoder_init(bool quiet) {
    if (!library_ready()) return nullptr;
    MpegDecoderHandle decoder(new MpegDecoder);
    decoder->handle = mpg123_new(nullptr, nullptr);
    if (!decoder->handle || !configure(decoder->handle, quiet)) return nullptr;
    return decoder;
}

int mpeg_decode_frame(MpegDecoder& decoder, const uint8_t* bytes, size_t length, MpegChannel& left,
                      MpegChannel& right, MpegInputInfo& info) {
    return decode(decoder, bytes, length, left, right, info, nullptr, nullptr);
}

int mpeg_decode_frame_with_delays(MpegDecoder& decoder, const uint8_t* bytes, size_t length,
                                  MpegChannel& left, MpegChannel& right, MpegInputInfo& info,
                                  int& enc_delay, int& enc_padding) {
    return decode(decoder, bytes, length, left, right, info, &enc_delay, &enc_padding);
}

}  // namespace korb
