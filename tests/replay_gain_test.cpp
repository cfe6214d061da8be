// ReplayGain as players and taggers see it: the loudness of EBU test signals,
// the TXXX frames read back by python3-mutagen, the encoder tag's fields read
// by this project's VBR header reader, album gains of nogap lists and
// cuesheets, and streams that stay as they were.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bitstream/crc16.h"
#include "concat.h"
#include "korb.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "run_python.h"
#include "signals.h"
#include "tags/replay_gain.h"
#include "temp_dir.h"
#include "text_search.h"
#include "vbr_header_reader.h"

namespace korb {
namespace {

using test::Pcm;
using test::run_korb;
using test::RunResult;
using test::TempDir;

// EBU Tech 3341 allows 0.1 LU for the integrated loudness.
constexpr double LOUDNESS_TOLERANCE = 0.1;

// Segments of a test signal, one after another: a 1 kHz sine (or of hz) at
// a level, for a time.
struct Segment {
    double dbfs;
    double seconds;
    double hz = 1000;
};

Pcm signal_of(const std::vector<Segment>& segments, int rate = 48000, int channels = 2) {
    Pcm all{rate, channels, {}};
    for (const Segment& s : segments) {
        Pcm part = s.dbfs <= -200 ? test::silence(rate, channels, static_cast<size_t>(s.seconds * rate))
                                  : test::sine(rate, channels, s.hz, s.dbfs, static_cast<size_t>(s.seconds * rate));
        all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    }
    return all;
}

// The TXXX frames of a file, by description, as mutagen reads them.
std::map<std::string, std::string> txxx_frames(const std::string& path) {
    static const char* script = R"(
import sys
from mutagen.id3 import ID3
for frame in ID3(sys.argv[1]).getall('TXXX'):
    print('%s=%s' % (frame.desc, frame.text[0]))
)";
    std::map<std::string, std::string> frames;
    std::istringstream lines(test::run_python(script, {path}));
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) frames[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return frames;
}

// The header frame of a file, behind its version 2 tag, read by the
// project's reader; the encoder tag's CRC still covers it as written.
VbrHeaderInfo header_of(const std::string& path) {
    const std::vector<uint8_t> bytes = test::read_file(path);
    size_t at = 0;
    if (bytes.size() >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
        for (int i = 6; i < 10; ++i) at = (at << 7) | (bytes[i] & 0x7F);
        at += 10;
    }
    std::array<uint8_t, VBR_HEADER_PROBE_BYTES> frame{};
    for (size_t i = 0; i < frame.size() && at + i < bytes.size(); ++i) frame[i] = bytes[at + i];
    VbrHeaderInfo info;
    EXPECT_EQ(read_vbr_header(info, frame), 1) << path;
    const int tag = vbr_header_offset(frame.data());
    EXPECT_EQ(crc16_arc_update(0, frame.data(), static_cast<size_t>(tag + 154)),
              frame[tag + 154] << 8 | frame[tag + 155])
        << path;
    return info;
}

// "-6.52 dB" as a number.
double gain_of(const std::string& text) {
    EXPECT_TRUE(text.size() > 3 && text.compare(text.size() - 3, 3, " dB") == 0) << text;
    return std::stod(text);
}

std::string encode(const TempDir& dir, const std::string& name, const Pcm& pcm,
                   const std::vector<std::string>& options = {}) {
    test::write_wav(dir / (name + ".wav"), pcm);
    RunResult r = run_korb(test::concat(options, {"--replaygain", dir / (name + ".wav"), dir / (name + ".mp3")}));
    EXPECT_EQ(r.status, 0) << r.err;
    return dir / (name + ".mp3");
}

struct LoudnessCase {
    const char* name;
    std::vector<Segment> segments;
    double lufs;  // the signal's integrated loudness
    double peak;  // its sample peak
    std::vector<std::string> options;
    int rate = 48000;
    int channels = 2;
};

class KnownLoudness : public ::testing::TestWithParam<LoudnessCase> {};

// The gain in the TXXX frame is -18 LUFS less the loudness; the encoder tag
// holds the same gain in 0.1 dB, marked as a track gain set automatically,
// and the peak.
TEST_P(KnownLoudness, TagsHoldTheGainAndThePeak) {
    const LoudnessCase& c = GetParam();
    TempDir dir;
    const std::string mp3 = encode(dir, "signal", signal_of(c.segments, c.rate, c.channels), c.options);
    std::map<std::string, std::string> frames = txxx_frames(mp3);
    ASSERT_EQ(frames.count("REPLAYGAIN_TRACK_GAIN"), 1u);
    const double gain = gain_of(frames["REPLAYGAIN_TRACK_GAIN"]);
    EXPECT_NEAR(gain, -18.0 - c.lufs, LOUDNESS_TOLERANCE);
    const double peak = std::stod(frames["REPLAYGAIN_TRACK_PEAK"]);
    EXPECT_NEAR(peak, c.peak, c.peak * 0.01 + 2.0 / 32768);
    EXPECT_EQ(frames.count("REPLAYGAIN_ALBUM_GAIN"), 0u);

    const VbrHeaderInfo info = header_of(mp3);
    const ReplayGainField radio = decode_replay_gain_field(info.radio_gain);
    EXPECT_EQ(radio.name_code, 1);
    EXPECT_EQ(radio.originator, 3);
    EXPECT_NEAR(radio.gain_db, gain, 0.05 + 1e-9);
    EXPECT_EQ(info.audiophile_gain, 0);
    EXPECT_NEAR(info.peak, peak, 1e-6);
}

// EBU Tech 3341 test signals 1 to 5 (shortened where the length does not
// change the loudness), and the same signal through the converter, the gain
// option and a mono stream.
INSTANTIATE_TEST_SUITE_P(
    EbuTech3341, KnownLoudness,
    ::testing::Values(
        LoudnessCase{"sine_minus23", {{-23, 20}}, -23.0, std::pow(10.0, -23 / 20.0), {}},
        LoudnessCase{"sine_minus33", {{-33, 20}}, -33.0, std::pow(10.0, -33 / 20.0), {}},
        LoudnessCase{"relative_gate", {{-36, 5}, {-23, 20}, {-36, 5}}, -23.0, std::pow(10.0, -23 / 20.0), {}},
        LoudnessCase{"absolute_gate", {{-72, 5}, {-36, 5}, {-23, 20}, {-36, 5}, {-72, 5}}, -23.0,
                     std::pow(10.0, -23 / 20.0), {}},
        LoudnessCase{"steps", {{-26, 10}, {-20, 10.1}, {-26, 10}}, -23.0, std::pow(10.0, -20 / 20.0), {}},
        LoudnessCase{"resampled", {{-23, 20}}, -23.0, std::pow(10.0, -23 / 20.0), {"--resample", "32"}},
        LoudnessCase{"scaled", {{-17, 20}}, -23.0, 0.5 * std::pow(10.0, -17 / 20.0), {"--scale", "0.5"}},
        LoudnessCase{"mono", {{-23, 20}}, -23.0, std::pow(10.0, -23 / 20.0), {}, 44100, 1},
        LoudnessCase{"downmixed", {{-23, 20}}, -23.0, std::pow(10.0, -23 / 20.0), {"-m", "m"}, 44100, 2}),
    [](const ::testing::TestParamInfo<LoudnessCase>& info) { return std::string(info.param.name); });

// The meter's gating agrees with libebur128's own integrated loudness of the
// same samples, at rates whose 100 ms are a whole number of samples and not.
TEST(LoudnessMeter, AgreesWithTheLibraryIntegratedLoudness) {
    for (int rate : {8000, 11025, 44100, 48000}) {
        for (int channels : {1, 2}) {
            Pcm pcm = test::music_like(rate, channels, static_cast<size_t>(rate) * 12);
            EncoderFlags* f = encoder_new();
            set_input_rate_hz(*f, rate);
            set_input_channels(*f, channels);
            set_replay_gain(*f, 1);
            ASSERT_EQ(derive_configuration(*f), 0);
            ASSERT_EQ(get_output_rate_hz(*f), rate);
            std::vector<int32_t> left(pcm.frames()), right(pcm.frames());
            std::vector<float> interleaved(pcm.samples.size());
            for (size_t i = 0; i < pcm.frames(); ++i) {
                left[i] = pcm.samples[i * channels] * 65536;
                right[i] = pcm.samples[i * channels + channels - 1] * 65536;
            }
            for (size_t i = 0; i < pcm.samples.size(); ++i) interleaved[i] = pcm.samples[i] / 32768.0f;
            std::vector<uint8_t> out(1 << 22);
            ASSERT_GE(encode_samples_int32(*f, left.data(), right.data(), static_cast<int>(pcm.frames()), out.data(),
                                           static_cast<int>(out.size())),
                      0);
            ASSERT_GE(flush_final(*f, out.data(), static_cast<int>(out.size())), 0);
            TrackLoudness measured;
            ASSERT_EQ(take_track_loudness(*f, measured), 0);
            encoder_close(f);

            ebur128_state* reference = ebur128_init(channels, rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
            if (channels == 1) ebur128_set_channel(reference, 0, EBUR128_DUAL_MONO);
            ebur128_add_frames_float(reference, interleaved.data(), pcm.frames());
            double lufs = 0, peak = 0;
            ebur128_loudness_global(reference, &lufs);
            ebur128_sample_peak(reference, 0, &peak);
            ebur128_destroy(&reference);
            EXPECT_NEAR(gated_loudness_lufs(measured), lufs, 0.01) << rate << " Hz, " << channels << " channels";
            EXPECT_GE(measured.peak, peak * 0.999) << rate;
        }
    }
}

TEST(LoudnessMeter, SilenceAndShortTracksHaveNoGain) {
    TempDir dir;
    for (const auto& segments : {std::vector<Segment>{{-300, 3}}, std::vector<Segment>{{-20, 0.3}}}) {
        const std::string mp3 = encode(dir, "quiet", signal_of(segments));
        EXPECT_TRUE(txxx_frames(mp3).empty());
        EXPECT_EQ(header_of(mp3).radio_gain, 0);
    }
}

std::string track_file(size_t i, const char* extension) {
    std::string name = "t";
    name += static_cast<char>('0' + i);
    return name + extension;
}

// An album's gain gates the blocks of all its tracks together: the gain of
// the three files played one after another, but for the blocks that would
// straddle two files (three per boundary of 10-second tracks), which move
// it here by about a hundredth of a dB.
TEST(AlbumGain, NogapListHasTheGainOfItsConcatenation) {
    TempDir dir;
    const std::vector<std::vector<Segment>> tracks = {{{-20, 10}}, {{-26, 10}}, {{-23, 10}}};
    std::vector<Segment> all;
    std::vector<std::string> args = {"--replaygain", "--nogap"};
    double loudest_peak = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string name = dir / track_file(i, ".wav");
        test::write_wav(name, signal_of(tracks[i]));
        args.push_back(name);
        all.insert(all.end(), tracks[i].begin(), tracks[i].end());
        loudest_peak = std::max(loudest_peak, std::pow(10.0, tracks[i][0].dbfs / 20));
    }
    RunResult r = run_korb(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(test::contains(r.err, "ReplayGain: album ")) << r.err;
    const std::string whole = encode(dir, "whole", signal_of(all));
    const double concatenated = gain_of(txxx_frames(whole)["REPLAYGAIN_TRACK_GAIN"]);

    std::string album_gain, album_peak;
    for (size_t i = 0; i < tracks.size(); ++i) {
        std::map<std::string, std::string> frames = txxx_frames(dir / track_file(i, ".mp3"));
        ASSERT_EQ(frames.size(), 4u) << i;
        EXPECT_NEAR(gain_of(frames["REPLAYGAIN_TRACK_GAIN"]), -18.0 - tracks[i][0].dbfs, LOUDNESS_TOLERANCE);
        if (i == 0) {
            album_gain = frames["REPLAYGAIN_ALBUM_GAIN"];
            album_peak = frames["REPLAYGAIN_ALBUM_PEAK"];
        }
        EXPECT_EQ(frames["REPLAYGAIN_ALBUM_GAIN"], album_gain);
        EXPECT_EQ(frames["REPLAYGAIN_ALBUM_PEAK"], album_peak);
    }
    EXPECT_NEAR(gain_of(album_gain), concatenated, 0.02);
    EXPECT_NEAR(std::stod(album_peak), loudest_peak, 0.01 * loudest_peak);
}

// Cuesheet tracks encoded side by side get the same bytes as one at a time,
// album gain included, which the encoder tag holds as well.
TEST(AlbumGain, CuesheetTracksOneAtATimeAndSideBySide) {
    TempDir dir;
    test::write_wav(dir / "cd.wav", signal_of({{-20, 8}, {-26, 8}, {-23, 8}}, 44100));
    test::write_file(dir / "cd.cue",
                     "FILE \"cd.wav\" WAVE\n"
                     "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                     "  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n"
                     "  TRACK 03 AUDIO\n    INDEX 01 00:16:00\n");
    std::map<std::string, std::vector<uint8_t>> serial;
    for (const char* jobs : {"1", "3"}) {
        RunResult r = run_korb({"--replaygain", "CUESHEET", "cd.cue", "album", "--jobs", jobs}, dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* name : {"01album.mp3", "02album.mp3", "03album.mp3"}) {
            std::vector<uint8_t> bytes = test::read_file(dir / name);
            if (serial.count(name) == 0)
                serial[name] = bytes;
            else
                EXPECT_EQ(bytes, serial[name]) << name << " with --jobs " << jobs;
            std::map<std::string, std::string> frames = txxx_frames(dir / name);
            ASSERT_EQ(frames.size(), 4u) << name;
            const ReplayGainField album = decode_replay_gain_field(header_of(dir / name).audiophile_gain);
            EXPECT_EQ(album.name_code, 2);
            EXPECT_EQ(album.originator, 3);
            EXPECT_NEAR(album.gain_db, gain_of(frames["REPLAYGAIN_ALBUM_GAIN"]), 0.05 + 1e-9);
        }
    }
    RunResult part = run_korb({"--replaygain", "CUESHEET", "cd.cue", "part", "--track", "2"}, dir.path);
    ASSERT_EQ(part.status, 0) << part.err;
    EXPECT_TRUE(test::contains(part.err, "Note: no album gain, since --track leaves tracks of the sheet out"));
    std::map<std::string, std::string> frames = txxx_frames(dir / "02part.mp3");
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_NEAR(gain_of(frames["REPLAYGAIN_TRACK_GAIN"]), 8.0, LOUDNESS_TOLERANCE);
}

// The audio frames are those of a run without --replaygain: only the version
// 2 tag and the encoder tag's gain, peak and CRC are new.
TEST(ReplayGainStreams, AudioFramesStayAsTheyWere) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::music_like(44100, 2, 44100 * 3));
    ASSERT_EQ(run_korb({dir / "in.wav", dir / "plain.mp3"}).status, 0);
    ASSERT_EQ(run_korb({"--replaygain", dir / "in.wav", dir / "gain.mp3"}).status, 0);
    std::vector<uint8_t> plain = test::read_file(dir / "plain.mp3");
    std::vector<uint8_t> gain = test::read_file(dir / "gain.mp3");
    ASSERT_TRUE(gain.size() > 10 && gain[0] == 'I' && gain[1] == 'D' && gain[2] == '3');
    size_t tag = 10;
    for (int i = 6; i < 10; ++i) tag = ((tag - 10) << 7 | (gain[i] & 0x7F)) + 10;
    ASSERT_EQ(gain.size() - tag, plain.size());
    std::vector<uint8_t> stream(gain.begin() + static_cast<long>(tag), gain.end());
    // The encoder tag's peak, gains and CRC (T+131 .. T+155 behind the 36-byte side information).
    size_t differing = 0;
    for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i] != stream[i]) {
            EXPECT_TRUE(i >= 36 + 131 && i < 36 + 156) << i;
            ++differing;
        }
    EXPECT_GT(differing, 0u);
}

