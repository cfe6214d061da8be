// Inputs as programs and editors hand them over: raw PCM and WAVE on a pipe,
// WAVE streamed with no data length, WAVE of floating-point samples, and
// sample rates no recording has. The real program is run and its output
// compared with that of the same music given plainly.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "korb.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using test::contains;
using test::TempDir;
using Bytes = std::string;

// Appends the lowest bytes of value, least significant first, and drops the rest: 44100 is 0xAC44,
// so 4 bytes give 44 AC 00 00.
void put_le(Bytes& b, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>(value >> (8 * i));
}

// A WAVE file: the fmt chunk body given, then the data (its length field as given).
Bytes wave(const Bytes& fmt, const Bytes& data, uint32_t data_length) {
    Bytes b = "RIFF";
    // Counts what follows this field: the form name 4, two chunk headers of 8 and both bodies. It
    // is taken from the real sizes even where data_length is not the true one, so the data chunk's
    // length is the one thing that is off in such a file.
    put_le(b, 4 + 8 + fmt.size() + 8 + data.size(), 4);
    b += "WAVEfmt ";
    put_le(b, fmt.size(), 4);
    b += fmt;
    b += "data";
    put_le(b, data_length, 4);
    return b + data;
}

// The basic body of 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes, in the order the format lays down.
Bytes fmt_chunk(uint16_t tag, int channels, uint32_t rate, int bits) {
    Bytes f;
    put_le(f, tag, 2);
    put_le(f, channels, 2);
    put_le(f, rate, 4);
    // Bytes a second, 44100 * 2 * 16 / 8 = 176400 for the music. The product is formed in 64 bits
    // because the absurd rates below overflow 32; put_le then keeps the low four bytes.
    put_le(f, static_cast<uint64_t>(rate) * channels * bits / 8, 4);
    put_le(f, channels * bits / 8, 2);
    put_le(f, bits, 2);
    return f;
}

// The extensible form with the float sub-format.
Bytes extensible_float_fmt(int channels, uint32_t rate, int bits) {
    Bytes f = fmt_chunk(0xFFFE, channels, rate, bits);
    // The number of bytes still to come: valid bits 2, channel mask 4 and a sub-format of 2 + 14.
    put_le(f, 22, 2);
    put_le(f, bits, 2);
    put_le(f, 3, 4);
    // The sub-format begins with the tag that a plain header would carry, here 3 for floating
    // point; 0xFFFE in the first field merely points to it. The remaining 14 bytes need their
    // length given because they contain zeros.
    put_le(f, 3, 2);
    f += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    return f;
}

Bytes pcm16(const test::Pcm& pcm) {
    Bytes b;
    for (int16_t s : pcm.samples) put_le(b, static_cast<uint16_t>(s), 2);
    return b;
}

// The data length is passed separately so that a test can state a wrong one; the overload below
// gives the true one, two bytes a sample.
Bytes wave16(const test::Pcm& pcm, uint32_t data_length) {
    return wave(fmt_chunk(1, pcm.channels, pcm.rate, 16), pcm16(pcm), data_length);
}

Bytes wave16(const test::Pcm& pcm) { return wave16(pcm, static_cast<uint32_t>(pcm.samples.size() * 2)); }

const test::Pcm music = test::music_like(44100, 2, 11025);

// Encodes to standard output with the input from a pipe (path empty) or a file.
test::RunResult encode(const TempDir& dir, std::vector<std::string> args, const Bytes& input, bool piped) {
    // The two checks also guard the comparisons made with the result: two runs that fail alike, or
    // write next to nothing, would otherwise pass as equal.
    test::RunResult r = test::run_korb_on_input(args, input, piped, dir.path, "-");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(r.out.size(), 1000u);
    return r;
}

