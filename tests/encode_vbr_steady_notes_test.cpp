// Held notes through the variable-bitrate modes, decoded with libmpg123: pure
// tones and a gliding tone keep their noise far below them granule by
// granule, and a note rich in harmonics is coded in long blocks by the tuned
// model while a click still gets short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

constexpr int RATE = 44100;
constexpr int GRANULE = 576;

// Fades of 30 ms at both ends.
double fade(double t, double seconds) { return std::min({1.0, t / 0.03, (seconds - t) / 0.03}); }

Pcm stereo(const std::vector<double>& left, const std::vector<double>& right) {
    Pcm pcm;
    pcm.rate = RATE;
    pcm.channels = 2;
    for (size_t i = 0; i < left.size(); ++i) {
        pcm.samples.push_back(static_cast<int16_t>(std::lround(left[i] * 32767)));
        pcm.samples.push_back(static_cast<int16_t>(std::lround(right[i] * 32767)));
    }
    return pcm;
}

// A held chord of five pure tones, each panned to its own place.
Pcm chord(double seconds) {
    const double tones[][2] = {{220, 0.2}, {277.18, 0.8}, {329.63, 0.4}, {440, 0.6}, {2489, 0.5}};
    const size_t n = static_cast<size_t>(seconds * RATE);
    std::vector<double> left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        for (const auto& [hz, pan] : tones) {
            const double v = 0.12 * std::sin(2 * M_PI * hz * t) * fade(t, seconds);
            left[i] += v * (1 - pan);
            right[i] += v * pan;
        }
    }
    return stereo(left, right);
}

// One sine gliding from 1 kHz to 14 kHz on a logarithmic scale, at -6 dB in both channels.
Pcm glide(double seconds) {
    const double low = 1000, k = std::log(14000 / low) / seconds;
    const size_t n = static_cast<size_t>(seconds * RATE);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        v[i] = 0.5 * std::sin(2 * M_PI * low * (std::exp(k * t) - 1) / k) * fade(t, seconds);
    }
    return stereo(v, v);
}

// A reed-like note: every harmonic of hz up to 16 kHz at 1/n, in both channels.
Pcm reed(double hz, double seconds) {
    const size_t n = static_cast<size_t>(seconds * RATE);
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / RATE;
        double s = 0;
        for (int h = 1; h * hz < 16000; ++h) s += std::sin(2 * M_PI * h * hz * t) / h;
        v[i] = 0.3 * s * fade(t, seconds);
    }
    return stereo(v, v);
}

std::vector<uint8_t> encode(const Pcm& pcm, const std::vector<std::string>& options) {
    const std::string dir = temp_dir();
    write_wav(dir + "/in.wav", pcm);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"in.wav", "out.mp3"});
    RunResult r = run_korb(args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir + "/out.mp3");
}

// The median over the granules after the first and before the last 100 ms of
// the signal's energy over the energy of the decoded output's difference
// from it, both channels together, in dB.
double median_granule_snr_db(const Pcm& in, const Decoded& out) {
    std::vector<double> snr;
    const size_t first = RATE / 10 / GRANULE, last = (in.frames() - RATE / 10) / GRANULE;
    for (size_t g = first; g < last; ++g) {
        double signal = 0, noise = 0;
        for (size_t i = 2 * g * GRANULE; i < 2 * (g + 1) * GRANULE; ++i) {
            const double x = in.samples[i] / 32768.0;
            signal += x * x;
            noise += (out.samples[i] - x) * (out.samples[i] - x);
        }
        snr.push_back(10 * std::log10(signal / std::max(noise, 1e-20)));
    }
    std::nth_element(snr.begin(), snr.begin() + snr.size() / 2, snr.end());
    return snr[snr.size() / 2];
}

struct SteadyCase {
    std::string signal;  // "chord" or "glide"
    std::vector<std::string> options;
    double least_db;  // the median granule SNR must reach this
};
void PrintTo(const SteadyCase& c, std::ostream* os) {
    *os << c.signal;
    for (const std::string& word : c.options) *os << " " << word;
}

class VbrSteadyNotes : public ::testing::TestWithParam<SteadyCase> {};

// The bands beside a tone hold the tone's own spread in the transform: the
// coding keeps them, and the tone's noise stays far below it in nearly every
// granule instead of coming and going.
TEST_P(VbrSteadyNotes, KeepTheNoiseFarBelowTheToneInTheGranules) {
    const SteadyCase& c = GetParam();
    const Pcm in = c.signal == "chord" ? chord(3.0) : glide(3.0);
    const std::vector<uint8_t> mp3 = encode(in, c.options);
    const Decoded d = decode_mpg123_gapless(mp3);
    ASSERT_EQ(d.errors, 0);
    ASSERT_EQ(d.channels, 2);
    ASSERT_EQ(d.sample_frames(), in.frames());
    EXPECT_GE(median_granule_snr_db(in, d), c.least_db);
}

INSTANTIATE_TEST_SUITE_P(
    DefaultModel, VbrSteadyNotes,
    ::testing::Values(SteadyCase{"chord", {"-V", "0"}, 38}, SteadyCase{"chord", {"-V", "2"}, 38},
                      SteadyCase{"chord", {"-V", "5"}, 38}, SteadyCase{"glide", {"-V", "0"}, 50},
                      SteadyCase{"glide", {"-V", "2"}, 50}, SteadyCase{"glide", {"-V", "5"}, 50},
                      SteadyCase{"glide", {"-V", "2", "--vbr-new"}, 50},
                      SteadyCase{"glide", {"-V", "5", "--vbr-new"}, 50}));

// Granules (of every channel) coded in short blocks, and all granules.
struct BlockCount {
    int short_granules = 0, granules = 0;
};
BlockCount count_blocks(const std::vector<uint8_t>& mp3) {
    BlockCount count;
    const std::vector<FrameHeader> frames = list_frames(mp3);
    for (size_t k = 1; k < frames.size(); ++k)  // frame 0 is the VBR header frame
        for (int gr = 0; gr < frames[k].granule_count; ++gr)
            for (int ch = 0; ch < frames[k].channels(); ++ch) {
                count.short_granules += frames[k].granules[gr][ch].block_type == 2;
                ++count.granules;
            }
    return count;
}

class TunedPresetNotes : public ::testing::TestWithParam<std::vector<std::string>> {};

// Its high-passed waveform peaks once a period, at the same level each time:
// no attack, so long blocks, whose finer frequency steps such a note needs.
TEST_P(TunedPresetNotes, CodeANoteRichInHarmonicsInLongBlocks) {
    for (double hz : {262.0, 440.0}) {
        const BlockCount count = count_blocks(encode(reed(hz, 2.0), GetParam()));
        ASSERT_GT(count.granules, 0);
        EXPECT_LT(count.short_granules, count.granules / 20) << hz << " Hz";
    }
}

// A click after silence still rises above everything before it.
TEST_P(TunedPresetNotes, StillCodeAClickInShortBlocks) {
    Pcm pcm = silence(RATE, 2, RATE);
    for (size_t i = RATE / 2; i < RATE / 2 + 32; ++i)
        for (int ch = 0; ch < 2; ++ch) pcm.samples[2 * i + ch] = static_cast<int16_t>((i % 2 ? 1 : -1) * 20000);
    EXPECT_GT(count_blocks(encode(pcm, GetParam())).short_granules, 0);
}

INSTANTIATE_TEST_SUITE_P(StandardAndExtreme, TunedPresetNotes,
                         ::testing::Values(std::vector<std::string>{"--preset", "standard"},
                                           std::vector<std::string>{"--preset", "extreme"}));

}  // namespace
}  // namespace korb::test
