// Ogg Vorbis input: the samples the reader delivers against an independent
// decode, files found by option, name, header and through a pipe, chained
// streams, seeking for cuesheet tracks, damaged files, and the program's
// streams against the same samples as 32-bit WAVE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/input.h"
#include "audio/ogg_input.h"
#include "fed_pipe.h"
#include "input_reader.h"
#include "korb.h"
#include "lossless_fixtures.h"
#include "mpeg_fixtures.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using test::Bytes;
using test::cut_to;
using test::Delivered;
using test::OggLayout;

// Full scale 1.0 is 2^31, to the nearest, held inside the 32-bit range.
int32_t expected_sample(float sample) {
    // The product is formed in double, where multiplying a float by 2^31 loses nothing, so
    // nearbyint does the one rounding. A sample of 0.5 gives 1073741824, which is 0x40000000. In
    // the default rounding mode a tie goes to the even integer.
    double scaled = std::nearbyint(static_cast<double>(sample) * 2147483648.0);
    // The clamp has to come before the cast, because converting a double outside the int32_t range
    // is undefined behaviour. A sample of 1.0 scales to 2147483648, one above the largest value,
    // and is held at 2147483647; -1.0 lands exactly on the lower bound.
    return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}

// Keeps the order of the decode, left and right alternating for stereo, as the 32-bit WAVE of the
// program test needs it. expected_channels splits the same values for comparison with the reader's
// two buffers.
std::vector<int32_t> expected_interleaved(const std::vector<float>& samples) {
    std::vector<int32_t> out;
    for (float s : samples) out.push_back(expected_sample(s));
    return out;
}

// Both vectors hold one entry per frame. For mono, right is filled with zeros to the length of
// left.
struct Channels {
    std::vector<int32_t> left, right;
};

Channels expected_channels(const std::vector<float>& samples, int channels) {
    Channels c;
    // The bound admits whole frames alone: with 2 channels and 5 values, i takes 0 and 2 and the
    // fifth value is left out, so samples[i + 1] stays inside the vector.
    for (size_t i = 0; i + channels <= samples.size(); i += channels) {
        c.left.push_back(expected_sample(samples[i]));
        c.right.push_back(channels == 2 ? expected_sample(samples[i + 1]) : 0);
    }
    return c;
}

// Compares one whole delivery with the expected channels. A failed size assertion returns from
// this helper but not from the test that called it. The vectors are compared inside EXPECT_TRUE so
// that a mismatch prints one line instead of thousands of samples.
void expect_delivered(const Delivered& d, const Channels& expected) {
    ASSERT_EQ(d.left.size(), expected.left.size());
    EXPECT_TRUE(d.left == expected.left);
    EXPECT_TRUE(d.right == expected.right);
    // The last block has to be the empty one that marks the end of the input; back() needs at
    // least one entry in blocks.
    EXPECT_EQ(d.blocks.back(), 0);
}

// Tones and noise at a level in full-scale units.
OggLayout music(int channels, size_t frames, int rate = 44100, double level = 0.5) {
    OggLayout layout;
    layout.rate = rate;
    layout.channels = channels;
    // At the default level of 0.5 the factor level * 2.0 is 1, so a 16-bit value of 16384 becomes
    // 0.5. The arithmetic runs in double and is narrowed to float at the end.
    for (int32_t s : test::music_at_width(channels, 16, frames))
        layout.samples.push_back(static_cast<float>(level * 2.0 * s / 32768.0));
    return layout;
}

class OggInput : public test::InputReaderTest {};

// The name becomes the last part of the test's name, so it has to be unique in the list and made
// of letters, digits or underscores.
struct KindCase {
    const char* name;
    const char* file_name;
    InputFormat option;  // INPUT_NONE: no option, the name or the header decides
    int channels;
};

class OggKinds : public OggInput, public ::testing::WithParamInterface<KindCase> {};