// Raw PCM of the music, big-endian, in the given width (the 16 bits of each
// sample on top, the rest counting up so that every byte position is seen).
Bytes raw_pcm(int bits) {
    Bytes b;
    uint32_t filler = 0;
    for (int16_t s : music.samples) {
        // A sample of 0x1234 with the filler at 0 becomes 0x12340000, written as 12 34 00 00 in 32
        // bits, as 12 34 00 in 24 and as 12 in 8. The bytes go out from the top, so a narrower
        // width drops the lowest ones.
        uint32_t value = static_cast<uint32_t>(static_cast<uint16_t>(s)) << 16 | (filler++ & 0xFFFF);
        for (int k = 0; k < bits / 8; ++k) b += static_cast<char>(value >> (24 - 8 * k));
    }
    return b;
}

class RawFromAPipe : public testing::TestWithParam<int> {};

// A pipe can't be wound back, so the bytes read while looking for a header must still reach the
// encoder as samples. The run on a file gives the stream to compare with.
TEST_P(RawFromAPipe, GivesTheStreamOfTheSameBytesFromAFile) {
    const int bits = GetParam();
    TempDir dir;
    const Bytes raw = raw_pcm(bits);
    const std::vector<std::string> args = {"-S", "--bitwidth", std::to_string(bits)};
    test::RunResult from_file = encode(dir, args, raw, false);
    test::RunResult from_pipe = encode(dir, args, raw, true);
    EXPECT_TRUE(contains(from_pipe.err, "Assuming raw pcm input file\n")) << from_pipe.err;
    // Compared inside EXPECT_TRUE, which keeps two binary streams out of the failure message.
    EXPECT_TRUE(from_pipe.out == from_file.out);
}

INSTANTIATE_TEST_SUITE_P(BitWidths, RawFromAPipe, testing::Values(8, 16, 24, 32),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Bits"; });

// The 44 bytes of the header become samples as well, so the streams agree only if the pipe loses
// none of them.
TEST(DamagedWaveFromAPipe, IsReadAsRawFromItsFirstByteAsFromAFile) {
    TempDir dir;
    Bytes damaged = wave16(music);
    // Offset 8 is the form name, after "RIFF" and the length.
    damaged.replace(8, 4, "WAVX");  // not a WAVE form: the whole input is raw PCM
    test::RunResult from_file = encode(dir, {"-S"}, damaged, false);
    test::RunResult from_pipe = encode(dir, {"-S"}, damaged, true);
    EXPECT_TRUE(contains(from_pipe.err, "Warning: corrupt or unsupported WAVE format\n")) << from_pipe.err;
    EXPECT_TRUE(from_pipe.out == from_file.out);
}

class StreamedWave : public testing::TestWithParam<uint32_t> {};

// The parameter goes into the data length field while the samples stay complete. Reading must go
// on to the end of the input, with no warning, from a pipe and from a file alike.
TEST_P(StreamedWave, WithoutADataLengthIsReadToTheEnd) {
    TempDir dir;
    const test::RunResult plain = encode(dir, {"-S"}, wave16(music), true);
    for (bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        test::RunResult streamed = encode(dir, {"-S"}, wave16(music, GetParam()), piped);
        EXPECT_FALSE(contains(streamed.err, "Warning")) << streamed.err;
        EXPECT_TRUE(streamed.out == plain.out);
    }
}

INSTANTIATE_TEST_SUITE_P(DataLengths, StreamedWave, testing::Values(0u, 0xFFFFFFFFu),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == 0 ? std::string("Zero") : std::string("AllOnes");
                         });

// The music's samples as floats, s / 32768, which a float holds exactly.
Bytes float_data(int bits) {
    Bytes b;
    for (int16_t s : music.samples) {
        // Full scale is 1.0, so -32768 gives -1.0 and 16384 gives 0.5.
        double v = s / 32768.0;
        uint64_t pattern;
        if (bits == 32) {
            float f = static_cast<float>(v);
            uint32_t p32;
            // Copies the bit pattern rather than converting the value: 0.5 becomes 0x3F000000,
            // which put_le writes as 00 00 00 3F.
            std::memcpy(&p32, &f, 4);
            pattern = p32;
        } else {
            std::memcpy(&pattern, &v, 8);
        }
        put_le(b, pattern, bits / 8);
    }
    return b;
}

