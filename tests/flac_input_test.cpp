// FLAC input: the samples the reader delivers at every width, files found by
// name, by header and through a pipe, seeking for cuesheet tracks, damaged
// files, and the program's streams against the same music as WAVE.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/input.h"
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
using test::FlacLayout;

// What the reader must deliver for a sample of a width: the value moved to
// the top of 32 bits; 8-bit samples as 8-bit WAVE data gives them.
int32_t expected_sample(int32_t sample, int bits) {
    // The shift is done on the unsigned form because a negative sample has to move its bit
    // pattern, not its value. A 16-bit -1 becomes 0xFFFF0000 and a 32-bit sample is shifted by 0
    // and stays as it is. A width of 0 would shift by 32, which is undefined.
    uint32_t value = static_cast<uint32_t>(sample) << (32 - bits);
    // An 8-bit sample also gets 0x7F in the byte below it: 1 becomes 0x017F0000 and -128 becomes
    // 0x807F0000. The other widths leave the low bits zero.
    return static_cast<int32_t>(bits == 8 ? value | 0x7F0000u : value);
}

// One entry per sample time in each vector. Both have the same length, for mono too, so they
// compare directly with what the reader delivers.
struct Channels {
    std::vector<int32_t> left, right;
};

// The delivered form of interleaved samples; the right channel of mono is 0.
Channels expected_channels(const std::vector<int32_t>& samples, int channels, int bits) {
    Channels c;
    // The condition takes whole sample groups only, so samples[i + 1] below stays in range. Five
    // stereo values give two entries per side and the fifth is ignored.
    for (size_t i = 0; i + channels <= samples.size(); i += channels) {
        c.left.push_back(expected_sample(samples[i], bits));
        c.right.push_back(channels == 2 ? expected_sample(samples[i + 1], bits) : 0);
    }
    return c;
}

// The frames argument counts samples per channel, so stereo holds twice as many values. The block
// size, the seek table and the known length keep the layout's defaults. A test that needs others
// sets them before it calls flac_bytes, because the bytes are made from the layout at that moment.
FlacLayout music(int channels, int bits, size_t frames, int rate = 44100) {
    FlacLayout layout;
    layout.rate = rate;
    layout.channels = channels;
    layout.bits = bits;
    layout.samples = test::music_at_width(channels, bits, frames);
    return layout;
}

// The vectors are compared inside EXPECT_TRUE, so a mismatch reports one line and not thousands of
// sample values.
void expect_delivered(const Delivered& d, const Channels& expected) {
    // A wrong length leaves this helper at once, but not the test that called it: ASSERT_EQ only
    // returns from the function it stands in.
    ASSERT_EQ(d.left.size(), expected.left.size());
    EXPECT_TRUE(d.left == expected.left);
    EXPECT_TRUE(d.right == expected.right);
    // The last read must have returned 0, so the end of the stream was really reached. This holds
    // for an empty track too, where that read is the only sign of it.
    EXPECT_EQ(d.blocks.back(), 0);
}

class FlacInput : public test::InputReaderTest {};

struct WidthCase {
    int bits;
    int channels;
    int rate;
};

// The suites with parameters derive from FlacInput and add WithParamInterface, which keeps the
// reader's helpers and gives GetParam beside them.
class FlacWidths : public FlacInput, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FlacWidths, DeliversEverySampleLeftJustified) {
    const WidthCase& c = GetParam();
    FlacLayout layout = music(c.channels, c.bits, 3000, c.rate);  // the last block is short
    EXPECT_EQ(open(write(test::flac_bytes(layout), "in.flac")), "");
    EXPECT_EQ(source->kind, INPUT_FLAC);
    EXPECT_EQ(source->channels, c.channels);
    EXPECT_EQ(source->rate_hz, c.rate);
    EXPECT_EQ(source->sample_count, 3000u);
    EXPECT_FALSE(source->count_samples_carefully);  // the frames decide where the stream ends
    Delivered d = read_all();
    expect_delivered(d, expected_channels(layout.samples, c.channels, c.bits));
    // The reader hands out at most 1152 samples at a time: 3000 = 1152 + 1152 + 696, and the
    // closing 0 is the read that finds the end.
    EXPECT_EQ(d.blocks, (std::vector<int>{1152, 1152, 696, 0}));
}

