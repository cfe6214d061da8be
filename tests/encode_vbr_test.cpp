// Variable- and average-bitrate streams as players see them: decoded by two
// independent decoders, every frame's bitrate within the limits, the quality
// scale and the average bitrate steering the size, and the VBR header frame's
// seek table pointing at the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "captured_messages.h"
#include "library_encode.h"
#include "mp3_decode.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

using Settings = std::function<void(EncoderFlags&)>;

// What the encoder settled on, read before it closes, and the finished file.
struct VbrEncode {
    LibraryEncode enc;
    int min_kbps = 0;
    int max_kbps = 0;
    int strict = 0;
    int vbr_mode = 0;
    int rate = 0;
    std::vector<uint8_t> file;  // the stream with its VBR header frame written
};

VbrEncode encode_vbr(const Pcm& pcm, const Settings& settings) {
    VbrEncode r;
    r.enc = encode_with_library(pcm, settings, 1152, [&r](EncoderFlags& f, const std::vector<uint8_t>& mp3) {
        // Settings that end at a constant bitrate (320 kbps and more) have it as both limits.
        const bool constant = get_vbr_mode(f) == Cbr;
        r.min_kbps = constant ? get_bitrate_kbps(f) : get_vbr_min_kbps(f);
        r.max_kbps = constant ? get_bitrate_kbps(f) : get_vbr_max_kbps(f);
        r.strict = f.vbr_min_strict;
        r.vbr_mode = get_vbr_mode(f);
        r.rate = get_output_rate_hz(f);
        const std::string path = temp_dir() + "/out.mp3";
        FILE* file = std::fopen(path.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(mp3.data(), 1, mp3.size(), file), mp3.size());
        EXPECT_EQ(write_vbr_header_to_file(f, file), 0);
        std::fclose(file);
        r.file = read_file(path);
    });
    return r;
}

// Whether the input samples a frame codes (those it decodes to, less the
// encoder delay) are all digital silence. The transform overlap reaches a
// little further, but only with the faded ends of its window.
bool frame_codes_silence(const Pcm& pcm, size_t frame, int samples_per_frame, int output_rate) {
    const double scale = static_cast<double>(pcm.rate) / output_rate;
    const long first = static_cast<long>(frame) * samples_per_frame - ENCODER_DELAY;
    const long begin = static_cast<long>(first * scale);
    const long end = static_cast<long>((first + samples_per_frame) * scale);
    for (long i = std::max(begin, 0L); i < std::min(end, static_cast<long>(pcm.frames())); ++i)
        for (int ch = 0; ch < pcm.channels; ++ch)
            if (pcm.samples[i * pcm.channels + ch] != 0) return false;
    return true;
}

// Encodes pcm and checks the headers, the reservoir, that the encoder
// reported nothing, both decoders, and that every frame's bitrate lies within
// the limits; only VBR frames of digital silence may take the lowest bitrate
// of the table instead, unless the minimum is strict. Returns the frames.
std::vector<FrameHeader> check_vbr_stream(const std::string& what, const Pcm& pcm, const Settings& settings) {
    SCOPED_TRACE(what);
    test::captured_messages.clear();
    VbrEncode v = encode_vbr(pcm, [&settings](EncoderFlags& f) {
        settings(f);
        f.error_sink = test::capture_message;
    });
    EXPECT_EQ(v.enc.configure_result, 0);
    EXPECT_EQ(test::captured_messages, "");
    std::vector<FrameHeader> frames = list_frames(v.enc.mp3);
    EXPECT_FALSE(frames.empty());
    if (frames.empty()) return frames;
    const int spf = v.enc.samples_per_frame;
    EXPECT_EQ(static_cast<int>(frames.size()), v.enc.frames_done);
    EXPECT_EQ(static_cast<int>(frames.size()),
              expected_frames(resampled_length(pcm.frames(), pcm.rate, v.rate), spf));
    int silent_frames = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const FrameHeader& h = frames[k];
        EXPECT_EQ(h.rate, v.rate);
        if (h.bitrate_kbps >= v.min_kbps && h.bitrate_kbps <= v.max_kbps) continue;
        ++silent_frames;
        EXPECT_TRUE(h.bitrate_index == 1 && !v.strict && v.vbr_mode != Abr &&
                    frame_codes_silence(pcm, k, spf, v.rate))
            << "frame " << k << " at " << h.bitrate_kbps << " kbps, limits " << v.min_kbps << ".." << v.max_kbps;
    }
    expect_valid_reservoir(frames, false);

    Decoded a = decode_mpg123(v.enc.mp3);
    Decoded b = decode_mad(v.enc.mp3);
    EXPECT_EQ(a.errors, 0);
    EXPECT_EQ(b.errors, 0);
    EXPECT_EQ(a.frames, static_cast<long>(frames.size()));
    EXPECT_EQ(b.frames, static_cast<long>(frames.size()));
    EXPECT_EQ(a.sample_frames(), frames.size() * spf);
    EXPECT_EQ(b.sample_frames(), frames.size() * spf);
    return frames;
}

