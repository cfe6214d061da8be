// MPEG audio inputs made at test time: layer II through libtwolame, layer III
// through Debian's shineenc, ID3 version 2 tags full of false frame headers,
// and the WAVE files that decode mode writes, read back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "signals.h"

namespace korb::test {

// Layer II at kbps (MPEG-1 at 32, 44.1 and 48 kHz, MPEG-2 below); stereo
// input is coded in stereo mode, mono input in mono mode.
std::vector<uint8_t> encode_layer2(const Pcm& pcm, int kbps);

// Runs shineenc (quiet) on the WAVE file with the options; the MP3's bytes.
std::vector<uint8_t> encode_with_shine(const std::string& wav_path, const std::string& mp3_path,
                                       const std::vector<std::string>& options = {});

// An ID3 version 2.4 tag with one picture frame of about picture_bytes,
// filled with silent MPEG-2 layer III frames of 16 kHz mono, evenly spaced,
// that a decoder would follow happily; with a footer when asked.
std::vector<uint8_t> id3v2_tag_with_false_frames(size_t picture_bytes, bool footer);

// A 16-bit PCM WAVE file of 44 header bytes, as decode mode writes it. The
// header's data length must match the bytes that follow it.
struct WaveFile {
    bool valid = false;
    uint32_t riff_length = 0;
    uint32_t data_length = 0;
    Pcm pcm;
};
WaveFile read_wave_file(const std::string& path);

}  // namespace korb::test