TEST_P(OggKinds, DeliversTheDecodedSamples) {
    const KindCase& c = GetParam();
    // The rate of 32000 differs from music()'s default of 44100, so a reader that reported a fixed
    // rate would fail below.
    OggLayout layout = music(c.channels, 6000, 32000);
    Bytes bytes = test::ogg_bytes(layout);
    // Vorbis is lossy, so the expected samples come from a separate decode of the same bytes and
    // not from layout.samples.
    test::DecodedOgg decoded = test::decode_ogg(bytes);
    // The kind is chosen here, before open(): a case's option goes in as it stands, and without
    // one the name is asked. The name in.bin therefore plays no part in the case with an option.
    options.kind = c.option != INPUT_NONE ? c.option : input_kind_from_name(c.file_name);
    EXPECT_EQ(open(write(bytes, c.file_name)), "");
    EXPECT_EQ(source->kind, INPUT_OGG);
    EXPECT_EQ(source->channels, c.channels);
    EXPECT_EQ(source->rate_hz, 32000);
    // sample_count counts frames, not single values: 6000 stereo frames decode to 12000 values,
    // and 12000 / 2 is 6000.
    EXPECT_EQ(source->sample_count, decoded.samples.size() / c.channels);
    EXPECT_EQ(source->sample_count, 6000u);
    EXPECT_TRUE(source->count_samples_carefully);
    expect_delivered(read_all(), expected_channels(decoded.samples, c.channels));
}

