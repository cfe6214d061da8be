// Streams coded with the psychoacoustic model: every quality level over the
// rate and mode matrix, block switching at attacks, and the mid/side choice.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "library_encode.h"
#include "quantize/frame_records.h"
#include "mp3_decode.h"
#include "signals.h"
#include "stream_check.h"

namespace korb::test {
namespace {

TEST(PsyStreams, EveryQualityLevelOverRatesAndModes) {
    struct RateCase {
        int rate, kbps;
    };
    for (int quality : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8})
        for (RateCase r : {RateCase{44100, 128}, RateCase{48000, 192}, RateCase{32000, 96},
                           RateCase{24000, 64}, RateCase{22050, 56}, RateCase{16000, 48},
                           RateCase{12000, 32}, RateCase{11025, 24}, RateCase{8000, 16}})
            for (int mode : {-1, int{Stereo}, int{JointStereo}, int{Mono}}) {
                StreamCase c{r.rate, r.rate, r.kbps, mode};
                c.quality = quality;
                check_stream(c);
            }
    StreamCase forced{44100, 44100, 128, JointStereo, true};
    forced.quality = -1;
    check_stream(forced);
}

constexpr int RATE = 44100;
constexpr int CLICK_SPACING = RATE / 4;
constexpr int FIRST_CLICK = RATE / 5;
constexpr int CLICK_LENGTH = 64;

// Silence with a short, loud burst every quarter second.
Pcm click_train(int clicks) {
    Pcm p = silence(RATE, 2, FIRST_CLICK + clicks * CLICK_SPACING);
    for (int k = 0; k < clicks; ++k)
        for (int i = 0; i < CLICK_LENGTH; ++i) {
            int n = FIRST_CLICK + k * CLICK_SPACING + i;
            double v = 24000.0 * std::exp(-i / 16.0) * std::sin(2 * M_PI * 3000.0 * i / RATE);
            p.samples[2 * n] = p.samples[2 * n + 1] = static_cast<int16_t>(v);
        }
    return p;
}

// Block types of channel 0, granule by granule.
std::vector<int> block_types(const std::vector<uint8_t>& mp3) {
    std::vector<int> types;
    for (const FrameHeader& h : list_frames(mp3))
        for (int gr = 0; gr < h.granule_count; ++gr) types.push_back(h.granules[gr][0].block_type);
    return types;
}

void expect_valid_switching(const std::vector<int>& types) {
    for (size_t g = 1; g < types.size(); ++g) {
        int before = types[g - 1], now = types[g];
        bool ok = (before == Normal || before == Stop) ? (now == Normal || now == Start)
                                                       : (now == Short || now == Stop);
        EXPECT_TRUE(ok) << "granule " << g << ": " << before << " then " << now;
    }
}

LibraryEncode encode_default(const Pcm& pcm, int short_blocks = ShortBlocksAllowed) {
    return encode_with_library(pcm, [&](EncoderFlags& f) {
        if (short_blocks == ShortBlocksDispensed) set_no_short_blocks(f, 1);
        if (short_blocks == ShortBlocksForced) set_all_short_blocks(f, 1);
    });
}

// Energy of the decoded channel 0 over input samples [from, to).
double decoded_energy(const Decoded& d, long from, long to) {
    double e = 0;
    for (long n = from; n < to; ++n) {
        long i = n + ENCODER_DELAY + DECODER_DELAY;
        if (i >= 0 && static_cast<size_t>(i) < d.sample_frames()) e += d.samples[i * d.channels] * d.samples[i * d.channels];
    }
    return e;
}

// Energy 25 ms to 4 ms before each click, relative to the click's own energy, in dB.
double pre_echo_db(const Decoded& d, int clicks) {
    double before = 0, click = 0;
    for (int k = 0; k < clicks; ++k) {
        long n = FIRST_CLICK + k * CLICK_SPACING;
        before += decoded_energy(d, n - RATE * 25 / 1000, n - RATE * 4 / 1000);
        click += decoded_energy(d, n, n + CLICK_LENGTH);
    }
    return 10 * std::log10(before / click);
}

TEST(BlockSwitching, ClicksGetShortBlocksAndLessPreEcho) {
    const int clicks = 6;
    Pcm pcm = click_train(clicks);
    LibraryEncode with_short = encode_default(pcm);
    std::vector<int> types = block_types(with_short.mp3);
    expect_valid_switching(types);
    for (int k = 0; k < clicks; ++k) {
        // The granule whose new subband samples hold the click, give or take one.
        int g = (FIRST_CLICK + k * CLICK_SPACING + 528 - 255) / 576;
        ASSERT_LT(static_cast<size_t>(g + 1), types.size());
        EXPECT_TRUE(types[g] == Short || types[g - 1] == Short || types[g + 1] == Short) << "click " << k;
    }
    LibraryEncode long_only = encode_default(pcm, ShortBlocksDispensed);
    for (int t : block_types(long_only.mp3)) ASSERT_NE(t, Short);

    for (auto decode : {decode_mpg123, decode_mad}) {
        double short_db = pre_echo_db(decode(with_short.mp3), clicks);
        double long_db = pre_echo_db(decode(long_only.mp3), clicks);
        EXPECT_LE(short_db, long_db - 10) << short_db << " dB with short blocks, " << long_db << " without";
    }
}

TEST(BlockSwitching, StationaryTonesStayLong) {
    // The tones fade in and out over 50 ms, so that their start and end are no attacks either.
    Pcm pcm = silence(RATE, 2, RATE * 2);
    for (size_t i = 0; i < pcm.frames(); ++i) {
        double fade = std::min({1.0, i / (0.05 * RATE), (pcm.frames() - i) / (0.05 * RATE)});
        pcm.samples[2 * i] = static_cast<int16_t>(fade * 10000 * std::sin(2 * M_PI * 440.0 * i / RATE));
        pcm.samples[2 * i + 1] = static_cast<int16_t>(fade * 6000 * std::sin(2 * M_PI * 2500.0 * i / RATE));
    }
    std::vector<int> types = block_types(encode_default(pcm).mp3);
    // The first granules follow the start value of the model; the last ones
    // meet digital silence, where any energy at all is an attack.
    const size_t tone_granules = (pcm.frames() - RATE / 20) / 576;
    for (size_t g = 2; g < tone_granules; ++g) ASSERT_EQ(types[g], Normal) << "granule " << g;
}

TEST(BlockSwitching, ForcedMakesEveryGranuleShort) {
    Pcm pcm = music_like(RATE, 2, RATE);
    for (int t : block_types(encode_default(pcm, ShortBlocksForced).mp3)) ASSERT_EQ(t, Short);
}

double mid_side_share(const std::vector<uint8_t>& mp3) {
    std::vector<FrameHeader> frames = list_frames(mp3);
    int ms = 0;
    for (const FrameHeader& h : frames) ms += h.mode_extension == 2;
    return static_cast<double>(ms) / frames.size();
}

TEST(MidSide, FollowsTheCorrelationOfTheChannels) {
    const size_t n = RATE * 2;
    Pcm alike = music_like(RATE, 2, n);
    std::mt19937 rng(7);
    std::normal_distribution<double> tiny(0.0, 30.0), loud(0.0, 6000.0);
    for (size_t i = 0; i < n; ++i)
        alike.samples[2 * i + 1] = static_cast<int16_t>(std::lrint(alike.samples[2 * i] + tiny(rng)));
    // Two independent noises, one dark and one bright: their masking differs in
    // every band. (Equal white noises code as mid/side too: by the model's rule
    // their perceptual entropies are then the same either way.)
    Pcm independent = silence(RATE, 2, n);
    double dark = 0, last = 0;
    for (size_t i = 0; i < n; ++i) {
        dark = 0.9 * dark + 0.1 * loud(rng);
        double white = loud(rng), bright = 0.5 * (white - last);
        last = white;
        independent.samples[2 * i] = static_cast<int16_t>(std::lrint(std::clamp(3 * dark, -32000.0, 32000.0)));
        independent.samples[2 * i + 1] = static_cast<int16_t>(std::lrint(std::clamp(bright, -32000.0, 32000.0)));
    }

    auto joint = [](EncoderFlags& f) { set_channel_mode(f, JointStereo); };
    EXPECT_GE(mid_side_share(encode_with_library(alike, joint).mp3), 0.9);
    EXPECT_LE(mid_side_share(encode_with_library(independent, joint).mp3), 0.1);
    auto forced = [](EncoderFlags& f) {
        set_channel_mode(f, JointStereo);
        set_force_mid_side(f, 1);
    };
    EXPECT_EQ(mid_side_share(encode_with_library(independent, forced).mp3), 1.0);
}

}  // namespace
}  // namespace korb::test
