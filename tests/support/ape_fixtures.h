// Monkey's Audio files made at test time by Debian's jmac from WAVE files of
// generated PCM. jmac is slow to start, so each file is made once per build
// tree and kept there under a name drawn from its content.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ape/ape_decoder.h"

namespace korb::test {

struct ApeSource {
    int rate = 44100;
    int channels = 2;
    int bits = 16;
    std::vector<int32_t> samples;  // interleaved, signed at the width in bits
    size_t blocks() const { return samples.size() / channels; }
};

// What a stretch of blocks holds.
enum class ApeContent {
    Music,           // tones and some noise over most of the width's range
    Noise,           // full-scale white noise
    Square,          // full-scale square waves, the extremes of the width
    Silence,
    SameChannels,    // music, identical in both channels
    FirstSilent,     // music in the second channel only
    SecondSilent,    // music in the first channel only
};

// Appends `blocks` blocks of the content to the source.
void add_ape_content(ApeSource& source, ApeContent content, size_t blocks, uint32_t seed = 1);
ApeSource ape_source(int channels, int bits, ApeContent content, size_t blocks, uint32_t seed = 1);

// The source's samples as the data chunk of a WAVE file holds them.
std::vector<uint8_t> wave_data(const ApeSource& source);
// The source as a canonical 44-byte-header WAVE file.
std::vector<uint8_t> wave_file(const ApeSource& source);

// True when jmac can run on this machine.
bool jmac_available();

struct ApeFixture {
    std::string wave;  // the source as a WAVE file
    std::string ape;   // jmac's encoding of it; empty when jmac failed
};
// The source encoded at level 1 (fast) .. 5 (insane).
ApeFixture ape_fixture(const ApeSource& source, int level);

// What jmac decodes a Monkey's Audio file to, as a WAVE file (empty when it
// cannot); kept like the fixtures.
std::vector<uint8_t> jmac_decode(const std::vector<uint8_t>& ape);

// Everything the decoder delivers, asked for 1152 blocks at a time as the
// front end asks; results (when given) collects every call's result.
std::vector<uint8_t> read_all_blocks(ApeDecoder& decoder, std::vector<int>* results = nullptr);

struct ApeDecoded {
    bool opened = false;
    ApeOpenError error;
    std::vector<int> results;
    std::vector<uint8_t> pcm;
    bool any_damage() const;
};
ApeDecoded decode_ape(const std::string& path);

}  // namespace korb::test
