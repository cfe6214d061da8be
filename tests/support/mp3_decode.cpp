/*
 * Decodes MP3 streams with two independent libraries, libmpg123 and libmad, and takes frame
 * headers and side information apart without decoding any audio. The mpg123 variants share one
 * loop that passes formats, audio and errors to callbacks. The frame lister walks a stream by each
 * header's computed length, or by searching for the next header when the bitrate is free format.
 */
#include "mp3_decode.h"

#include <mad.h>
#include <mpg123.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korb::test {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every frame libmpg123 decodes, in the output format and with the gapless
// trimming the flags ask for; returns the stream's length in frames as the
// library understands it.
template <typename OnFormat, typename OnAudio, typename OnError>
static long run_mpg123(const std::vector<uint8_t>& mp3, long flags, OnFormat on_format, OnAudio on_audio,
                       OnError on_error) {
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h) throw std::runtime_error("mpg123_new failed");
    // Sets the whole flag word instead of adding to the defaults, so gapless trimming is on only
    // when the caller asks for it.
    mpg123_param(h, MPG123_FLAGS, MPG123_QUIET | flags, 0);
    mpg123_open_feed(h);
    // The whole stream is fed at once, so a later request for more data means that the end was
    // reached.
    mpg123_feed(h, mp3.data(), mp3.size());
    for (;;) {
        off_t num;
        unsigned char* audio;
        size_t bytes;
        int r = mpg123_decode_frame(h, &num, &audio, &bytes);
        // A format report carries no audio. It comes ahead of the first samples, so the callbacks
        // know the rate and channels by then.
        if (r == MPG123_NEW_FORMAT) {
            long rate;
            int channels, enc;
            mpg123_getformat(h, &rate, &channels, &enc);
            on_format(static_cast<int>(rate), channels);
            continue;
        }
        if (r == MPG123_OK) {
            // The audio stays in the decoder's own buffer, which the next frame overwrites, so the
            // callback has to copy it.
            on_audio(audio, bytes);
            continue;
        }
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        // The callbacks count errors and give up after the thousandth, which keeps a badly damaged
        // stream from holding the loop.
        if (!on_error()) break;
    }
    long stream_frames = static_cast<long>(mpg123_framelength(h));
    mpg123_delete(h);
    return stream_frames;
}

static Decoded decode_with_mpg123(const std::vector<uint8_t>& mp3, bool gapless) {
    Decoded d;
    d.stream_frames = run_mpg123(
        mp3, MPG123_FORCE_FLOAT | (gapless ? MPG123_GAPLESS : 0),
        [&](int rate, int channels) {
            d.rate = rate;
            d.channels = channels;
        },
        [&](const unsigned char* audio, size_t bytes) {
            ++d.frames;
            const float* f = reinterpret_cast<const float*>(audio);
            d.samples.insert(d.samples.end(), f, f + bytes / sizeof(float));
        },
        [&] { return ++d.errors <= 1000; });
    return d;
}

Decoded decode_mpg123(const std::vector<uint8_t>& mp3) { return decode_with_mpg123(mp3, false); }

Decoded decode_mpg123_gapless(const std::vector<uint8_t>& mp3) { return decode_with_mpg123(mp3, true); }

Decoded16 decode_mpg123_int16(const std::vector<uint8_t>& mp3) {
    Decoded16 d;
    // Serves only as the limit for giving up; the result does not report it.
    int errors = 0;
    run_mpg123(
        mp3, 0,
        [&](int rate, int channels) {
            d.rate = rate;
            d.channels = channels;
        },
        [&](const unsigned char* audio, size_t bytes) {
            ++d.frames;
            const int16_t* s = reinterpret_cast<const int16_t*>(audio);
            d.samples.insert(d.samples.end(), s, s + bytes / sizeof(int16_t));
        },
        [&] { return ++errors <= 1000; });
    return d;
}

static float mad_to_float(mad_fixed_t v) { return static_cast<float>(mad_f_todouble(v)); }