// The widths that don't fill whole bytes, 12 and 20 bits, are here beside 8, 16, 24 and 32,
// because the shift to the top of the word differs for each: 20 places for 12 bits, 12 for 20
// bits, none for 32.
INSTANTIATE_TEST_SUITE_P(Widths, FlacWidths,
                         ::testing::Values(WidthCase{8, 1, 8000}, WidthCase{8, 2, 22050},
                                           WidthCase{12, 2, 32000}, WidthCase{16, 1, 44100},
                                           WidthCase{16, 2, 44100}, WidthCase{20, 1, 96000},
                                           WidthCase{24, 2, 48000}, WidthCase{32, 2, 44100}));

TEST_F(FlacInput, IsFoundByItsHeaderUnderAnyName) {
    FlacLayout layout = music(2, 16, 2000);
    // No kind is set in the options and the name gives no hint, so the FLAC marker at the start of
    // the bytes has to settle it.
    EXPECT_EQ(open(write(test::flac_bytes(layout), "in.bin")), "");
    EXPECT_EQ(source->kind, INPUT_FLAC);
    expect_delivered(read_all(), expected_channels(layout.samples, 2, 16));
}

TEST_F(FlacInput, ALeadingId3TagIsSkippedWhenTheNameSaysFlac) {
    FlacLayout layout = music(1, 16, 1500);
    Bytes bytes = test::flac_bytes(layout);
    const uint8_t tag_header[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};  // a version 2 tag of 20 bytes
    // The tag is built back to front. The 20 bytes of content go in first and the header is then
    // put before them, so the file reads header, content, FLAC marker. The size in the header
    // counts the content alone, without its own 10 bytes.
    bytes.insert(bytes.begin(), 20, 0);
    bytes.insert(bytes.begin(), std::begin(tag_header), std::end(tag_header));
    // The kind must be set before open: the first bytes of this file are those of a tag, and the
    // test is about the name deciding in spite of them.
    options.kind = input_kind_from_name("tagged.flac");
    EXPECT_EQ(open(write(bytes, "tagged.flac")), "");
    expect_delivered(read_all(), expected_channels(layout.samples, 1, 16));
}

TEST_F(FlacInput, IsReadFromAPipe) {
    FlacLayout layout = music(2, 24, 5000);
    for (bool by_name : {false, true}) {
        SCOPED_TRACE(by_name ? "kind from the name" : "kind from the header");
        // Fresh options for each pass, so that neither the kind nor anything open changed is
        // carried over to the next one.
        options = SourceOptions{};
        if (by_name) options.kind = INPUT_FLAC;
        test::FedPipe pipe(path("pipe"), test::flac_bytes(layout));
        EXPECT_EQ(open(pipe.path()), "");
        EXPECT_EQ(source->kind, INPUT_FLAC);
        EXPECT_EQ(source->sample_count, 5000u);
        expect_delivered(read_all(), expected_channels(layout.samples, 2, 24));
        // The source belongs to the fixture and would outlive the pipe, which is destroyed at the
        // end of this pass. It is closed first, and the next pass then makes its pipe under the
        // same path.
        source.reset();
    }
}

TEST_F(FlacInput, AStreamOfUnknownLengthIsReadToItsEnd) {
    FlacLayout layout = music(2, 16, 4000);
    // The writer leaves the count out, so the reader has to report SAMPLES_UNSET and still find
    // all 4000 samples by following the frames.
    layout.length_known = false;
    EXPECT_EQ(open(write(test::flac_bytes(layout), "in.flac")), "");
    EXPECT_EQ(source->sample_count, SAMPLES_UNSET);  // and no guess from the file size
    expect_delivered(read_all(), expected_channels(layout.samples, 2, 16));
}