// A quarter second of music at the rate, coded at that rate.
Pcm short_music(int rate, int channels) { return music_like(rate, channels, rate / 4 + 777); }

Settings vbr(int mode, int quality, const Settings& more = {}) {
    return [=](EncoderFlags& f) {
        set_vbr_mode(f, mode);
        set_vbr_quality(f, quality);
        if (more) more(f);
    };
}

Settings at_rate(int rate, int channel_mode, const Settings& rate_control) {
    return [=](EncoderFlags& f) {
        rate_control(f);
        set_output_rate_hz(f, rate);
        if (channel_mode >= 0) set_channel_mode(f, channel_mode);
    };
}

const int all_rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

TEST(VbrStreams, EveryQualityOfBothRoutines) {
    Pcm pcm = short_music(44100, 2);
    for (int mode : {VbrSearch, VbrDirect})
        for (int q = 0; q <= 9; ++q)
            check_vbr_stream("mode " + std::to_string(mode) + " -V " + std::to_string(q), pcm, vbr(mode, q));
}

TEST(VbrStreams, OutputRatesAndChannelModes) {
    for (int rate : all_rates)
        for (int channel_mode : {Stereo, JointStereo, DualChannel, Mono})
            for (int mode : {VbrSearch, VbrDirect}) {
                Pcm pcm = short_music(rate, channel_mode == Mono ? 1 : 2);
                const int q = mode == VbrSearch ? 3 : 6;
                check_vbr_stream(std::to_string(rate) + " Hz, channel mode " + std::to_string(channel_mode) +
                                     ", mode " + std::to_string(mode),
                                 pcm, at_rate(rate, channel_mode, vbr(mode, q)));
            }
}

// Music, half a second of digital silence, music.
Pcm music_with_a_pause(int rate) {
    Pcm pcm = music_like(rate, 2, rate / 2);
    const Pcm tail = music_like(rate, 2, rate / 4, 7);
    pcm.samples.resize(pcm.samples.size() + rate, 0);
    pcm.samples.insert(pcm.samples.end(), tail.samples.begin(), tail.samples.end());
    return pcm;
}

struct Limits {
    int rate, min_kbps, max_kbps;
};

