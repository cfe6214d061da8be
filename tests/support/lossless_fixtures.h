// FLAC and Ogg Vorbis files made at test time with the formats' own
// libraries, PCM WAVE files of any width, and an independent Ogg decode.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace korb::test {

using Bytes = std::vector<uint8_t>;

struct FlacLayout {
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    std::vector<int32_t> samples;       // interleaved, signed, at the width in bits
    std::vector<std::string> comments;  // "NAME=value"
    bool length_known = true;           // false: the stream information gives no sample count
    bool seek_table = false;
    unsigned block_size = 0;            // 0: the encoder's choice
    struct Picture {
        uint32_t type;  // 3 the front cover
        std::string mime;
        std::string bytes;
    };
    std::vector<Picture> pictures;      // PICTURE blocks, in this order
};
Bytes flac_bytes(const FlacLayout& layout);

struct OggLayout {
    int rate = 44100;
    int channels = 2;
    std::vector<float> samples;  // interleaved, full scale +-1.0
    std::vector<std::string> comments;
    float quality = 0.3f;  // -0.1 .. 1.0
    int serial = 1;        // of the logical stream; chained streams differ
};
Bytes ogg_bytes(const OggLayout& layout);

// The samples of an Ogg Vorbis file as vorbisfile decodes them, interleaved.
struct DecodedOgg {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};
DecodedOgg decode_ogg(const Bytes& file);

// A PCM WAVE file of 8 to 32 bits; samples signed at that width (8-bit ones
// are stored unsigned, as WAVE has them).
void write_wave_pcm(const std::string& path, int rate, int channels, int bits,
                    const std::vector<int32_t>& samples);

// Cuts a file's bytes to length (when they are longer), for damaged files.
inline void cut_to(Bytes& bytes, size_t length) { bytes.resize(std::min(length, bytes.size())); }

// Interleaved test music at a width: a few tones and some noise, using the
// whole range of the width in bits.
std::vector<int32_t> music_at_width(int channels, int bits, size_t frames, uint32_t seed = 7);

}  // namespace korb::test