TEST(ReplayGainStreams, StandardOutputKeepsTheRoom) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 1000, -23, 44100 * 2));
    RunResult r = run_korb({"--replaygain", dir / "in.wav", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(test::contains(r.err, "Note: no ReplayGain values on standard output, which cannot be rewound"));
    EXPECT_EQ(r.out.compare(0, 3, "ID3"), 0);
}

// A tag without room for the frames is left as it is.
TEST(ReplayGainFile, RefusesATagWithoutRoom) {
    TempDir dir;
    test::write_wav(dir / "in.wav", test::sine(44100, 2, 1000, -23, 44100 * 2));
    ASSERT_EQ(run_korb({"--add-id3v2", "--tt", "Title", dir / "in.wav", dir / "tagged.mp3"}).status, 0);
    const std::vector<uint8_t> before = test::read_file(dir / "tagged.mp3");
    FILE* file = std::fopen((dir / "tagged.mp3").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ReplayGain gain;
    gain.track_known = true;
    gain.track_gain_db = -6.52;
    gain.track_peak = 0.988312;
    EXPECT_EQ(write_replay_gain_to_file(file, gain), -1);
    std::fclose(file);
    EXPECT_EQ(test::read_file(dir / "tagged.mp3"), before);
}

TEST(ReplayGainFields, FormsOfTheValues) {
    EXPECT_EQ(replay_gain_text(-6.5249), "-6.52 dB");
    EXPECT_EQ(replay_gain_text(5.0), "5.00 dB");
    EXPECT_EQ(replay_peak_text(0.988312), "0.988312");
    EXPECT_EQ(replay_gain_field(1, -6.52), 1 << 13 | 3 << 10 | 1 << 9 | 65);
    EXPECT_EQ(replay_gain_field(2, 5.0), 2 << 13 | 3 << 10 | 50);
    EXPECT_EQ(replay_gain_field(1, 80.0) & 0x1FF, 511);
    for (double db : {-6.5, 0.0, 5.0, 51.1, -20.3}) {
        const ReplayGainField decoded = decode_replay_gain_field(replay_gain_field(1, db));
        EXPECT_EQ(decoded.name_code, 1);
        EXPECT_EQ(decoded.originator, 3);
        EXPECT_NEAR(decoded.gain_db, db, 1e-9);
    }
}

}  // namespace
}  // namespace korb