TEST(VbrStreams, BitratesStayWithinTheLimitsExceptInSilence) {
    for (const Limits& l : {Limits{44100, 112, 256}, Limits{32000, 64, 160}, Limits{22050, 32, 96},
                            Limits{8000, 16, 64}})
        for (int mode : {static_cast<int>(VbrSearch), static_cast<int>(VbrDirect), static_cast<int>(Abr)})
            for (bool strict : {false, true}) {
                Pcm pcm = music_with_a_pause(l.rate);
                std::vector<FrameHeader> frames = check_vbr_stream(
                    std::to_string(l.rate) + " Hz -b " + std::to_string(l.min_kbps) + " -B " +
                        std::to_string(l.max_kbps) + (strict ? " -F" : "") + " mode " + std::to_string(mode),
                    pcm, at_rate(l.rate, -1, [&](EncoderFlags& f) {
                        set_vbr_mode(f, mode);
                        if (mode == Abr) set_abr_kbps(f, (l.min_kbps + l.max_kbps) / 2);
                        set_vbr_min_kbps(f, l.min_kbps);
                        set_vbr_max_kbps(f, l.max_kbps);
                        set_vbr_min_strict(f, strict);
                    }));
                // The pause is coded at the lowest bitrate of the table unless -F.
                const int lowest = static_cast<int>(
                    std::count_if(frames.begin(), frames.end(), [](const FrameHeader& h) { return h.bitrate_index == 1; }));
                if (mode == Abr || strict)
                    EXPECT_EQ(lowest, 0);
                else
                    EXPECT_GT(lowest, 0);
            }
}

TEST(VbrStreams, DigitalSilenceTakesTheLowestBitrate) {
    Pcm pcm = silence(44100, 2, 44100 / 2);
    for (int mode : {VbrSearch, VbrDirect})
        for (bool strict : {false, true}) {
            VbrEncode v = encode_vbr(pcm, vbr(mode, 4, [&](EncoderFlags& f) {
                set_vbr_min_kbps(f, 96);
                set_vbr_min_strict(f, strict);
            }));
            std::vector<FrameHeader> frames = list_frames(v.enc.mp3);
            ASSERT_FALSE(frames.empty());
            for (const FrameHeader& h : frames) EXPECT_EQ(h.bitrate_kbps, strict ? 96 : 32);
            Decoded d = decode_mad(v.enc.mp3);
            EXPECT_EQ(d.errors, 0);
            for (float s : d.samples) ASSERT_EQ(s, 0.0f);
        }
}

const int abr_rates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

TEST(AbrStreams, EveryAverageBitrate) {
    Pcm pcm = short_music(44100, 2);
    for (int kbps : abr_rates) {
        check_vbr_stream("--abr " + std::to_string(kbps), pcm, [kbps](EncoderFlags& f) {
            set_vbr_mode(f, Abr);
            set_abr_kbps(f, kbps);
        });
        check_vbr_stream("--preset " + std::to_string(kbps), pcm, [kbps](EncoderFlags& f) { apply_preset(f, kbps); });
    }
}

TEST(AbrStreams, OutputRatesAndChannelModes) {
    for (int rate : all_rates)
        for (int channel_mode : {Stereo, JointStereo, Mono}) {
            const int kbps = rate >= 32000 ? 128 : rate >= 16000 ? 48 : 24;
            Pcm pcm = short_music(rate, channel_mode == Mono ? 1 : 2);
            check_vbr_stream(std::to_string(rate) + " Hz, channel mode " + std::to_string(channel_mode), pcm,
                             at_rate(rate, channel_mode, [kbps](EncoderFlags& f) {
                                 set_vbr_mode(f, Abr);
                                 set_abr_kbps(f, kbps);
                             }));
        }
}

TEST(PresetStreams, NamedPresetsAtEveryRate) {
    for (int preset : {1001, 1002, 1003, 1004, 1005, 1006, 1007})
        for (int rate : {44100, 48000, 32000, 22050, 16000, 11025, 8000})
            for (int channel_mode : {-1, static_cast<int>(Stereo), static_cast<int>(Mono)}) {
                if (preset == 1003 && rate < 32000) continue;  // 320 kbps exists in MPEG-1 only
                Pcm pcm = short_music(rate, channel_mode == Mono ? 1 : 2);
                check_vbr_stream("preset " + std::to_string(preset) + " at " + std::to_string(rate) +
                                     " Hz, channel mode " + std::to_string(channel_mode),
                                 pcm, at_rate(rate, channel_mode, [preset](EncoderFlags& f) { apply_preset(f, preset); }));
            }
}

double mean_kbps(const std::vector<uint8_t>& mp3) {
    std::vector<FrameHeader> frames = list_frames(mp3);
    double sum = 0;
    for (const FrameHeader& h : frames) sum += h.bitrate_kbps;
    return frames.empty() ? 0 : sum / frames.size();
}

