/*
 * Builds 16-bit test signals in memory and writes them to disk as WAVE, AIFF or headerless
 * samples. The generators fill an interleaved Pcm, and those that compute in double pass each
 * value through clip16, so overshoot saturates instead of wrapping. The writers take a finished
 * Pcm, compute the chunk sizes from its sample count before writing, and emit the bytes one by one
 * through the put helpers, so the byte order in the file doesn't depend on the host. A file that
 * cannot be opened raises std::runtime_error.
 */
#include "signals.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korb::test {

// The limits are tested before the cast because an out-of-range double would not fit int16_t;
// values in between are rounded to nearest, not truncated.
static int16_t clip16(double v) {
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(std::lrint(v));
}

Pcm sine(int rate, int channels, double hz, double dbfs, size_t frames) {
    Pcm p{rate, channels, {}};
    // Full scale is 32768, so -20 dB gives an amplitude of 3276.8, while at 0 dB clip16 trims the
    // positive peaks to 32767.
    double amp = 32768.0 * std::pow(10.0, dbfs / 20.0);
    p.samples.resize(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            p.samples[i * channels + c] = clip16(amp * std::sin(2 * M_PI * hz * i / rate));
    return p;
}

Pcm music_like(int rate, int channels, size_t frames, uint32_t seed) {
    Pcm p{rate, channels, {}};
    p.samples.resize(frames * channels);
    // The fixed seed makes runs repeatable. Noise is drawn once per channel within each frame, so
    // reordering the loops below would change the signal for a given seed.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double tones[][3] = {{220.0, 3000, 0.0}, {330.0, 2000, 0.5}, {1250.0, 1500, 1.0},
                               {4400.0, 600, 1.5}, {9000.0, 200, 2.0}};
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / rate;
        // A 30 ms burst of noise every half second.
        double burst = std::fmod(t, 0.5) < 0.03 ? 4000.0 : 300.0;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            // The second channel's tones lie 1% higher, such as 222.2 Hz against 220 Hz.
            for (const auto& tone : tones) v += tone[1] * std::sin(2 * M_PI * tone[0] * (1 + 0.01 * c) * t + tone[2]);
            v += burst * noise(rng);
            p.samples[i * channels + c] = clip16(v);
        }
    }
    return p;
}

Pcm silence(int rate, int channels, size_t frames) {
    Pcm p{rate, channels, {}};
    p.samples.assign(frames * channels, 0);
    return p;
}

Pcm upsampled(const Pcm& pcm, int factor) {
    constexpr int ZEROS = 16;  // zero crossings of the Blackman-windowed sinc on each side
    Pcm out{pcm.rate * factor, pcm.channels, {}};
    long frames = static_cast<long>(pcm.frames());
    out.samples.resize(pcm.samples.size() * factor);
    // Each phase has its own set of taps and fills every factor-th output frame, so the taps are
    // computed once per phase rather than once per sample.
    for (int phase = 0; phase < factor; ++phase) {
        std::vector<double> taps(2 * ZEROS);
        for (int k = 0; k < 2 * ZEROS; ++k) {
            // At phase 0 x is a whole number, so the sinc vanishes except at k = 15, where x = 0
            // and the window is 1: the input sample passes through unchanged.
            double x = (k - ZEROS + 1) + static_cast<double>(phase) / factor;  // in input samples
            double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
            double window = 0.42 + 0.5 * std::cos(M_PI * x / ZEROS) + 0.08 * std::cos(2 * M_PI * x / ZEROS);
            taps[k] = sinc * window;
        }
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < pcm.channels; ++c) {
                double sum = 0;
                for (int k = 0; k < 2 * ZEROS; ++k) {
                    // Input frame j lies x samples before the output position i + phase / factor,
                    // matching the x its tap was computed for.
                    long j = i - (k - ZEROS + 1);
                    // Neighbours beyond either end count as zero.
                    if (j >= 0 && j < frames) sum += taps[k] * pcm.samples[j * pcm.channels + c];
                }
                out.samples[(i * factor + phase) * pcm.channels + c] = clip16(sum);
            }
    }
    return out;
}

static void put32(std::ofstream& f, uint32_t v) {
    for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
static void put16(std::ofstream& f, uint16_t v) {
    f.put(static_cast<char>(v & 0xFF));
    f.put(static_cast<char>(v >> 8));
}

void write_wav(const std::string& path, const Pcm& pcm) {
    std::ofstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot write " + path);
    uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
    f.write("RIFF", 4);
    // The 36 bytes are "WAVE" (4), the fmt chunk with its header (24) and the data chunk's header
    // (8).
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, static_cast<uint16_t>(pcm.channels));
    put32(f, static_cast<uint32_t>(pcm.rate));
    put32(f, static_cast<uint32_t>(pcm.rate * pcm.channels * 2));
    put16(f, static_cast<uint16_t>(pcm.channels * 2));
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
    for (int16_t s : pcm.samples) put16(f, static_cast<uint16_t>(s));
}

static void put_be32(std::ofstream& f, uint32_t v) {
    for (int i = 3; i >= 0; --i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}
static void put_be16(std::ofstream& f, uint16_t v) {
    f.put(static_cast<char>(v >> 8));
    f.put(static_cast<char>(v & 0xFF));
}

void write_aiff(const std::string& path, const Pcm& pcm) {
    std::ofstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot write " + path);
    uint32_t data = static_cast<uint32_t>(pcm.samples.size() * 2);
    f.write("FORM", 4);
    // After the form type (4) come COMM with its header (26), then SSND's header, offset and block
    // size (16). The 16-bit data is always even in length, so no pad byte is needed.
    put_be32(f, 4 + 26 + 16 + data);
    f.write("AIFFCOMM", 8);
    put_be32(f, 18);
    put_be16(f, static_cast<uint16_t>(pcm.channels));
    put_be32(f, static_cast<uint32_t>(pcm.frames()));
    put_be16(f, 16);
    // The rate as an 80-bit extended value: exponent, then the mantissa with its integer bit.
    uint32_t rate = static_cast<uint32_t>(pcm.rate);
    // The rate must not be zero, as __builtin_clz is undefined there. For 44100 the highest set
    // bit is 15, giving exponent 16398 and a mantissa shifted left by 48 so that its top bit is
    // set.
    int top = 31 - __builtin_clz(rate);
    put_be16(f, static_cast<uint16_t>(16383 + top));
    uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - top);
    put_be32(f, static_cast<uint32_t>(mantissa >> 32));
    put_be32(f, static_cast<uint32_t>(mantissa));
    f.write("SSND", 4);
    // The 8 extra bytes are the offset and block size, both written as zero below.
    put_be32(f, 8 + data);
    put_be32(f, 0);
    put_be32(f, 0);
    for (int16_t s : pcm.samples) put_be16(f, static_cast<uint16_t>(s));
}

void write_raw(const std::string& path, const Pcm& pcm, bool big_endian) {
    std::ofstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot write " + path);
    // Nothing in the file records rate, channels or byte order, so a reader has to be told them.
    for (int16_t s : pcm.samples) big_endian ? put_be16(f, static_cast<uint16_t>(s)) : put16(f, static_cast<uint16_t>(s));
}

}  // namespace korb::test