TEST_F(FlacInput, MoreThanTwoChannelsAreRefused) {
    FlacLayout layout = music(3, 16, 500);
    std::string file = write(test::flac_bytes(layout), "in.flac");
    // The refusal must carry the exit status and the complete message, line end included, and the
    // notes beside it must stay empty.
    const SourceError error = refusal(file);
    EXPECT_EQ(error.status, 1);
    EXPECT_EQ(error.message, "Unsupported number of channels: 3 (mono and stereo are supported)\n");
    EXPECT_EQ(refusal_notes, "");
}

// A cuesheet track: the sample count is the track's length, then the input
// skips to the track's start.
struct SeekCase {
    uint32_t start;
    uint32_t length;
    bool through_pipe;
    bool seek_table;
    // True by default, so the cases with four values have a known length. Only the last two cases
    // spell out the fifth value and run without one.
    bool length_known = true;
};

class FlacSeeks : public FlacInput, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(FlacSeeks, TrackStartsAtItsSample) {
    const SeekCase& c = GetParam();
    FlacLayout layout = music(2, 16, 20000);
    // With blocks of 4096 samples the start 4096 falls exactly on a block, while 12345 lies 57
    // samples into the fourth one (3 * 4096 = 12288), so the reader has to drop the front of a
    // decoded block.
    layout.block_size = 4096;
    layout.seek_table = c.seek_table;
    layout.length_known = c.length_known;
    Delivered d = read_track(test::flac_bytes(layout), "in.flac", c.through_pipe, c.start, c.length);
    // Both ends are held to the 20000 samples that exist. Start 12345 with length 100000 leaves
    // 7655 samples, and start 25000 gives from = to = 20000, an empty track. The sum is formed as
    // size_t so that it doesn't wrap in 32 bits.
    size_t from = std::min<size_t>(c.start, 20000);
    size_t to = std::min<size_t>(static_cast<size_t>(c.start) + c.length, 20000);
    // The samples are interleaved stereo, hence two values for each position.
    std::vector<int32_t> track(layout.samples.begin() + 2 * from, layout.samples.begin() + 2 * to);
    expect_delivered(d, expected_channels(track, 2, 16));
}

// The starts cover the first sample, the inside of a block, a block border, the last sample, the
// exact end and a place beyond it. Some are repeated through a pipe, where the reader can't move
// back, and without a known length.
INSTANTIATE_TEST_SUITE_P(
    Starts, FlacSeeks,
    ::testing::Values(SeekCase{0, 3000, false, false}, SeekCase{1000, 3000, false, false},
                      SeekCase{4096, 5000, false, true}, SeekCase{12345, 5000, false, true},
                      SeekCase{12345, 100000, false, false}, SeekCase{19999, 10, false, false},
                      SeekCase{20000, 10, false, false}, SeekCase{25000, 10, false, false},
                      SeekCase{1000, 3000, true, false}, SeekCase{12345, 5000, true, true},
                      SeekCase{25000, 10, true, false}, SeekCase{12345, 5000, false, false, false},
                      SeekCase{12345, 5000, true, false, false}));

// ---------------------------------------------------------------- damaged files

// Offset of the first frame: after the marker and the metadata blocks.
size_t first_frame_offset(const Bytes& flac) {
    // The walk starts behind the 4 marker bytes. Each block has a 4-byte header whose first bit
    // marks the last block and whose other three bytes hold the length, high byte first. A stream
    // with only the 34 bytes of stream information has its first frame at 4 + 4 + 34 = 42. The
    // callers pass undamaged streams.
    size_t at = 4;
    for (bool last = false; !last && at + 4 <= flac.size();) {
        last = flac[at] & 0x80;
        at += 4 + (static_cast<size_t>(flac[at + 1]) << 16 | flac[at + 2] << 8 | flac[at + 3]);
    }
    return at;
}

struct DamageCase {
    // The name becomes the end of the test's name, so it must be unique within the suite and made
    // of letters and digits.
    const char* name;
    std::function<void(Bytes&, size_t first_frame)> damage;
    test::DamageOutcome outcome;
};