TEST(VbrSize, MeanBitrateFallsAsTheQualityNumberRises) {
    // The tuned model on a second of the music, to keep the test short.
    const Pcm music = music_like(44100, 2, 44100 * 3), second = music_like(44100, 2, 44100);
    for (int tuned : {0, 1})
        for (int mode : {VbrSearch, VbrDirect}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (tuned ? " tuned model" : ""));
            const Pcm& pcm = tuned ? second : music;
            auto at = [&](int quality) {
                return mean_kbps(encode_with_library(pcm, vbr(mode, quality, [tuned](EncoderFlags& f) {
                                     set_tuned_model(f, tuned);
                                 })).mp3);
            };
            const double v0 = at(0), v4 = at(4), v9 = at(9);
            EXPECT_GT(v0, v4);
            EXPECT_GT(v4, v9);
        }
}

uint32_t big_endian_32(const uint8_t* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The VBR header frame says "Xing", counts the frames and bytes, and its seek
// table never falls and points at the frame at each percentage of the stream:
// entry i of 256ths of the file lies within one frame, or 1/256 of the file
// when that is more, of the frame at i % of the stream.
void check_seek_table(const std::vector<uint8_t>& file) {
    std::vector<FrameHeader> frames = list_frames(file);
    ASSERT_GE(frames.size(), 2u);
    const FrameHeader& head = frames[0];
    const uint8_t* tag = file.data() + head.offset + head.side_info_bytes - 2 * head.protected_by_crc;
    ASSERT_EQ(std::memcmp(tag, "Xing", 4), 0);
    EXPECT_EQ(big_endian_32(tag + 4), 15u);
    const size_t audio_frames = frames.size() - 1;
    EXPECT_EQ(big_endian_32(tag + 8), audio_frames);
    EXPECT_EQ(big_endian_32(tag + 12), file.size());
    const uint8_t* toc = tag + 16;
    EXPECT_EQ(toc[0], 0);
    for (int i = 1; i < 100; ++i) EXPECT_GE(toc[i], toc[i - 1]) << "entry " << i;
    for (int i = 1; i < 100; ++i) {
        const FrameHeader& frame = frames[1 + i * audio_frames / 100];
        const double position = toc[i] * static_cast<double>(file.size()) / 256;
        EXPECT_NEAR(position, static_cast<double>(frame.offset), std::max(frame.length, static_cast<int>(file.size() / 256)))
            << "entry " << i;
    }
}

// Half a minute of music, with a pause.
const Pcm& long_music() {
    static const Pcm pcm = [] {
        Pcm p = music_with_a_pause(44100);
        const Pcm more = music_like(44100, 2, 44100 * 29, 3);
        p.samples.insert(p.samples.end(), more.samples.begin(), more.samples.end());
        return p;
    }();
    return pcm;
}

TEST(VbrHeader, SeekTableOfVbrStreamsPointsAtTheFrames) {
    for (int mode : {VbrSearch, VbrDirect}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        check_seek_table(encode_vbr(long_music(), vbr(mode, 2)).file);
    }
    SCOPED_TRACE("mono MPEG-2");
    check_seek_table(encode_vbr(music_like(22050, 1, 22050 * 30), vbr(VbrDirect, 5)).file);
}

// Half a minute at the average bitrate: the mean lands within 10 % of it,
// and the seek table points at the frames.
TEST(AbrSize, LongStreamLandsWithinTenPercentOfTheAverage) {
    for (int kbps : {64, 128, 192}) {
        SCOPED_TRACE("--abr " + std::to_string(kbps));
        VbrEncode v = encode_vbr(long_music(), [kbps](EncoderFlags& f) {
            set_vbr_mode(f, Abr);
            set_abr_kbps(f, kbps);
        });
        EXPECT_NEAR(mean_kbps(v.enc.mp3), kbps, 0.1 * kbps);
        check_seek_table(v.file);
    }
}

}  // namespace
}  // namespace korb::test
