/*
 * Makes MPEG audio and ID3 test inputs and reads WAVE output back. encode_layer2 works in memory
 * through twolame calls, while encode_with_shine goes through files: a child process writes the
 * MP3 and its bytes are then read in. Failures to encode throw, whereas read_wave_file reports an
 * unusable header through its valid flag. put_synchsafe and le32 serve the two byte formats,
 * big-endian for ID3 and little-endian for WAVE.
 */
#include "mpeg_fixtures.h"

#include <twolame.h>

#include <cstring>
#include <stdexcept>

#include "mp3_decode.h"
#include "run_program.h"

namespace korb::test {

namespace {

// The top byte is widened first because a value of 0x80 or more shifted by 24 would not fit in an
// int.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Four bytes of seven bits each, highest first, so no byte has its top bit set: 200 becomes 0, 0,
// 1, 72. Values must stay below 2^28, as higher bits are lost.
void put_synchsafe(std::vector<uint8_t>& out, size_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<uint8_t>(value >> shift & 0x7F));
}

}  // namespace

std::vector<uint8_t> encode_layer2(const Pcm& pcm, int kbps) {
    twolame_options* options = twolame_init();
    if (!options) throw std::runtime_error("twolame_init failed");
    twolame_set_verbosity(options, 0);
    twolame_set_num_channels(options, pcm.channels);
    twolame_set_in_samplerate(options, pcm.rate);
    twolame_set_out_samplerate(options, pcm.rate);
    twolame_set_version(options, pcm.rate >= 32000 ? TWOLAME_MPEG1 : TWOLAME_MPEG2);
    twolame_set_mode(options, pcm.channels == 1 ? TWOLAME_MONO : TWOLAME_STEREO);
    twolame_set_bitrate(options, kbps);
    if (twolame_init_params(options) != 0) {
        twolame_close(&options);
        throw std::runtime_error("twolame refused the settings");
    }
    std::vector<uint8_t> mp2(pcm.samples.size() * 2 + 16384);
    int bytes = twolame_encode_buffer_interleaved(options, pcm.samples.data(), static_cast<int>(pcm.frames()),
                                                  mp2.data(), static_cast<int>(mp2.size()));
    // The flush writes the last partial frame behind the bytes already there. It is skipped after
    // an encoding error, whose negative count would move the pointer before the buffer.
    int flushed = bytes >= 0 ? twolame_encode_flush(options, mp2.data() + bytes, static_cast<int>(mp2.size()) - bytes)
                             : -1;
    twolame_close(&options);
    if (bytes < 0 || flushed < 0) throw std::runtime_error("twolame encode failed");
    mp2.resize(static_cast<size_t>(bytes + flushed));
    return mp2;
}

std::vector<uint8_t> encode_with_shine(const std::string& wav_path, const std::string& mp3_path,
                                       const std::vector<std::string>& options) {
    std::vector<std::string> args = {"shineenc", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(wav_path);
    args.push_back(mp3_path);
    const RunResult r = run_command(args);
    if (r.status != 0) throw std::runtime_error("shineenc failed: " + r.err);
    return read_file(mp3_path);
}

std::vector<uint8_t> id3v2_tag_with_false_frames(size_t picture_bytes, bool footer) {
    // MPEG-2 layer III, 32 kbps, 16 kHz, mono: 144-byte frames.
    constexpr size_t FALSE_FRAME_BYTES = 144;
    const uint8_t false_header[4] = {0xFF, 0xF3, 0x48, 0xC4};
    std::vector<uint8_t> frame_data = {0};  // text encoding
    for (char c : std::string("image/jpeg")) frame_data.push_back(static_cast<uint8_t>(c));
    frame_data.insert(frame_data.end(), {0, 3, 0});  // end of type, front cover, empty description
    // Whole frames only, so the size rounds up: 200 picture bytes give two frames, 288 bytes.
    for (size_t at = 0; at < picture_bytes; at += FALSE_FRAME_BYTES) {
        frame_data.insert(frame_data.end(), false_header, false_header + 4);
        frame_data.resize(frame_data.size() + FALSE_FRAME_BYTES - 4, 0);
    }
    std::vector<uint8_t> body = {'A', 'P', 'I', 'C'};
    put_synchsafe(body, frame_data.size());
    body.insert(body.end(), {0, 0});
    body.insert(body.end(), frame_data.begin(), frame_data.end());

    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, static_cast<uint8_t>(footer ? 0x10 : 0)};
    // The stated size leaves out the 10-byte header and the footer, as ID3v2.4 requires.
    put_synchsafe(tag, body.size());
    tag.insert(tag.end(), body.begin(), body.end());
    if (footer) {
        tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, 0x10});
        put_synchsafe(tag, body.size());
    }
    return tag;
}

WaveFile read_wave_file(const std::string& path) {
    WaveFile w;
    std::vector<uint8_t> b = read_file(path);
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        return w;
    // Both lengths are stored before the checks below, so a caller can inspect them even when
    // valid stays false.
    w.riff_length = le32(b, 4);
    w.data_length = le32(b, 40);
    w.pcm.channels = b[22] | b[23] << 8;
    w.pcm.rate = static_cast<int>(le32(b, 24));
    if (w.pcm.channels < 1 || b[34] != 16 || w.data_length != b.size() - 44) return w;
    w.pcm.samples.resize((b.size() - 44) / 2);
    if (!w.pcm.samples.empty()) std::memcpy(w.pcm.samples.data(), b.data() + 44, w.pcm.samples.size() * 2);
    w.valid = true;
    return w;
}

}  // namespace korb::test