Decoded decode_mad(const std::vector<uint8_t>& mp3) {
    Decoded d;
    mad_stream stream;
    mad_frame frame;
    mad_synth synth;
    mad_stream_init(&stream);
    mad_frame_init(&frame);
    mad_synth_init(&synth);
    // libmad reads up to MAD_BUFFER_GUARD bytes past the end of the last frame.
    std::vector<uint8_t> buffer(mp3);
    buffer.resize(mp3.size() + MAD_BUFFER_GUARD, 0);
    mad_stream_buffer(&stream, buffer.data(), buffer.size());
    for (;;) {
        if (mad_frame_decode(&frame, &stream) != 0) {
            // Running out of buffer is the normal end of the stream, not an error.
            if (stream.error == MAD_ERROR_BUFLEN) break;
            if (!MAD_RECOVERABLE(stream.error)) {
                ++d.errors;
                break;
            }
            // Skipping a leading tag or the zero guard is not a decoding error.
            if (stream.error != MAD_ERROR_LOSTSYNC) ++d.errors;
            continue;
        }
        // The guard bytes can look like nothing but a lost sync; a frame that
        // starts inside them is not part of the stream.
        if (static_cast<size_t>(stream.this_frame - buffer.data()) >= mp3.size()) break;
        // The synthesis filter carries state from frame to frame, so one synth object serves the
        // whole stream, in order.
        mad_synth_frame(&synth, &frame);
        d.rate = static_cast<int>(synth.pcm.samplerate);
        d.channels = synth.pcm.channels;
        ++d.frames;
        for (unsigned i = 0; i < synth.pcm.length; ++i)
            for (unsigned c = 0; c < synth.pcm.channels; ++c)
                d.samples.push_back(mad_to_float(synth.pcm.samples[c][i]));
    }
    mad_synth_finish(&synth);
    mad_frame_finish(&frame);
    mad_stream_finish(&stream);
    return d;
}