struct FloatCase {
    const char* name;
    bool extensible;
    int bits;
};

class FloatWave : public testing::TestWithParam<FloatCase> {};

// The streams must be identical, not just close, so the samples have to come back from floating
// point to the very values of the 16-bit file.
TEST_P(FloatWave, EncodesAsTheSameMusicIn16Bits) {
    const FloatCase& c = GetParam();
    TempDir dir;
    const test::RunResult plain = encode(dir, {"-S"}, wave16(music), false);
    // Channels and rate are written out here and must agree with those of music, or the output
    // would differ for that reason alone.
    const Bytes fmt = c.extensible ? extensible_float_fmt(2, 44100, c.bits) : fmt_chunk(3, 2, 44100, c.bits);
    const Bytes data = float_data(c.bits);
    test::RunResult floats = encode(dir, {"-S"}, wave(fmt, data, static_cast<uint32_t>(data.size())), false);
    EXPECT_FALSE(contains(floats.err, "Warning")) << floats.err;
    EXPECT_TRUE(floats.out == plain.out);
}

INSTANTIATE_TEST_SUITE_P(Forms, FloatWave,
                         testing::Values(FloatCase{"Float32", false, 32}, FloatCase{"Float64", false, 64},
                                         FloatCase{"Extensible32", true, 32}, FloatCase{"Extensible64", true, 64}),
                         [](const testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.name); });

struct RateCase {
    const char* name;
    std::vector<std::string> options;
    uint32_t header_rate;  // of a WAVE input; 0 for raw input at the rate of -s
    const char* shown;
};

class AbsurdRates : public testing::TestWithParam<RateCase> {};

// The run must end with status 1 and a message that names the rate, and leave no output file
// behind.
TEST_P(AbsurdRates, EndWithAMessageNamingTheRate) {
    const RateCase& c = GetParam();
    TempDir dir;
    const test::Pcm pcm = test::sine(44100, 2, 440, -12, 4410);
    // The file is called in.wav in both forms; a header_rate of 0 leaves the header out, and the
    // case's options then tell the program to read raw input.
    test::write_file(dir / "in.wav", c.header_rate ? wave(fmt_chunk(1, 2, c.header_rate, 16), pcm16(pcm),
                                                    static_cast<uint32_t>(pcm.samples.size() * 2))
                                             : pcm16(pcm));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.wav", "out.mp3"});
    test::RunResult r = test::run_korb(args, dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, std::string("Unsupported input sample rate: ") + c.shown +
                                    " Hz (1000 to 768000 Hz are supported)\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "mp3 buffer")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mp3"));
}

// 768001 lies one above the highest rate supported. 4294967295 fills the header field and must be
// shown unsigned. Half a hertz is shown as 0, cut to a whole number.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbsurdRates,
    testing::Values(RateCase{"OneHertz", {"-S"}, 1, "1"}, RateCase{"HighestHeaderValue", {"-S"}, 0xFFFFFFFF, "4294967295"},
                    RateCase{"JustAboveTheHighest", {"-S"}, 768001, "768001"},
                    RateCase{"RawAtHalfAHertz", {"-S", "-r", "-s", "0.0005"}, 0, "0"},
                    RateCase{"RawAtAMegahertz", {"-S", "-r", "-s", "1000000"}, 0, "1000000"}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// The true figure is 4294967294 * 48000 / 1152, about 179 billion frames, far beyond an int. The
// estimate must stop at INT_MAX and not wrap to a small or negative count.
TEST(FrameEstimate, SaturatesForALongInputAtATinyRate) {
    EncoderFlags* flags = encoder_new();
    ASSERT_NE(flags, nullptr);
    flags->input_rate_hz = 1;
    flags->output_rate_hz = 48000;
    flags->samples_per_frame = 1152;
    flags->sample_count = 0xFFFFFFFE;
    EXPECT_EQ(estimate_total_frames(*flags), INT_MAX);
    encoder_close(flags);
}

}  // namespace
}  // namespace korb