INSTANTIATE_TEST_SUITE_P(Files, OggKinds,
                         ::testing::Values(KindCase{"StereoByName", "in.ogg", INPUT_NONE, 2},
                                           KindCase{"MonoByName", "IN.OGG", INPUT_NONE, 1},
                                           KindCase{"ByOption", "in.bin", INPUT_OGG, 2},
                                           KindCase{"ByHeader", "in.audio", INPUT_NONE, 2}),
                         [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST_F(OggInput, IsReadFromAPipe) {
    OggLayout layout = music(2, 20000);
    Bytes bytes = test::ogg_bytes(layout);
    test::DecodedOgg decoded = test::decode_ogg(bytes);
    for (InputFormat kind : {INPUT_NONE, INPUT_OGG}) {
        SCOPED_TRACE(kind == INPUT_OGG ? "kind from the option" : "kind from the header");
        // The fixture's options outlive one pass of the loop, so they go back to their defaults
        // before the kind is set.
        options = SourceOptions{};
        options.kind = kind;
        // What has been read from a pipe is gone, so the second pass needs a new one filled with
        // the same bytes.
        test::FedPipe pipe(path("pipe"), bytes);
        EXPECT_EQ(open(pipe.path()), "");
        EXPECT_EQ(source->kind, INPUT_OGG);
        EXPECT_EQ(source->sample_count, SAMPLES_UNSET);  // a pipe cannot be searched for the length
        expect_delivered(read_all(), expected_channels(decoded.samples, 2));
        // The source is released before pipe leaves its scope at the end of the pass, so the
        // reader goes before the pipe it reads from.
        source.reset();
    }
}

TEST(OggSamples, AreRoundedAndClippedAtFullScale) {
    EXPECT_EQ(float_to_left_justified(0.0f), 0);
    EXPECT_EQ(float_to_left_justified(0.5f), 0x40000000);
    EXPECT_EQ(float_to_left_justified(-1.0f), INT32_MIN);
    EXPECT_EQ(float_to_left_justified(1.0f), INT32_MAX);
    EXPECT_EQ(float_to_left_justified(1.5f), INT32_MAX);
    EXPECT_EQ(float_to_left_justified(-7.0f), INT32_MIN);
    EXPECT_EQ(float_to_left_justified(std::ldexp(1.0f, -32)), 0);  // half a step: to even
    // 3 * 2^-32 scales to 1.5 and goes to 2. Together with the line before, where 0.5 goes to 0,
    // this pins down ties to even: rounding halves up would give 1 and 2, truncation 0 and 1.
    EXPECT_EQ(float_to_left_justified(std::ldexp(3.0f, -32)), 2);
    // A NaN compares false with both bounds, so a clamp alone does not settle it; the conversion
    // has to give silence.
    EXPECT_EQ(float_to_left_justified(std::nanf("")), 0);
}

TEST_F(OggInput, SamplesBeyondFullScaleAreClipped) {
    OggLayout layout;
    for (int i = 0; i < 8000; ++i) {
        // The sign flips after 40 frames, a period of 80. The steep edges at full scale make the
        // lossy codec overshoot, and the negated right channel reaches the opposite extreme at the
        // same moment.
        float square = (i / 40) % 2 ? 1.0f : -1.0f;
        layout.samples.push_back(square);
        layout.samples.push_back(-square);
    }
    Bytes bytes = test::ogg_bytes(layout);
    test::DecodedOgg decoded = test::decode_ogg(bytes);
    // These two assertions are the test's precondition: without decoded values beyond both ends
    // there would be nothing to clip, and the checks below would show nothing about clipping.
    ASSERT_GT(*std::max_element(decoded.samples.begin(), decoded.samples.end()), 1.0f);
    ASSERT_LT(*std::min_element(decoded.samples.begin(), decoded.samples.end()), -1.0f);
    open(write(bytes, "loud.ogg"));
    Delivered d = read_all();
    expect_delivered(d, expected_channels(decoded.samples, 2));
    EXPECT_EQ(*std::max_element(d.left.begin(), d.left.end()), INT32_MAX);
    EXPECT_EQ(*std::min_element(d.left.begin(), d.left.end()), INT32_MIN);
}

TEST_F(OggInput, MoreThanTwoChannelsAreRefused) {
    std::string file = write(test::ogg_bytes(music(3, 2000)), "in.ogg");
    // With the kind given, what is left to refuse is the channel count and not an unknown file
    // type.
    options.kind = INPUT_OGG;
    const SourceError error = refusal(file);
    EXPECT_EQ(error.status, 1);
    EXPECT_EQ(error.message, "Unsupported number of channels: 3 (mono and stereo are supported)\n");
    EXPECT_EQ(refusal_notes, "");
}

TEST_F(OggInput, AChainOfStreamsIsReadWhileItsLayoutStays) {
    // Streams of more than one page of audio each: vorbisfile trims a stream
    // whose first audio page is also its last to nothing.
    OggLayout first = music(2, 30000);
    OggLayout same = music(2, 25000);
    // Ogg tells the logical streams of a chain apart by their serial numbers, so the second and
    // third stream get numbers of their own.
    same.serial = 2;
    OggLayout other_rate = music(2, 25000, 22050);
    other_rate.serial = 3;
    Bytes a = test::ogg_bytes(first), b = test::ogg_bytes(same), c = test::ogg_bytes(other_rate);
    // The expectation is the first two streams, decoded one by one and joined. The third adds
    // nothing to it, because reading stops where the rate changes.
    std::vector<float> both = test::decode_ogg(a).samples;
    std::vector<float> second = test::decode_ogg(b).samples;
    both.insert(both.end(), second.begin(), second.end());

    Bytes chain = a;
    chain.insert(chain.end(), b.begin(), b.end());
    chain.insert(chain.end(), c.begin(), c.end());
    open(write(chain, "chain.ogg"));
    // The length covers all three streams, 30000 + 25000 + 25000, although the delivery below ends
    // after the 55000 frames of the first two.
    EXPECT_EQ(source->sample_count, 80000u);
    testing::internal::CaptureStderr();
    Delivered d = read_all();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Error: sample frequency has changed in Ogg Vorbis file - not supported\n", 0), 0u) << err;
    expect_delivered(d, expected_channels(both, 2));
}

// Start and length count frames, not single values. A track may reach past the 30000 frames of the
// stream or begin beyond them.
struct SeekCase {
    uint32_t start;
    uint32_t length;
    bool through_pipe;
};

class OggSeeks : public OggInput, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(OggSeeks, TrackStartsAtItsSample) {
    const SeekCase& c = GetParam();
    Bytes bytes = test::ogg_bytes(music(2, 30000));
    std::vector<float> all = test::decode_ogg(bytes).samples;
    if (c.through_pipe) options.kind = INPUT_OGG;
    Delivered d = read_track(bytes, "in.ogg", c.through_pipe, c.start, c.length);
    // Both ends are held to the stream's length: start 25000 with length 100000 gives 25000 to
    // 30000, and start 40000 gives an empty track from 30000 to 30000.
    size_t from = std::min<size_t>(c.start, 30000);
    size_t to = std::min<size_t>(static_cast<size_t>(c.start) + c.length, 30000);
    // A stereo frame holds two values, so the indexes double: start 12345 with length 5000 takes
    // the values from 24690 up to 34690.
    std::vector<float> track(all.begin() + 2 * from, all.begin() + 2 * to);
    expect_delivered(d, expected_channels(track, 2));
}

INSTANTIATE_TEST_SUITE_P(Starts, OggSeeks,
                         ::testing::Values(SeekCase{0, 3000, false}, SeekCase{1000, 3000, false},
                                           SeekCase{12345, 5000, false}, SeekCase{25000, 100000, false},
                                           SeekCase{29999, 10, false}, SeekCase{30000, 10, false},
                                           SeekCase{40000, 10, false}, SeekCase{12345, 5000, true},
                                           SeekCase{40000, 10, true}));

// ---------------------------------------------------------------- damaged files

// Offset of page n (0 and 1 hold the headers, audio follows).
size_t page_offset(const Bytes& ogg, int n) {
    // found++ runs after a match alone, since && stops at a failed comparison, so found counts the
    // matches before this one. For n = 2 the third match is returned. The bound keeps memcmp
    // inside the data.
    for (size_t at = 0, found = 0; at + 4 <= ogg.size(); ++at)
        if (std::memcmp(ogg.data() + at, "OggS", 4) == 0 && found++ == static_cast<size_t>(n)) return at;
    // An exception ends the test at once, where a made-up offset would damage some other place and
    // leave a misleading result.
    throw std::out_of_range("no such page");
}

struct DamageCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    test::DamageOutcome outcome;
};

// googletest runs suites whose names end in DeathTest before the others, so renaming this one
// would change the order of the run.
class OggDamageDeathTest : public OggInput, public ::testing::WithParamInterface<DamageCase> {};

constexpr size_t DAMAGE_SAMPLES = 100000;  // some seven pages of audio

TEST_P(OggDamageDeathTest, EndsCleanly) {
    const DamageCase& c = GetParam();
    Bytes bytes = test::ogg_bytes(music(2, DAMAGE_SAMPLES));
    c.damage(bytes);
    std::string file = write(bytes, "in.ogg");
    // The kind is given because a file cut to nothing has no header left to be recognised by.
    options.kind = INPUT_OGG;
    expect_damage_outcome(file, "Ogg Vorbis", c.outcome);
}

// The damage works on the page layout. NotVorbis overwrites 8 bytes from offset 28, where the
// first packet starts after a page header of 27 bytes and one segment length, so the codec's name
// is gone. Cutting 100 bytes before page 2 ends inside the headers, and cutting at page 2 keeps
// them whole without audio. One lost page costs about 15000 samples, hence the lower bound of
// 80000. The garbage byte 0x4F is the letter O, which begins the capture pattern, so the search
// meets 3000 false starts.
INSTANTIATE_TEST_SUITE_P(
    Files, OggDamageDeathTest,
    ::testing::Values(
        DamageCase{"Empty", [](Bytes& b) { b.clear(); }, {true, "", 0, 0}},
        DamageCase{"CaptureOnly", [](Bytes& b) { cut_to(b, 4); }, {true, "", 0, 0}},
        DamageCase{"CutInTheIdentificationHeader", [](Bytes& b) { cut_to(b, 40); }, {true, "", 0, 0}},
        DamageCase{"CutInTheCodebooks", [](Bytes& b) { cut_to(b, page_offset(b, 2) - 100); }, {true, "", 0, 0}},
        DamageCase{"NotVorbis", [](Bytes& b) { std::fill(b.begin() + 28, b.begin() + 36, 0x55); },
                   {true, "", 0, 0}},
        DamageCase{"HeadersOnly", [](Bytes& b) { cut_to(b, page_offset(b, 2)); }, {false, "", 0, 0}},
        DamageCase{"CutHalfway", [](Bytes& b) { cut_to(b, b.size() / 2); },
                   {false, "", DAMAGE_SAMPLES / 4, DAMAGE_SAMPLES * 3 / 4}},
        // A page is some 15000 samples long here; an incomplete one is lost.
        DamageCase{"LastByteMissing", [](Bytes& b) { cut_to(b, b.size() - 1); },
                   {false, "", DAMAGE_SAMPLES - 20000, DAMAGE_SAMPLES}},
        DamageCase{"FlippedByteInAPage", [](Bytes& b) { b[page_offset(b, 4) + 200] ^= 0x10; },
                   {false, "Warning: damaged Ogg Vorbis data in ", DAMAGE_SAMPLES - 20000, DAMAGE_SAMPLES}},
        DamageCase{"AMissingPage",
                   [](Bytes& b) { b.erase(b.begin() + page_offset(b, 4), b.begin() + page_offset(b, 5)); },
                   {false, "Warning: damaged Ogg Vorbis data in ", DAMAGE_SAMPLES - 20000, DAMAGE_SAMPLES}},
        // The search for the next page passes over it.
        DamageCase{"GarbageBetweenPages",
                   [](Bytes& b) { b.insert(b.begin() + page_offset(b, 5), 3000, 0x4F); },
                   {false, "", DAMAGE_SAMPLES, DAMAGE_SAMPLES}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- the program

TEST(OggProgram, WritesTheStreamOfItsSamplesAsThirtyTwoBitWave) {
    std::string dir = test::temp_dir();
    Bytes bytes = test::ogg_bytes(music(2, 22050));
    test::DecodedOgg decoded = test::decode_ogg(bytes);
    // This WAVE holds the integers the reader should make of the Ogg samples, so the encoder gets
    // equal input both ways and has to write equal bytes.
    test::write_wave_pcm(dir + "/in.wav", 44100, 2, 32, expected_interleaved(decoded.samples));
    test::write_file(dir + "/in.ogg", bytes);
    // The same bytes under a name that tells nothing, for the runs that go by the option and by
    // the header.
    test::write_file(dir + "/in.data", bytes);
    test::FedPipe pipe(dir + "/pipe", bytes);

    test::RunResult wave = test::run_korb({"-S", "-q", "9", "in.wav", "wave.mp3"}, dir);
    ASSERT_EQ(wave.status, 0) << wave.err;
    Bytes expected = test::read_file(dir + "/wave.mp3");
    // Guards the comparison below, which two nearly empty outputs would also pass.
    EXPECT_GT(expected.size(), 1000u);
    struct Run {
        std::vector<std::string> args;
        std::string stdin_path;
    };
    for (const Run& run : {Run{{"-S", "-q", "9", "in.ogg", "out.mp3"}, ""},
                           Run{{"-S", "-q", "9", "--ogginput", "in.data", "out.mp3"}, ""},
                           Run{{"-S", "-q", "9", "in.data", "out.mp3"}, ""},
                           Run{{"-S", "-q", "9", "-", "out.mp3"}, pipe.path()}}) {
        // The fourth argument is the first one in which the runs differ: in.ogg, --ogginput,
        // in.data or the dash.
        SCOPED_TRACE(run.args[3]);
        test::RunResult r = test::run_korb(run.args, dir, {}, run.stdin_path);
        ASSERT_EQ(r.status, 0) << r.err;
        Bytes got = test::read_file(dir + "/out.mp3");
        EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
    }
    test::remove_temp_dir(dir);
}

// Decode mode writes the top 16 bits of the samples the encoder would get,
// with nothing skipped at the start.
TEST(OggProgram, DecodeModeWritesItsSamplesAsWave) {
    std::string dir = test::temp_dir();
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Bytes bytes = test::ogg_bytes(music(channels, 15000, 22050));
        std::vector<int16_t> expected;
        // The shift keeps the upper 16 bits without rounding: 0x40000000 becomes 16384 and
        // 0x7FFFFFFF becomes 32767. Expecting rounded values would put many samples off by one.
        for (float v : test::decode_ogg(bytes).samples) expected.push_back(static_cast<int16_t>(expected_sample(v) >> 16));
        test::write_file(dir + "/in.ogg", bytes);
        test::FedPipe pipe(dir + "/pipe", bytes);
        for (const char* input : {"in.ogg", "-"}) {
            SCOPED_TRACE(input);
            // The dash is the one input here that starts with that character, so it alone gets the
            // pipe as standard input.
            test::RunResult r = test::run_korb({"--decode", input, "out.wav"}, dir, {}, *input == '-' ? pipe.path() : "");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(channels == 1 ? "(22.05 kHz, 1 channel, Ogg Vorbis)\n"
                                               : "(22.05 kHz, 2 channels, Ogg Vorbis)\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("skipping"), std::string::npos);
            test::WaveFile wave = test::read_wave_file(dir + "/out.wav");
            ASSERT_TRUE(wave.valid);
            EXPECT_EQ(wave.pcm.rate, 22050);
            EXPECT_EQ(wave.pcm.channels, channels);
            EXPECT_TRUE(wave.pcm.samples == expected) << wave.pcm.samples.size() << " samples against " << expected.size();
        }
    }
    test::remove_temp_dir(dir);
}

TEST(OggProgram, VorbisOutputIsStillRefused) {
    std::string dir = test::temp_dir();
    // No in.wav is written to the directory, so the refusal has to come from the option and not
    // from reading the input.
    test::RunResult r = test::run_korb({"--ogg", "in.wav"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: KORB not compiled with Vorbis Encoder support\n"), std::string::npos);
    test::remove_temp_dir(dir);
}

}  // namespace
}  // namespace korb
