// Constant-bitrate streams as players see them: decoded by two independent
// decoders, frame by frame and sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "library_encode.h"
#include "mp3_decode.h"
#include "signals.h"
#include "stream_check.h"

namespace korb::test {
namespace {

const int mpeg1_rates[] = {32000, 44100, 48000};
const int mpeg2_rates[] = {16000, 22050, 24000};
const int mpeg25_rates[] = {8000, 11025, 12000};
// Both bitrate tables must have the same number of entries, 14 each. The conditional in the first
// test then yields an array that a range-for can walk; with different lengths it would decay to a
// pointer and not compile.
const int mpeg1_kbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int mpeg2_kbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// The output rate is given, since a low bitrate would otherwise lower it.
TEST(CbrStreams, EveryBitrateOfEveryRate) {
    // The arrays become plain pointers here, so the inner loop has to state their length of 3, and
    // the MPEG-1 set is recognised by its address, not its contents. Nine rates with 14 bitrates
    // each make 126 streams.
    for (const int* rates : {mpeg1_rates, mpeg2_rates, mpeg25_rates})
        for (int i = 0; i < 3; ++i)
            for (int kbps : rates == mpeg1_rates ? mpeg1_kbps : mpeg2_kbps)
                check_stream({rates[i], rates[i], kbps, -1, false, false, false, false});
}

TEST(CbrStreams, ChannelModesCrcAndReservoir) {
    for (int rate : {44100, 22050, 11025}) {
        // Each bitrate has to be in the table of its MPEG version: 128 for MPEG-1, 48 for the two
        // lower ones.
        const int kbps = rate == 44100 ? 128 : 48;
        for (int mode : {0, 1, 3})
            for (bool crc : {false, true})
                for (bool nores : {false, true}) check_stream({rate, rate, kbps, mode, false, crc, nores, false});
        check_stream({rate, rate, kbps, 1, true, false, false, false});
        check_stream({rate, rate, kbps, 1, true, true, true, false});
        check_stream({rate, rate, kbps, -1, false, false, false, false, 1});
    }
}

TEST(CbrStreams, ResampledOutputRates) {
    // 44100 is absent because it is the input rate and would need no resampling. The bitrates 128
    // and 32 suit the version each output rate selects.
    for (int out : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 48000})
        check_stream({44100, out, out >= 32000 ? 128 : 32, -1, false, false, false, false});
    check_stream({8000, 44100, 128, -1, false, false, false, false});
}

TEST(CbrStreams, FreeFormatBitratesOutsideTheTable) {
    // None of these is a table entry: 300 lies between 256 and 320, 450 is above the MPEG-1
    // maximum of 320, and 100 lies between 96 and 112.
    check_stream({44100, 0, 300, -1, false, false, false, true});
    check_stream({44100, 0, 450, -1, false, true, false, true});
    check_stream({22050, 0, 100, -1, false, false, false, true});
}

// Decoded samples aligned with the input: encoder and decoder delays removed.
struct Aligned {
    std::vector<double> in, out;
};

Aligned align(const Pcm& pcm, const Decoded& d, int channel) {
    Aligned a;
    const size_t offset = ENCODER_DELAY + DECODER_DELAY;
    // Input sample i comes out at i + 1105. The bound adds the offset instead of subtracting it
    // from the unsigned decoded length, which would wrap around for a decode shorter than the
    // delay.
    for (size_t i = 0; i < pcm.frames() && i + offset < d.sample_frames(); ++i) {
        // Dividing by 32768 brings 16-bit input to the decoders' floating-point scale of -1 to 1.
        a.in.push_back(pcm.samples[i * pcm.channels + channel] / 32768.0);
        a.out.push_back(d.samples[(i + offset) * d.channels + channel]);
    }
    return a;
}

// Sum of squares over [from, to), where to must not exceed the size. It isn't averaged, so two
// results compare only over ranges of equal length.
double energy(const std::vector<double>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += v[i] * v[i];
    return e;
}

TEST(CbrSignal, SineComesBackAtItsLevel) {
    Pcm pcm = sine(44100, 2, 1000, -6, 44100);
    LibraryEncode enc = encode_with_library(pcm, [](EncoderFlags& f) { set_quality_level(f, 9); });
    for (const Decoded& d : {decode_mpg123(enc.mp3), decode_mad(enc.mp3)}) {
        Aligned a = align(pcm, d, 0);
        ASSERT_GT(a.out.size(), 40000u);
        // Skip the first and last tenth, where the stream starts and ends.
        size_t from = a.in.size() / 10, to = a.in.size() * 9 / 10;
        double level_db = 10 * std::log10(energy(a.out, from, to) / energy(a.in, from, to));
        EXPECT_NEAR(level_db, 0.0, 0.2);
        std::vector<double> error(a.in.size());
        for (size_t i = 0; i < a.in.size(); ++i) error[i] = a.out[i] - a.in[i];
        // Aligned to the sample: the waveform, not only its level, comes back.
        EXPECT_LT(energy(error, from, to), energy(a.in, from, to) * 0.01);
    }
}

TEST(CbrSignal, MusicAt320KeepsTheErrorFarBelowTheSignal) {
    Pcm pcm = music_like(44100, 2, 44100 * 2);
    LibraryEncode enc = encode_with_library(pcm, [](EncoderFlags& f) {
        set_quality_level(f, 9);
        set_bitrate_kbps(f, 320);
    });
    Decoded d = decode_mpg123(enc.mp3);
    for (int ch = 0; ch < 2; ++ch) {
        Aligned a = align(pcm, d, ch);
        std::vector<double> error(a.in.size());
        for (size_t i = 0; i < a.in.size(); ++i) error[i] = a.out[i] - a.in[i];
        // Signal over error, so higher is better: 20 dB means the error has at most a hundredth of
        // the signal's energy. Start and end are included here, unlike in the sine test.
        double snr = 10 * std::log10(energy(a.in, 0, a.in.size()) / energy(error, 0, error.size()));
        EXPECT_GE(snr, 20.0) << "channel " << ch;
    }
}

TEST(CbrSignal, DigitalSilenceStaysSilent) {
    Pcm pcm = silence(44100, 2, 44100);
    LibraryEncode enc = encode_with_library(pcm, [](EncoderFlags& f) { set_quality_level(f, 9); });
    for (const Decoded& d : {decode_mpg123(enc.mp3), decode_mad(enc.mp3)}) {
        // Without this an empty decode would pass, since the loop below would check nothing.
        ASSERT_GT(d.samples.size(), 0u);
        for (float s : d.samples) ASSERT_EQ(s, 0.0f);
    }
}

}  // namespace
}  // namespace korb::test
