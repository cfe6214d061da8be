// Generated test signals and 16-bit WAVE files, shared by the demo, the
// benchmarks and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace korb::test {

// Interleaved 16-bit PCM.
struct Pcm {
    int rate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;
    size_t frames() const { return samples.size() / channels; }
};

// A sine of the given level in dB below full scale, the same in every channel.
Pcm sine(int rate, int channels, double hz, double dbfs, size_t frames);
// A few tones plus bursts of noise, different in the two channels.
Pcm music_like(int rate, int channels, size_t frames, uint32_t seed = 1);
Pcm silence(int rate, int channels, size_t frames);
// The signal at factor times its rate, by windowed-sinc interpolation: its
// samples stay as they were, and nothing comes above its old band.
Pcm upsampled(const Pcm& pcm, int factor);

// Writes a 16-bit PCM WAVE file.
void write_wav(const std::string& path, const Pcm& pcm);
// Writes a 16-bit AIFF file.
void write_aiff(const std::string& path, const Pcm& pcm);
// Writes the bare 16-bit samples, interleaved, in either byte order.
void write_raw(const std::string& path, const Pcm& pcm, bool big_endian);

}  // namespace korb::test