// The first row serves MPEG 2 and 2.5, the second MPEG 1. Index 0 is free format; index 15 is
// rejected before the lookup.
static const int bitrates[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
// The rows are MPEG 2, MPEG 1 and MPEG 2.5, in that order.
static const int rates[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};

// Reads the header at offset o and, if they are there, the side information fields. The bytes FF
// FB 90 64 give MPEG 1 Layer III without CRC, 128 kbps, 44100 Hz and a length of 417. On false, h
// may already be overwritten, so use it only on true.
bool parse_frame_header(const std::vector<uint8_t>& b, size_t o, FrameHeader& h) {
    if (o + 4 > b.size() || b[o] != 0xFF || (b[o + 1] & 0xE0) != 0xE0) return false;
    int version_bits = (b[o + 1] >> 3) & 3;
    int layer = (b[o + 1] >> 1) & 3;
    // Version bits 01 are reserved, and layer bits 01 stand for Layer III, the one layer accepted.
    if (version_bits == 1 || layer != 1) return false;
    h = FrameHeader{};
    h.offset = o;
    h.mpeg_version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    h.protected_by_crc = !(b[o + 1] & 1);
    h.bitrate_index = b[o + 2] >> 4;
    int rate_index = (b[o + 2] >> 2) & 3;
    if (h.bitrate_index == 15 || rate_index == 3) return false;
    int row = h.mpeg_version == 1 ? 1 : 0;
    h.bitrate_kbps = bitrates[row][h.bitrate_index];
    h.rate = rates[h.mpeg_version == 1 ? 1 : h.mpeg_version == 2 ? 0 : 2][rate_index];
    h.padding = (b[o + 2] >> 1) & 1;
    h.mode = b[o + 3] >> 6;
    h.mode_extension = (b[o + 3] >> 4) & 3;
    h.copyright = (b[o + 3] >> 3) & 1;
    h.original = (b[o + 3] >> 2) & 1;
    h.emphasis = b[o + 3] & 3;
    // The division rounds down before the padding byte is added: 144000 * 128 / 44100 is 417, or
    // 418 with padding. Free format has no computable length and gets 0.
    h.length = h.bitrate_index ? (h.mpeg_version == 1 ? 144000 : 72000) * h.bitrate_kbps / h.rate + h.padding : 0;
    size_t side = o + 4 + (h.protected_by_crc ? 2 : 0);
    const bool mpeg1 = h.mpeg_version == 1;
    const int nch = h.channels();
    h.granule_count = mpeg1 ? 2 : 1;
    h.side_info_bytes = static_cast<int>(side - o) + (mpeg1 ? (nch == 1 ? 17 : 32) : (nch == 1 ? 9 : 17));
    // The count runs from the start of the header, so it is 36 for MPEG 1 stereo without CRC. A
    // frame cut off before that still counts as a header, with its side information fields left
    // unread.
    if (o + h.side_info_bytes > b.size()) return true;
    size_t bit = side * 8;
    // Takes bits from the most significant end and moves on the shared position, so fields that
    // are not kept must still be read to stay aligned.
    auto read = [&](int n) {
        int v = 0;
        for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        return v;
    };
    h.main_data_begin = read(mpeg1 ? 9 : 8);
    read(mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (mpeg1) read(4 * nch);
    for (int gr = 0; gr < h.granule_count; ++gr)
        for (int ch = 0; ch < nch; ++ch) {
            GranuleSide& g = h.granules[gr][ch];
            g.part2_3_length = read(12);
            g.big_values = read(9);
            g.global_gain = read(8);
            read(mpeg1 ? 4 : 9);
            // Both branches consume 22 bits after the flag, so what follows lines up either way.
            // An MPEG 1 granule takes 59 bits per channel, and stereo fills 20 + 4 * 59 = 256
            // bits, the 32 bytes counted above.
            if (read(1)) {
                g.block_type = read(2);
                g.mixed_block_flag = read(1);
                read(10 + 9);
            } else {
                read(15 + 7);
            }
            read(mpeg1 ? 3 : 2);
        }
    return true;
}

// Sums what the granules declare. With the bit reservoir, part of that data may lie in earlier
// frames, so the sum can exceed the room in this one.
int FrameHeader::main_data_bits() const {
    int bits = 0;
    for (int gr = 0; gr < granule_count; ++gr)
        for (int ch = 0; ch < channels(); ++ch) bits += granules[gr][ch].part2_3_length;
    return bits;
}

std::vector<FrameHeader> list_frames(const std::vector<uint8_t>& mp3) {
    std::vector<FrameHeader> frames;
    // The tag's size field holds 7 bits per byte and leaves out its 10-byte header: size bytes 0,
    // 0, 2, 1 mean 257, so the search starts at 267.
    size_t o = 0;
    // Skip an ID3 version 2 tag.
    if (mp3.size() >= 10 && std::memcmp(mp3.data(), "ID3", 3) == 0)
        o = 10 + ((mp3[6] & 0x7F) << 21 | (mp3[7] & 0x7F) << 14 | (mp3[8] & 0x7F) << 7 | (mp3[9] & 0x7F));
    FrameHeader h;
    while (o < mp3.size() && !parse_frame_header(mp3, o, h)) ++o;
    // The first header is searched for byte by byte, but from there each frame must start exactly
    // where the last one ended. The list stops at the first place that is no header, such as a
    // trailing tag.
    while (parse_frame_header(mp3, o, h)) {
        if (h.length == 0) {
            // Free format: the frame ends where the next header with the same fixed fields starts.
            size_t next = o + 4;
            // A separate header for the candidates, because a failed parse can overwrite its
            // target and h is still needed for the comparison.
            FrameHeader n;
            while (next + 4 <= mp3.size() &&
                   !(parse_frame_header(mp3, next, n) && n.rate == h.rate && n.mode == h.mode &&
                     n.bitrate_index == 0 && n.mpeg_version == h.mpeg_version))
                ++next;
            h.length = static_cast<int>(next - o);
        }
        frames.push_back(h);
        o += h.length;
    }
    return frames;
}

}  // namespace korb::test