// The alias gives the suite a name that ends in DeathTest, and GoogleTest runs suites with such
// names ahead of the others.
class FlacDamage : public FlacInput, public ::testing::WithParamInterface<DamageCase> {};
using FlacDamageDeathTest = FlacDamage;

// In blocks of 1024 samples this makes nine full blocks (9216 samples) and a last one of 784. The
// sample numbers in the outcomes below are built on these sizes.
constexpr size_t DAMAGE_SAMPLES = 10000;

TEST_P(FlacDamageDeathTest, EndsCleanly) {
    const DamageCase& c = GetParam();
    FlacLayout layout = music(2, 16, DAMAGE_SAMPLES);
    layout.block_size = 1024;
    Bytes bytes = test::flac_bytes(layout);
    // The offset is worked out before the damage function runs, while the metadata is still whole.
    c.damage(bytes, first_frame_offset(bytes));
    std::string file = write(bytes, "in.flac");
    // The kind is fixed by hand because an empty or cut file may have no header left to recognise,
    // and the case should reach the FLAC reader all the same.
    options.kind = INPUT_FLAC;
    expect_damage_outcome(file, "FLAC", c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FlacDamageDeathTest,
    ::testing::Values(
        DamageCase{"Empty", [](Bytes& b, size_t) { b.clear(); }, {true, "", 0, 0}},
        DamageCase{"MarkerOnly", [](Bytes& b, size_t) { cut_to(b, 4); }, {true, "", 0, 0}},
        DamageCase{"CutInStreamInfo", [](Bytes& b, size_t) { cut_to(b, 20); }, {true, "", 0, 0}},
        DamageCase{"NotFlacAfterTheMarker",
                   [](Bytes& b, size_t) { std::fill(b.begin() + 4, b.end(), 0x55); }, {true, "", 0, 0}},
        DamageCase{"NoFrames", [](Bytes& b, size_t first) { cut_to(b, first); },
                   {false, "Warning: ", 0, 0}},
        DamageCase{"CutInTheFirstFrame", [](Bytes& b, size_t first) { cut_to(b, first + 100); },
                   {false, "Warning: ", 0, 0}},
        DamageCase{"CutHalfway", [](Bytes& b, size_t) { cut_to(b, b.size() / 2); },
                   {false, "Warning: ", 2048, DAMAGE_SAMPLES / 2 + 1024}},
        DamageCase{"LastByteMissing", [](Bytes& b, size_t) { cut_to(b, b.size() - 1); },
                   {false, "Warning: ", DAMAGE_SAMPLES - 1024, DAMAGE_SAMPLES - 1}},
        DamageCase{"FlippedByteInAFrame", [](Bytes& b, size_t first) { b[first + 3000] ^= 0x10; },
                   {false, "Warning: damaged FLAC data in ", DAMAGE_SAMPLES - 2048, DAMAGE_SAMPLES}},
        DamageCase{"GarbageBetweenFrames",
                   [](Bytes& b, size_t first) { std::fill(b.begin() + first + 2000, b.begin() + first + 6000, 0xFF); },
                   {false, "Warning: damaged FLAC data in ", DAMAGE_SAMPLES / 2, DAMAGE_SAMPLES}},
        DamageCase{"LengthLongerThanTheFile",
                   [](Bytes& b, size_t) { b[21] |= 0x0F; },  // top bits of the 36-bit sample count
                   {false, "Warning: ", DAMAGE_SAMPLES, DAMAGE_SAMPLES}}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

// The stream information's sample count (36 bits from byte 21 on) is only
// what its writer put there: every frame is read, and a count that differs
// from what the frames hold is reported; 0 means the writer did not know.
void set_stream_info_count(Bytes& flac, uint64_t count) {
    // Byte 21 is shared: its upper four bits belong to the field before the count and are kept,
    // and its lower four take bits 32 to 35.
    flac[21] = static_cast<uint8_t>((flac[21] & 0xF0) | (count >> 32 & 0x0F));
    // The remaining 32 bits follow with the high byte first. A count of 3000 is 0x0BB8 and gives
    // the bytes 00 00 0B B8.
    for (int i = 0; i < 4; ++i) flac[22 + i] = static_cast<uint8_t>(count >> (24 - 8 * i));
}

struct CountCase {
    const char* name;
    uint64_t count;
    std::string message;  // PATH stands for the file
};

class FlacCounts : public FlacInput, public ::testing::WithParamInterface<CountCase> {};

TEST_P(FlacCounts, EveryFrameIsReadWhateverTheStreamInformationSays) {
    const CountCase& c = GetParam();
    FlacLayout layout = music(2, 16, 3000);
    Bytes bytes = test::flac_bytes(layout);
    set_stream_info_count(bytes, c.count);
    std::string file = write(bytes, "in.flac");
    EXPECT_EQ(open(file), "");
    // The capture starts after open and spans just the reading, because the count can only be
    // judged once the frames have been read.
    testing::internal::CaptureStderr();
    Delivered d = read_all();
    std::string err = testing::internal::GetCapturedStderr();
    expect_delivered(d, expected_channels(layout.samples, 2, 16));
    std::string message = c.message;
    // The cases are fixed before the test has a file, so the path is put in here, on a copy, since
    // the parameter is const.
    if (message.find("PATH") != std::string::npos) message.replace(message.find("PATH"), 4, file);
    // The whole text is compared, so for the counts 3000 and 0 any output at all is a failure.
    EXPECT_EQ(err, message);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FlacCounts,
    ::testing::Values(CountCase{"One", 1, "Warning: PATH holds 3000 samples, more than the 1 its header gives\n"},
                      CountCase{"OneShort", 2999,
                                "Warning: PATH holds 3000 samples, more than the 2999 its header gives\n"},
                      CountCase{"Exact", 3000, ""}, CountCase{"Unknown", 0, ""},
                      CountCase{"OneMore", 3001, "Warning: PATH ended after 3000 of its 3001 samples\n"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- the program

TEST(FlacDecode, DecodeModeGivesBackTheSixteenBitMusic) {
    std::string dir = test::temp_dir();
    FlacLayout layout = music(2, 16, 20000, 32000);
    test::write_file(dir + "/in.flac", test::flac_bytes(layout));
    test::RunResult r = test::run_korb({"--decode", "in.flac", "out.wav"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("(32 kHz, 2 channels, FLAC)\n"), std::string::npos) << r.err;
    test::WaveFile wave = test::read_wave_file(dir + "/out.wav");
    ASSERT_TRUE(wave.valid);
    EXPECT_EQ(wave.pcm.rate, 32000);
    EXPECT_EQ(wave.pcm.channels, 2);
    // The form with four iterators also compares the lengths, so a file that is cut short or too
    // long fails. At 16 bits the samples can be compared directly, without the shift the reader
    // applies.
    EXPECT_TRUE(std::equal(wave.pcm.samples.begin(), wave.pcm.samples.end(), layout.samples.begin(),
                           layout.samples.end()));
    test::remove_temp_dir(dir);
}

// A stream whose frames change the channel count cannot go on: the run ends
// with status 1, in encode and in decode mode, and leaves no output behind,
// also when the change comes after some music was written.
struct InputErrorCase {
    const char* name;
    std::vector<std::string> args;
    // The file that must not exist after the run. The two midway cases pass no output name, so
    // this is the input's name with .mp3 or .wav added.
    const char* output;
    bool change_midway;
};

class FlacInputError : public ::testing::TestWithParam<InputErrorCase> {};

TEST_P(FlacInputError, EndsTheRunWithoutAnOutput) {
    const InputErrorCase& c = GetParam();
    std::string dir = test::temp_dir();
    // A stereo stream's information and metadata, its frames when the change
    // comes midway, then the frames of a mono stream.
    Bytes stereo = test::flac_bytes(music(2, 16, 22050, 22050));
    // Same rate, width and length as the stereo stream, so the channel count is the one thing that
    // changes.
    Bytes mono = test::flac_bytes(music(1, 16, 22050, 22050));
    // Without the change midway only the stereo marker and metadata are kept, so the very first
    // frame contradicts them. With it, a full second of stereo comes first.
    Bytes bytes(stereo.begin(), c.change_midway ? stereo.end()
                                                : stereo.begin() + static_cast<long>(first_frame_offset(stereo)));
    // The mono frames go in without their own marker and metadata, so only the frame headers
    // announce the new channel count.
    bytes.insert(bytes.end(), mono.begin() + static_cast<long>(first_frame_offset(mono)), mono.end());
    test::write_file(dir + "/in.flac", bytes);
    test::RunResult r = test::run_korb(c.args, dir);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Error: number of channels has changed in FLAC file - not supported\n"), std::string::npos)
        << r.err;
    // The channel error has to stand without the warning about a stream that ended before its
    // promised length.
    EXPECT_EQ(r.err.find("ended after"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.output));
    test::remove_temp_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlacInputError,
    ::testing::Values(InputErrorCase{"Encode", {"in.flac", "out.mp3"}, "out.mp3", false},
                      InputErrorCase{"EncodeMidway", {"-V", "4", "in.flac"}, "in.flac.mp3", true},
                      InputErrorCase{"Decode", {"--decode", "in.flac", "out.wav"}, "out.wav", false},
                      InputErrorCase{"DecodeMidway", {"--decode", "in.flac"}, "in.flac.wav", true}),
    [](const ::testing::TestParamInfo<InputErrorCase>& info) { return info.param.name; });

struct ProgramCase {
    const char* name;
    int bits;
    int channels;
    int rate;
    const char* flac_name;  // the header decides for other names
    bool through_pipe;
};

class FlacProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(FlacProgram, WritesTheStreamOfTheSameMusicAsWave) {
    const ProgramCase& c = GetParam();
    std::string dir = test::temp_dir();
    FlacLayout layout = music(c.channels, c.bits, c.rate / 2, c.rate);
    test::write_wave_pcm(dir + "/in.wav", c.rate, c.channels, c.bits, layout.samples);
    Bytes flac = test::flac_bytes(layout);
    // Declared outside the branch, because the pipe has to stay alive until the program has read
    // it.
    std::unique_ptr<test::FedPipe> pipe;
    std::string stdin_path;
    if (c.through_pipe) {
        pipe = std::make_unique<test::FedPipe>(dir + "/pipe", flac);
        stdin_path = pipe->path();
    } else {
        test::write_file(dir + "/" + c.flac_name, flac);
    }

    // Both runs use the same options, so the input format is the only difference and the two MP3
    // files must agree byte for byte.
    test::RunResult wave = test::run_korb({"-S", "-q", "9", "in.wav", "wave.mp3"}, dir);
    test::RunResult from_flac = test::run_korb({"-S", "-q", "9", c.flac_name, "flac.mp3"}, dir, {}, stdin_path);
    ASSERT_EQ(wave.status, 0) << wave.err;
    ASSERT_EQ(from_flac.status, 0) << from_flac.err;
    EXPECT_NE(from_flac.err.find("\nInput formats: WAVE, "), std::string::npos) << from_flac.err;
    Bytes expected = test::read_file(dir + "/wave.mp3");
    Bytes got = test::read_file(dir + "/flac.mp3");
    // Two empty or nearly empty files would also be equal, so the expected one must have some
    // content first.
    EXPECT_GT(expected.size(), 1000u);
    EXPECT_TRUE(got == expected) << got.size() << " bytes against " << expected.size();
    test::remove_temp_dir(dir);
}

// The names try a lower-case and an upper-case ending, one that says nothing about the format, and
// "-" for standard input, which is fed from the pipe.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FlacProgram,
    ::testing::Values(ProgramCase{"Stereo16", 16, 2, 44100, "in.flac", false},
                      ProgramCase{"Mono24", 24, 1, 48000, "in.FLAC", false},
                      ProgramCase{"Stereo8", 8, 2, 22050, "in.flac", false},
                      ProgramCase{"FoundByItsHeader", 16, 2, 32000, "in.audio", false},
                      ProgramCase{"FromAPipe", 16, 2, 44100, "-", true}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korb
