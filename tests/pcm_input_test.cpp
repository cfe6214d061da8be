// Opening WAVE, AIFF, AIFF-C and raw inputs and reading them as left-justified PCM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/input.h"
#include "audio/pcm_unpack.h"
#include "byte_order.h"
#include "input_reader.h"
#include "korb.h"
#include "signals.h"
#include "temp_dir.h"

namespace korb {
namespace {

using Bytes = std::vector<uint8_t>;
using test::put_be;
using test::put_le;

// Little building blocks for headers.
void put_id(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }
void put(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A RIFF (little-endian length) or IFF (big-endian length) chunk, padded to even length.
Bytes chunk(const char* id, const Bytes& body, bool big_endian) {
    // The length is written before the pad byte is added, so it counts the body alone. A body of 5
    // bytes gets length 5 but takes 4 + 4 + 5 + 1 = 14 bytes in the file, which is the mismatch a
    // reader has to round up for when it walks to the next chunk.
    Bytes b;
    put_id(b, id);
    big_endian ? put_be(b, static_cast<uint32_t>(body.size()), 4) : put_le(b, static_cast<uint32_t>(body.size()), 4);
    put(b, body);
    if (body.size() & 1) b.push_back(0);
    return b;
}
Bytes riff_chunk(const char* id, const Bytes& body) { return chunk(id, body, false); }
Bytes iff_chunk(const char* id, const Bytes& body) { return chunk(id, body, true); }

// The defaults describe a plain 16-bit stereo PCM file at 44100 Hz, so a test sets just the fields
// it is about. Chunk lengths, byte rate and frame size are not fields here because wave_bytes()
// derives them. The members marked as whole chunks must already carry their id, length and pad
// byte, as riff_chunk() makes them.
struct WaveLayout {
    uint16_t format_tag = 1;
    uint16_t channels = 2;
    uint32_t rate_hz = 44100;
    uint16_t bits = 16;
    Bytes fmt_extra;    // bytes after the 16 standard ones of "fmt "
    Bytes before_fmt;   // whole chunks
    Bytes before_data;  // whole chunks
    Bytes data;
    Bytes after_data;  // whole chunks
};

// Builds the file from the inside out, because each length field needs the finished size of what
// it encloses. With the default layout the header is 12 bytes of RIFF and WAVE, 24 of "fmt " and 8
// of "data" header, 44 in all. Tests that patch or cut the file by position rely on this: the data
// length is at byte 40 and the audio starts at byte 44.
Bytes wave_bytes(const WaveLayout& s) {
    Bytes fmt;
    put_le(fmt, s.format_tag, 2);
    put_le(fmt, s.channels, 2);
    put_le(fmt, s.rate_hz, 4);
    // Bytes per second, with the sample width rounded up to whole bytes: 44100 * 2 * ((16 + 7) /
    // 8) = 176400. The arithmetic is unsigned, so the extreme rates some tests use wrap around
    // instead of overflowing.
    put_le(fmt, s.rate_hz * s.channels * ((s.bits + 7u) / 8), 4);
    put_le(fmt, s.channels * ((s.bits + 7u) / 8), 2);
    put_le(fmt, s.bits, 2);
    put(fmt, s.fmt_extra);
    Bytes body;
    put_id(body, "WAVE");
    put(body, s.before_fmt);
    put(body, riff_chunk("fmt ", fmt));
    put(body, s.before_data);
    put(body, riff_chunk("data", s.data));
    put(body, s.after_data);
    Bytes file;
    put_id(file, "RIFF");
    // The RIFF length covers everything behind itself, starting with "WAVE", so it is the file
    // size minus 8.
    put_le(file, static_cast<uint32_t>(body.size()), 4);
    put(file, body);
    return file;
}

using Extended = std::array<uint8_t, 10>;

// Writes the 80-bit floating-point form that AIFF uses for its rate, most significant byte first:
// sign and exponent in two bytes, then the 64-bit mantissa with its leading one stored explicitly.
// The parts are passed in raw so that tests can also form infinities, NaN and values that are not
// normalized.
Extended extended(uint16_t sign_exponent, uint64_t mantissa) {
    Extended e{};
    e[0] = static_cast<uint8_t>(sign_exponent >> 8);
    e[1] = static_cast<uint8_t>(sign_exponent);
    for (int i = 0; i < 8; ++i) e[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
    return e;
}

// Shifts the highest set bit of the rate up to bit 63 and stores its position in the exponent. For
// 44100 = 0xAC44 the highest bit is 15, so the exponent is 16383 + 15 and the mantissa
// 0xAC44000000000000. The rate must not be 0, for which __builtin_clz is undefined; a zero rate is
// made with extended(0, 0).
Extended extended_of(uint32_t hz) {
    int top = 31 - __builtin_clz(hz);
    return extended(static_cast<uint16_t>(16383 + top), static_cast<uint64_t>(hz) << (63 - top));
}

// Like WaveLayout, the defaults give a valid 16-bit stereo file. The compression is written only
// when compressed_form is set, and it must then have exactly four characters, since put_id()
// copies four bytes without looking for an end.
struct AiffLayout {
    bool compressed_form = false;  // AIFF-C
    const char* compression = "NONE";
    uint16_t channels = 2;
    int64_t sample_frames = -1;  // -1: from the data
    uint16_t bits = 16;
    Extended rate = extended_of(44100);
    uint32_t offset = 0;
    uint32_t block_size = 0;
    Bytes before_comm;  // whole chunks
    Bytes before_ssnd;  // whole chunks
    Bytes data;
    Bytes after_ssnd;  // whole chunks
};

Bytes aiff_bytes(const AiffLayout& s) {
    Bytes comm;
    put_be(comm, s.channels, 2);
    // The size of one frame as the header describes it, from which the frame count follows when
    // the layout gives none. It is 0 for no channels or no bits, and the count then becomes 0
    // instead of dividing by zero. For G.711 data announced as 16 bits this size is too large, so
    // those layouts must set sample_frames themselves: two stereo mu-law bytes would count as 2 /
    // 4 = 0 frames.
    uint32_t frame_bytes = s.channels * ((s.bits + 7u) / 8);
    uint32_t frames = s.sample_frames >= 0 ? static_cast<uint32_t>(s.sample_frames)
                      : frame_bytes       ? static_cast<uint32_t>(s.data.size() / frame_bytes)
                                          : 0;
    put_be(comm, frames, 4);
    put_be(comm, s.bits, 2);
    comm.insert(comm.end(), s.rate.begin(), s.rate.end());
    if (s.compressed_form) {
        put_id(comm, s.compression);
        comm.push_back(0);  // empty name, padded
        comm.push_back(0);
    }
    Bytes ssnd;
    put_be(ssnd, s.offset, 4);
    put_be(ssnd, s.block_size, 4);
    // The bytes that the offset field tells a reader to skip. They are filled with 0xEE so that a
    // reader ignoring the offset would deliver samples of 0xEEEE, which no test expects.
    ssnd.insert(ssnd.end(), s.offset, 0xEE);
    put(ssnd, s.data);
    Bytes body;
    put_id(body, s.compressed_form ? "AIFC" : "AIFF");
    put(body, s.before_comm);
    put(body, iff_chunk("COMM", comm));
    put(body, s.before_ssnd);
    put(body, iff_chunk("SSND", ssnd));
    put(body, s.after_ssnd);
    Bytes file;
    put_id(file, "FORM");
    put_be(file, static_cast<uint32_t>(body.size()), 4);
    put(file, body);
    return file;
}

// Bytes of an odd-length chunk that would shift everything after it by one
// byte if its pad byte were not skipped.
Bytes odd_riff_chunk() { return riff_chunk("LIST", {'I', 'N', 'F', 'O', 'x'}); }
Bytes odd_iff_chunk() { return iff_chunk("NAME", {'a', 'b', 'c'}); }

using test::Delivered;

// The tests share one course: they set options, build a file in memory, open it into source and
// read it to the end with read_all(). Google Test makes a new fixture object for each test, so
// options and source start fresh there, but within one test both persist from one opening to the
// next. Loops therefore reset what the next file must not inherit.
class PcmInput : public ::testing::Test {
protected:
    void SetUp() override { dir = test::temp_dir(); }
    void TearDown() override {
        // The source is released before the directory that holds its file is removed.
        source.reset();
        test::remove_temp_dir(dir);
    }

    // Without a name, each call overwrites the same file, which is why tests that open several
    // files in a row drop the old source first. Inside the fixture this member also hides the
    // POSIX write(), which the pipe helpers further down use as free functions.
    std::string write(const Bytes& bytes, const std::string& name = "input") {
        std::string path = dir + "/" + name;
        test::write_file(path, bytes);
        return path;
    }

    // Opens the file with the options and returns what the opener wrote to standard error.
    std::string open(const std::string& path) {
        // Standard error is captured around the opening alone, so the returned text holds what was
        // said there and nothing from later reads. The previous source is destroyed by the
        // assignment only after the new one has been opened.
        testing::internal::CaptureStderr();
        OpenedSource opened = open_source(path, options);
        std::string err = testing::internal::GetCapturedStderr();
        source = std::move(opened.source);
        EXPECT_TRUE(source) << opened.error.message;
        return err;
    }
    std::string open_bytes(const Bytes& bytes) { return open(write(bytes)); }

    // The input must not open: the opener refuses it with status 1 and this
    // message. Returns what it wrote to standard error before.
    std::string expect_refused(const std::string& path, const std::string& message) {
        // Leaves the source member alone, so it can be called repeatedly without a reset. The path
        // is part of each failure message because callers loop over many files.
        testing::internal::CaptureStderr();
        OpenedSource opened = open_source(path, options);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened.source) << path;
        EXPECT_EQ(opened.error.status, 1) << path;
        EXPECT_EQ(opened.error.message, message) << path;
        return err;
    }

    // The next read fails with status 1 and this message.
    void expect_read_failure(const std::string& message) {
        // For inputs that open well and fail only when samples are needed. A failing read returns
        // -1 and leaves its status and message in the source, whereas 0 means a normal end.
        PcmBlock block;
        EXPECT_EQ(read_source_block(*source, block, 1152), -1);
        EXPECT_EQ(source->error.status, 1);
        EXPECT_EQ(source->error.message, message);
    }

    Delivered read_all() { return test::read_all_blocks(*source); }

    // Every prefix of a valid file must open as its kind or fall back to raw,
    // and reading the rest must end.
    void expect_prefixes_harmless(const Bytes& file, InputFormat kind) {
        // Runs from the empty file up to and including the whole one. The last block must be 0, so
        // a truncated header may not turn into a read error. The length bounds the number of
        // samples because a sample takes at least one byte; more would mean that audio was made up
        // from a count in the header.
        for (size_t length = 0; length <= file.size(); ++length) {
            options = SourceOptions{};
            open_bytes(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
            InputFormat found = source->kind;
            EXPECT_TRUE(found == INPUT_RAW || found == kind) << length;
            Delivered d = read_all();
            EXPECT_EQ(d.blocks.back(), 0) << length;
            EXPECT_LE(d.left.size(), length) << length;
            source.reset();
        }
    }

    SourceOptions options;
    std::unique_ptr<InputSource> source;
    std::string dir;
};

using PcmInputDeathTest = PcmInput;

// ---------------------------------------------------------------- WAVE

struct WaveCase {
    uint16_t bits;
    uint16_t channels;
    Bytes data;
    // Expected values are unsigned bit patterns, so constants with the top bit set, such as
    // 0x807F0000, can stand in the braces without a narrowing error. The test casts what was
    // delivered to match.
    std::vector<uint32_t> left, right;  // right empty for mono
};

class WaveFormats : public PcmInput, public ::testing::WithParamInterface<WaveCase> {};

// 16-bit stereo long enough to be converted eight samples at a time, with a
// remainder: 37 frames, 74 samples, of values that differ in both bytes.
WaveCase sixteen_bit_stereo_run() {
    WaveCase c{16, 2, {}, {}, {}};
    for (int i = 0; i < 37; ++i) {
        // Both ramps leave the 16-bit range and wrap in the cast. The left one passes 0xFFFF at i
        // = 34, where 32769 + 33218 = 65987 becomes 451, and the right one goes below zero at i =
        // 27. The run thus holds positive and negative samples in both channels.
        const uint16_t l = static_cast<uint16_t>(0x8001 + 977 * i), r = static_cast<uint16_t>(0x7FFF - 1231 * i);
        c.data.insert(c.data.end(), {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(r),
                                     static_cast<uint8_t>(r >> 8)});
        c.left.push_back(static_cast<uint32_t>(l) << 16);
        c.right.push_back(static_cast<uint32_t>(r) << 16);
    }
    return c;
}

TEST_P(WaveFormats, DeliversLeftJustifiedSamples) {
    const WaveCase& c = GetParam();
    WaveLayout layout;
    layout.bits = c.bits;
    layout.channels = c.channels;
    // Differs from the layout's default, so a reader that assumed 44100 would be noticed.
    layout.rate_hz = 32000;
    layout.data = c.data;
    EXPECT_EQ(open_bytes(wave_bytes(layout)), "");
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(source->channels, c.channels);
    EXPECT_EQ(source->rate_hz, 32000);
    EXPECT_EQ(source->sample_count, c.left.size());
    EXPECT_EQ(source->pcm_bit_width, c.bits);
    // The count comes from the header and is binding: reading must stop there even if the file
    // goes on. Raw input has this flag unset, because its count is only an estimate.
    EXPECT_TRUE(source->count_samples_carefully);

    Delivered d = read_all();
    ASSERT_EQ(d.left.size(), c.left.size());
    for (size_t i = 0; i < c.left.size(); ++i) {
        EXPECT_EQ(static_cast<uint32_t>(d.left[i]), c.left[i]) << i;
        // For mono input the right channel must hold zeros, not leftovers and not a copy of the
        // left.
        EXPECT_EQ(static_cast<uint32_t>(d.right[i]), c.right.empty() ? 0u : c.right[i]) << i;
    }
    EXPECT_EQ(d.blocks.back(), 0);
}

// WAVE stores 8-bit samples unsigned around 0x80, so the top bit is flipped, and the byte below is
// filled with 0x7F. The middle value 0x80 becomes 0x007F0000, 0x00 becomes 0x807F0000 and 0xFF
// becomes 0x7F7F0000. Wider samples are only moved to the top with zeros below: the bytes 01 02 03
// give 0x03020100.
INSTANTIATE_TEST_SUITE_P(
    AllWidths, WaveFormats,
    ::testing::Values(WaveCase{8, 1, {0x80, 0x00, 0xFF}, {0x007F0000, 0x807F0000, 0x7F7F0000}, {}},
                      WaveCase{8, 2, {0x80, 0x00, 0xFF, 0x81}, {0x007F0000, 0x7F7F0000}, {0x807F0000, 0x017F0000}},
                      WaveCase{16, 1, {0x34, 0x12, 0xFF, 0xFF}, {0x12340000, 0xFFFF0000}, {}},
                      WaveCase{16, 2, {0x34, 0x12, 0x00, 0x80}, {0x12340000}, {0x80000000}},
                      sixteen_bit_stereo_run(),
                      WaveCase{24, 1, {0x01, 0x02, 0x03}, {0x03020100}, {}},
                      WaveCase{24, 2, {0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC}, {0x03020100}, {0xCCBBAA00}},
                      WaveCase{32, 1, {0x01, 0x02, 0x03, 0x04}, {0x04030201}, {}},
                      WaveCase{32, 2, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88}, {0x04030201},
                               {0x88070605}}));

// The trailing chunk is larger than the audio. A reader that ran on past the data chunk would
// deliver its bytes as further samples, so comparing the whole vectors checks the end as well as
// the start.
TEST_F(PcmInput, WaveChunksAroundTheAudioAreSkippedAndNeverRead) {
    WaveLayout layout;
    layout.before_fmt = riff_chunk("junk", Bytes(10, 0x11));
    layout.data = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
    layout.after_data = riff_chunk("LIST", Bytes(40, 0x7F));
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(source->sample_count, 2u);
    EXPECT_EQ(source->rate_hz, 44100);
    Delivered d = read_all();
    EXPECT_EQ(d.left, (std::vector<int32_t>{0x10000, 0x30000}));
    EXPECT_EQ(d.right, (std::vector<int32_t>{0x20000, 0x40000}));
}

TEST_F(PcmInput, WaveFormatChunkWithExtraBytesIsSkipped) {
    WaveLayout layout;
    layout.channels = 1;
    layout.fmt_extra = {0x00, 0x00};  // the 18-byte form with its extension size
    layout.data = {0x00, 0x40};
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x40000000}));
}

// Three chunks before the audio have odd lengths: 5 bytes of LIST, 19 of "fmt " and 3 of "fact".
// Missing the pad byte of any one of them would make the reader look for the next chunk id one
// byte too early.
TEST_F(PcmInput, OddLengthWaveChunksAreFollowedByAPadByte) {
    WaveLayout layout;
    layout.channels = 1;
    layout.before_fmt = odd_riff_chunk();
    layout.fmt_extra = {0x00, 0x00, 0x00};  // odd "fmt " length too
    layout.before_data = riff_chunk("fact", {0x01, 0x00, 0x00});
    layout.data = {0x00, 0x10, 0x00, 0x20, 0x00, 0x30};
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(source->sample_count, 3u);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x10000000, 0x20000000, 0x30000000}));
}

// The extension of WAVE_FORMAT_EXTENSIBLE: size, valid bits, speaker mask and
// the sub-format GUID, whose first two bytes are the plain format tag.
Bytes extensible_extra(uint16_t subformat, uint16_t valid_bits) {
    Bytes b;
    // The extension size counts what follows it: 2 bytes of valid bits, 4 of speaker mask and 16
    // of GUID make 22. In the returned bytes the GUID therefore starts at index 8, which
    // extensible_of_another_family() relies on.
    put_le(b, 22, 2);
    put_le(b, valid_bits, 2);
    put_le(b, 3, 4);
    put_le(b, subformat, 2);
    put(b, {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    return b;
}

// The container width decides how bytes are grouped, not the number of valid bits: with 20 valid
// bits in 24, the six bytes are still two samples of three bytes, one stereo frame. The bytes 00
// 01 02 become 0x02010000.
TEST_F(PcmInput, ExtensibleWaveWithPcmSamplesIsPcm) {
    WaveLayout layout;
    layout.format_tag = 0xFFFE;
    layout.bits = 24;
    layout.fmt_extra = extensible_extra(1, 20);
    layout.data = {0x00, 0x01, 0x02, 0x00, 0x03, 0x04};
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(source->sample_count, 1u);
    Delivered d = read_all();
    EXPECT_EQ(d.left, (std::vector<int32_t>{0x02010000}));
    EXPECT_EQ(d.right, (std::vector<int32_t>{0x04030000}));
}

// IEEE floating-point samples, full scale +-1.0, little-endian.
Bytes float_samples(const std::vector<double>& values, int bytes) {
    // Copies the bits of each value with memcpy and emits them by shifting from the lowest byte,
    // so the result is little-endian whatever the host's byte order is. The size must be 4 or 8;
    // for 4 the value is first rounded to float.
    Bytes b;
    for (double v : values) {
        uint64_t bits;
        if (bytes == 4) {
            float f = static_cast<float>(v);
            uint32_t bits32;
            std::memcpy(&bits32, &f, 4);
            bits = bits32;
        } else {
            std::memcpy(&bits, &v, 8);
        }
        for (int k = 0; k < bytes; ++k) b.push_back(static_cast<uint8_t>(bits >> (8 * k)));
    }
    return b;
}

struct FloatWaveCase {
    const char* name;
    bool extensible;
    uint16_t bits;
};

class FloatWaves : public PcmInput, public ::testing::WithParamInterface<FloatWaveCase> {};

TEST_P(FloatWaves, AreReadAsFloatScaledAndClippedAtFullScale) {
    const FloatWaveCase& c = GetParam();
    WaveLayout layout;
    // The plain form names floating point by tag 3 in the header. The extensible form has 0xFFFE
    // there and carries the 3 in its sub-format GUID, so the reader must look into the extension
    // to learn the same thing.
    layout.format_tag = c.extensible ? 0xFFFE : 3;
    layout.bits = c.bits;
    if (c.extensible) layout.fmt_extra = extensible_extra(3, c.bits);
    const double nan = std::nan("");
    // Values alternate between left and right, so ten of them are five frames. Full scale is 2^31:
    // 0.5 becomes 0x40000000 and -1.0 exactly INT32_MIN, while 1.0 would be one too large and is
    // clipped to INT32_MAX. Values beyond full scale clip the same way, NaN becomes 0, and -1 /
    // 65536 becomes -0x8000, which shows that bits below the top 16 are kept.
    layout.data = float_samples({0.5, -0.25, 1.0, -1.0, 1.5, -2.0, nan, 1.0 / 32768, -1.0 / 65536, 0.0},
                                c.bits / 8);
    EXPECT_EQ(open_bytes(wave_bytes(layout)), "");
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(source->sample_count, 5u);
    Delivered d = read_all();
    EXPECT_EQ(d.left, (std::vector<int32_t>{0x40000000, INT32_MAX, INT32_MAX, 0, -0x8000}));
    EXPECT_EQ(d.right, (std::vector<int32_t>{-0x20000000, INT32_MIN, INT32_MIN, 0x10000, 0}));
}

INSTANTIATE_TEST_SUITE_P(Forms, FloatWaves,
                         testing::Values(FloatWaveCase{"Float32", false, 32}, FloatWaveCase{"Float64", false, 64},
                                         FloatWaveCase{"Extensible32", true, 32},
                                         FloatWaveCase{"Extensible64", true, 64}),
                         [](const testing::TestParamInfo<FloatWaveCase>& info) { return std::string(info.param.name); });

// G.711 codes, in WAVE as format tags 6 and 7 (and as the extensible
// sub-formats of those tags), become their 16-bit values.
struct CompandedWaveCase {
    const char* name;
    uint16_t format_tag;
    bool extensible;
    Bytes codes;                  // stereo pairs
    std::vector<int32_t> left, right;
};

class CompandedWaves : public PcmInput, public ::testing::WithParamInterface<CompandedWaveCase> {};

TEST_P(CompandedWaves, AreReadByTheG711Tables) {
    const CompandedWaveCase& c = GetParam();
    WaveLayout layout;
    layout.format_tag = c.extensible ? 0xFFFE : c.format_tag;
    layout.bits = 8;
    // The tag moves into the GUID, as with floating point; the sample width stays 8 because each
    // code is one byte.
    if (c.extensible) layout.fmt_extra = extensible_extra(c.format_tag, 8);
    layout.data = c.codes;
    EXPECT_EQ(open_bytes(wave_bytes(layout)), "");
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(source->sample_count, c.left.size());
    Delivered d = read_all();
    EXPECT_EQ(d.left, c.left);
    EXPECT_EQ(d.right, c.right);
}

// A-law 0xD5 and 0x55 are the smallest steps, 0xAA and 0x2A full scale;
// mu-law 0xFF and 0x7F are both zero, 0x80 and 0x00 full scale; 0xC5 and
// 0x45 (A-law), 0xEF and 0x6F (mu-law) the first step of the second segment.
const std::vector<int32_t> A_LAW_LEFT = {8 << 16, 32256 << 16, 0x01080000};
// Multiplied instead of shifted, since shifting a negative number left is undefined before C++20.
// The largest, -32256 * 65536 = -2113929216, still fits in 32 bits.
const std::vector<int32_t> A_LAW_RIGHT = {-8 * 65536, -32256 * 65536, -0x01080000};

INSTANTIATE_TEST_SUITE_P(
    Laws, CompandedWaves,
    ::testing::Values(CompandedWaveCase{"ALaw", 6, false, {0xD5, 0x55, 0xAA, 0x2A, 0xC5, 0x45}, A_LAW_LEFT,
                                        A_LAW_RIGHT},
                      CompandedWaveCase{"ExtensibleALaw", 6, true, {0xD5, 0x55, 0xAA, 0x2A, 0xC5, 0x45},
                                        A_LAW_LEFT, A_LAW_RIGHT},
                      CompandedWaveCase{"MuLaw", 7, false, {0xFF, 0x7F, 0x80, 0x00, 0xEF, 0x6F},
                                        {0, 32124 << 16, 132 << 16}, {0, -32124 * 65536, -132 * 65536}},
                      CompandedWaveCase{"ExtensibleMuLaw", 7, true, {0xFF, 0x7F, 0x80, 0x00},
                                        {0, 32124 << 16}, {0, -32124 * 65536}}),
    [](const testing::TestParamInfo<CompandedWaveCase>& info) { return std::string(info.param.name); });

// Writers that stream WAVE to a pipe leave the data length 0 or 0xFFFFFFFF.
TEST_F(PcmInput, StreamedWaveDataLengthRunsToTheEndOfTheFile) {
    // Both placeholder lengths must lead to the same result: the reader takes the audio to run to
    // the end of the file and works out the count from the file's size. That gives 13 / 4 = 3
    // whole frames, and the stray thirteenth byte is dropped without a read error.
    for (uint32_t length : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        WaveLayout layout;
        layout.data = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 7};  // three samples and a stray byte
        Bytes bytes = wave_bytes(layout);
        bytes.pop_back();  // the pad byte of the odd data chunk
        // Overwrites the data length in place. It lies at byte 40 of the default layout: 12 bytes
        // of RIFF header, 24 of "fmt " chunk and the 4 of the "data" id.
        for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(length >> (8 * i));
        open_bytes(bytes);
        EXPECT_EQ(source->kind, INPUT_WAVE);
        EXPECT_EQ(source->sample_count, 3u);
        EXPECT_TRUE(source->count_samples_carefully);
        Delivered d = read_all();
        EXPECT_EQ(d.left, (std::vector<int32_t>{0x01000000, 0x03000000, 0x05000000}));
        EXPECT_EQ(d.right, (std::vector<int32_t>{0x02000000, 0x04000000, 0x06000000}));
        source.reset();
        options = SourceOptions{};
    }
}

TEST_F(PcmInput, WaveWithUnsupportedWidthFailsAtTheFirstRead) {
    // The width does not keep the file from opening as WAVE. It is judged when the first block is
    // to be unpacked, so the error comes from the read and the opening says nothing.
    for (uint16_t bits : {12, 0, 65535}) {
        WaveLayout layout;
        layout.bits = bits;
        layout.data = Bytes(16, 0);
        EXPECT_EQ(open_bytes(wave_bytes(layout)), "") << bits;
        EXPECT_EQ(source->kind, INPUT_WAVE);
        expect_read_failure("Only 8, 16, 24 and 32 bit input files supported \n");
        source.reset();
    }
}

// Unlike an unsupported width, a wrong channel count is refused at the opening, so no source
// exists afterwards. The count is printed unsigned: 65535 must not appear as -1.
TEST_F(PcmInput, WaveChannelCountOtherThanOneOrTwoIsRefused) {
    for (uint16_t channels : {0, 3, 65535}) {
        WaveLayout layout;
        layout.channels = channels;
        layout.data = Bytes(12, 0);
        std::string path = write(wave_bytes(layout));
        expect_refused(path, "Unsupported number of channels: " + std::to_string(channels) +
                                 " (mono and stereo are supported)\n");
    }
}

// ---------------------------------------------------------------- AIFF

struct AiffCase {
    bool compressed_form;
    const char* compression;
    bool swap_option;
    // The expected outcome of two switches that cancel each other. Data is big-endian by default;
    // either "sowt" or the swap option makes it little-endian, and both together make it
    // big-endian again.
    bool big_endian_samples;
};

class AiffCompressions : public PcmInput, public ::testing::WithParamInterface<AiffCase> {};

TEST_P(AiffCompressions, ReadByTheirByteOrder) {
    const AiffCase& c = GetParam();
    options.swap_bytes = c.swap_option;
    AiffLayout layout;
    layout.compressed_form = c.compressed_form;
    layout.compression = c.compression;
    layout.rate = extended_of(22050);
    layout.data = {0x12, 0x34, 0x56, 0x78};
    layout.after_ssnd = iff_chunk("ANNO", Bytes(20, 0x33));
    EXPECT_EQ(open_bytes(aiff_bytes(layout)), "");
    EXPECT_EQ(source->kind, INPUT_AIFF);
    EXPECT_EQ(source->channels, 2);
    EXPECT_EQ(source->rate_hz, 22050);
    EXPECT_EQ(source->sample_count, 1u);
    EXPECT_EQ(source->pcm_bit_width, 16);
    Delivered d = read_all();
    ASSERT_EQ(d.left.size(), 1u);
    // The same two bytes 12 34 tell the orders apart: big-endian gives 0x12340000, little-endian
    // 0x34120000.
    EXPECT_EQ(d.left[0], c.big_endian_samples ? 0x12340000 : 0x34120000);
    EXPECT_EQ(d.right[0], c.big_endian_samples ? 0x56780000 : 0x78560000);
}

INSTANTIATE_TEST_SUITE_P(Types, AiffCompressions,
                         ::testing::Values(AiffCase{false, "", false, true}, AiffCase{false, "", true, false},
                                           AiffCase{true, "NONE", false, true}, AiffCase{true, "twos", false, true},
                                           AiffCase{true, "sowt", false, false},
                                           AiffCase{true, "sowt", true, true}));

// Sample sizes other than 16 bits are read at their width, left-justified:
// a 20-bit size is stored in three bytes like 24-bit data.
struct AiffWidthCase {
    uint16_t bits;
    const char* compression;  // AIFF-C when not null
    Bytes data;               // one stereo frame
    // The width the reader should report, which is the stored one. It differs from bits where the
    // sample does not fill its bytes: 20 bits are reported as 24.
    int width;
    int32_t left, right;
};

class AiffWidths : public PcmInput, public ::testing::WithParamInterface<AiffWidthCase> {};

TEST_P(AiffWidths, ReadAtTheirWidth) {
    const AiffWidthCase& c = GetParam();
    AiffLayout layout;
    layout.bits = c.bits;
    layout.compressed_form = c.compression != nullptr;
    if (c.compression) layout.compression = c.compression;
    layout.data = c.data;
    EXPECT_EQ(open_bytes(aiff_bytes(layout)), "");
    EXPECT_EQ(source->kind, INPUT_AIFF);
    EXPECT_EQ(source->pcm_bit_width, c.width);
    EXPECT_EQ(source->sample_count, 1u);
    Delivered d = read_all();
    ASSERT_EQ(d.left.size(), 1u);
    EXPECT_EQ(d.left[0], c.left);
    EXPECT_EQ(d.right[0], c.right);
}

// A 20-bit sample sits at the top of its three bytes, so the bytes 12 34 50 become 0x12345000 with
// no shifting by the missing four bits. The "sowt" row holds the values of the first row in
// reversed bytes, and both must deliver the same samples.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AiffWidths,
    ::testing::Values(AiffWidthCase{24, nullptr, {0x12, 0x34, 0x56, 0x80, 0x00, 0x01}, 24, 0x12345600,
                                    static_cast<int32_t>(0x80000100u)},
                      AiffWidthCase{20, nullptr, {0x12, 0x34, 0x50, 0xFF, 0xFF, 0xF0}, 24, 0x12345000,
                                    static_cast<int32_t>(0xFFFFF000u)},
                      AiffWidthCase{32, "NONE", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, 32,
                                    0x12345678, static_cast<int32_t>(0x9ABCDEF0u)},
                      AiffWidthCase{24, "sowt", {0x56, 0x34, 0x12, 0x01, 0x00, 0x80}, 24, 0x12345600,
                                    static_cast<int32_t>(0x80000100u)}));

TEST_F(PcmInput, SowtInversionStaysForLaterFiles) {
    AiffLayout layout;
    layout.compressed_form = true;
    layout.compression = "sowt";
    layout.data = {0, 0, 0, 0};
    open_bytes(aiff_bytes(layout));
    EXPECT_TRUE(source->swap_bytes);
    // Copies the kind and the byte order of the finished source into the options for the next
    // opening. The "sowt" file had turned swap_bytes on; without this step the WAVE bytes 12 34
    // would be read as 0x34120000.
    carry_to_next_input(*source, options.kind, options.swap_bytes);  // as a run does
    source.reset();
    // A WAVE next: little-endian data read with swapping, so big-endian.
    WaveLayout wave;
    wave.channels = 1;
    wave.data = {0x12, 0x34};
    open_bytes(wave_bytes(wave));
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x12340000}));
}

TEST_F(PcmInput, OddLengthAiffChunksAreFollowedByAPadByte) {
    AiffLayout layout;
    layout.channels = 1;
    layout.before_comm = odd_iff_chunk();
    layout.before_ssnd = iff_chunk("ANNO", {'x'});
    layout.data = {0x01, 0x02, 0x03, 0x04};
    open_bytes(aiff_bytes(layout));
    EXPECT_EQ(source->kind, INPUT_AIFF);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x01020000, 0x03040000}));
}

// The frame count of 1 comes from the real data, without the six filler bytes. A reader that
// ignored the offset would still deliver one sample, but with the value 0xEEEE0000, so it is the
// value that proves the skip.
TEST_F(PcmInput, AiffSoundDataOffsetIsSkipped) {
    AiffLayout layout;
    layout.channels = 1;
    layout.offset = 6;
    layout.data = {0x7F, 0xFF};
    open_bytes(aiff_bytes(layout));
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x7FFF0000}));
}

// Sizes of 1 to 8 bits are signed bytes, a block size only aligns the data
// behind the offset, and the compression types of plain samples are read.
struct AiffFormCase {
    const char* name;
    AiffLayout layout;
    std::vector<int32_t> left, right;
};

class AiffForms : public PcmInput, public ::testing::WithParamInterface<AiffFormCase> {};

TEST_P(AiffForms, AreReadAsTheirSamples) {
    const AiffFormCase& c = GetParam();
    EXPECT_EQ(open_bytes(aiff_bytes(c.layout)), "");
    EXPECT_EQ(source->kind, INPUT_AIFF);
    EXPECT_EQ(source->sample_count, c.left.size());
    Delivered d = read_all();
    EXPECT_EQ(d.left, c.left);
    EXPECT_EQ(d.right, c.right);
}

// Lets a table entry state its changes to the default layout in place. The parameter is a plain
// function pointer, so the lambdas passed in must not capture anything.
AiffLayout aiff_with(void (*change)(AiffLayout&)) {
    AiffLayout layout;
    change(layout);
    return layout;
}

// Big-endian IEEE floating-point samples, full scale +-1.0.
Bytes big_endian_floats(const std::vector<double>& values, int bytes) {
    // Reverses the bytes within each value and leaves the order of the values alone, so left and
    // right stay where they were.
    Bytes little = float_samples(values, bytes);
    for (size_t i = 0; i < little.size(); i += static_cast<size_t>(bytes))
        std::reverse(little.begin() + static_cast<long>(i), little.begin() + static_cast<long>(i) + bytes);
    return little;
}

// A stereo AIFF-C file of a compression type.
AiffLayout aiff_c(const char* compression, uint16_t bits, int64_t frames, const Bytes& data) {
    AiffLayout layout;
    layout.compressed_form = true;
    layout.compression = compression;
    layout.bits = bits;
    // Given by the caller, because for G.711 the announced 16 bits do not match the one byte
    // stored per sample and the count cannot be derived from them.
    layout.sample_frames = frames;
    layout.data = data;
    return layout;
}

// AIFF stores 8-bit samples signed, so unlike in WAVE the top bit is kept: 0x00 becomes 0x007F0000
// and 0x80 becomes 0x807F0000. Four-bit samples lie in the upper half of a byte and go the same
// way, 0x70 to 0x707F0000. "FL64" in capitals must be accepted like the lower-case type.
INSTANTIATE_TEST_SUITE_P(
    Forms, AiffForms,
    ::testing::Values(
        AiffFormCase{"EightBitSigned", aiff_with([](AiffLayout& s) {
                         s.bits = 8;
                         s.data = {0x00, 0x80, 0x7F, 0xFF};
                     }),
                     {0x007F0000, 0x7F7F0000}, {static_cast<int32_t>(0x807F0000u), static_cast<int32_t>(0xFF7F0000u)}},
        AiffFormCase{"FourBit", aiff_with([](AiffLayout& s) {
                         s.bits = 4;
                         s.channels = 1;
                         s.data = {0x70, 0x90};
                     }),
                     {0x707F0000, static_cast<int32_t>(0x907F0000u)}, {0, 0}},
        AiffFormCase{"BlockAligned", aiff_with([](AiffLayout& s) {
                         s.block_size = 4;
                         s.offset = 4;
                         s.data = {0x12, 0x34, 0x56, 0x78};
                     }),
                     {0x12340000}, {0x56780000}},
        // Writers give the sample size decoded (16) with the G.711 types.
        AiffFormCase{"MuLaw", aiff_c("ulaw", 16, 1, {0x80, 0x00}), {32124 << 16}, {-32124 * 65536}},
        AiffFormCase{"ALaw", aiff_c("alaw", 16, 1, {0xAA, 0x2A}), {32256 << 16}, {-32256 * 65536}},
        AiffFormCase{"Float32", aiff_c("fl32", 32, 1, big_endian_floats({0.5, -0.25}, 4)), {0x40000000},
                     {-0x20000000}},
        AiffFormCase{"Float64", aiff_c("FL64", 64, 1, big_endian_floats({-1.0, 1.0 / 32768}, 8)), {INT32_MIN},
                     {0x10000}}),
    [](const testing::TestParamInfo<AiffFormCase>& info) { return std::string(info.param.name); });

// A file that is plainly WAVE or AIFF (its format chunk was read) but holds
// data no reader here takes is refused, naming the file (PATH) and its
// format, rather than read as raw noise.
struct Unreadable {
    const char* name;
    Bytes file;
    // Must contain PATH, which the test replaces once the temporary file has a name. Without it
    // find() would return npos and replace() would throw.
    std::string message;
};

class UnreadableFormats : public PcmInput, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadableFormats, AreRefused) {
    const Unreadable& c = GetParam();
    std::string path = write(c.file);
    std::string message = c.message;
    message.replace(message.find("PATH"), 4, path);
    // The refusal alone is told.
    EXPECT_EQ(expect_refused(path, message), "");
}

Bytes wave_of_format(uint16_t format_tag, uint16_t bits, const Bytes& fmt_extra = {}) {
    WaveLayout layout;
    layout.format_tag = format_tag;
    layout.bits = bits;
    layout.fmt_extra = fmt_extra;
    layout.data = Bytes(8, 0);
    return wave_bytes(layout);
}

// The extensible form with a sub-format GUID outside the family of PCM and float.
Bytes extensible_of_another_family() {
    Bytes extra = extensible_extra(3, 32);
    // Index 8 is where the GUID starts, so this changes its fifth byte and leaves the tag 3 in the
    // first two intact. The reader must compare the rest of the GUID before believing the tag; the
    // expected message accordingly shows tag 0x0000 and not 0x0003.
    extra[8 + 4] = 0x11;
    return wave_of_format(0xFFFE, 32, extra);
}

std::string wave_refusal(const char* format) {
    return std::string("Unsupported WAVE format in 'PATH': ") + format +
           "; PCM, 32 and 64-bit floating point, A-law and mu-law are read\n";
}

Bytes unreadable_aiff(void (*change)(AiffLayout&)) {
    AiffLayout layout = aiff_with(change);
    // Set after the change, so a change cannot choose its own data. With no bits or no channels
    // the frame count becomes 0, and the refusal must come from the format fields themselves.
    layout.data = Bytes(8, 0);
    return aiff_bytes(layout);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFormats,
    ::testing::Values(
        Unreadable{"MicrosoftAdpcm", wave_of_format(2, 4), wave_refusal("Microsoft ADPCM (format tag 0x0002, 4 bits)")},
        Unreadable{"ImaAdpcm", wave_of_format(0x11, 4), wave_refusal("IMA ADPCM (format tag 0x0011, 4 bits)")},
        Unreadable{"Float24", wave_of_format(3, 24), wave_refusal("IEEE floating point (format tag 0x0003, 24 bits)")},
        Unreadable{"SixteenBitALaw", wave_of_format(6, 16), wave_refusal("A-law (format tag 0x0006, 16 bits)")},
        Unreadable{"ExtensibleOfAnotherFamily", extensible_of_another_family(),
                   wave_refusal("an unknown extensible sub-format (format tag 0x0000, 32 bits)")},
        Unreadable{"AiffOfNoBits", unreadable_aiff([](AiffLayout& s) { s.bits = 0; }),
                   "Sound data of 0 bits in 'PATH' is not supported (1 to 32 bits are read)\n"},
        Unreadable{"AiffOf33Bits", unreadable_aiff([](AiffLayout& s) { s.bits = 33; }),
                   "Sound data of 33 bits in 'PATH' is not supported (1 to 32 bits are read)\n"},
        Unreadable{"AiffOfNoChannels", unreadable_aiff([](AiffLayout& s) { s.channels = 0; }),
                   "Sound data is not mono or stereo in 'PATH' (it has 0 channels)\n"},
        Unreadable{"AiffOfThreeChannels", unreadable_aiff([](AiffLayout& s) { s.channels = 3; }),
                   "Sound data is not mono or stereo in 'PATH' (it has 3 channels)\n"},
        Unreadable{"AiffImaAdpcm", unreadable_aiff([](AiffLayout& s) {
                       s.compressed_form = true;
                       s.compression = "ima4";
                   }),
                   "Unsupported AIFF-C compression 'ima4' in 'PATH' (NONE, twos, sowt, fl32, fl64, alaw and ulaw "
                   "are read)\n"}),
    [](const testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- raw

TEST_F(PcmInput, RawStereoIsBigEndianAndEstimatedFromItsSize) {
    // With neither a WAVE nor an AIFF header to find, the file falls back to raw, which is told on
    // standard error. The count is the size divided by four bytes a frame, 1000 / 4 = 250, and the
    // unset flag marks it as an estimate.
    Bytes bytes(1000, 0);
    bytes[0] = 0x12;
    bytes[1] = 0x34;
    EXPECT_EQ(open_bytes(bytes), "Assuming raw pcm input file\n");
    EXPECT_EQ(source->kind, INPUT_RAW);
    EXPECT_EQ(source->sample_count, 250u);
    EXPECT_FALSE(source->count_samples_carefully);
    Delivered d = read_all();
    EXPECT_EQ(d.left.size(), 250u);
    EXPECT_EQ(d.left[0], 0x12340000);
    EXPECT_EQ(d.blocks, (std::vector<int>{250, 0}));
}

TEST_F(PcmInput, RawWithSwapIsLittleEndian) {
    options.swap_bytes = true;
    EXPECT_EQ(open_bytes({0x12, 0x34, 0x56, 0x78}), "Assuming raw pcm input file : Forcing byte-swapping\n");
    Delivered d = read_all();
    EXPECT_EQ(d.left, (std::vector<int32_t>{0x34120000}));
    EXPECT_EQ(d.right, (std::vector<int32_t>{0x78560000}));
}

// With the raw kind given, even a valid WAVE header is audio. The file has 48 bytes: the estimate
// assumes two bytes a sample and says 24, yet all 48 one-byte samples are delivered, which shows
// that an estimate does not limit the reading. The first byte 'R' is unsigned, so 0x52 becomes
// 0xD2 with 0x7F below it.
TEST_F(PcmInput, RawKindIsNotSniffedAndKeepsTheSettings) {
    options.kind = INPUT_RAW;
    options.raw_bit_width = 8;
    options.raw_channels = 1;
    options.raw_rate_hz = 8000;  // as -s 8 sets it
    WaveLayout layout;
    layout.data = Bytes(4, 0);
    Bytes bytes = wave_bytes(layout);
    EXPECT_EQ(open_bytes(bytes), "Assuming raw pcm input file\n");
    EXPECT_EQ(source->rate_hz, 8000);
    EXPECT_EQ(source->channels, 1);
    EXPECT_EQ(source->sample_count, bytes.size() / 2);  // two bytes a sample assumed
    Delivered d = read_all();
    EXPECT_EQ(d.left.size(), bytes.size());
    EXPECT_EQ(static_cast<uint32_t>(d.left[0]), 0xD27F0000u);  // 'R' = 0x52
    EXPECT_EQ(d.right[0], 0);
}

TEST_F(PcmInput, RawBitWidths) {
    struct Case {
        int bits;
        bool swap;
        Bytes bytes;
        int32_t first;
    };
    // The byte order option makes no difference to 8-bit samples, which are taken as unsigned
    // either way: 0x00 is the lowest value and 0xFF the highest. For 24 and 32 bits it reverses
    // the bytes of each sample.
    const std::vector<Case> cases = {
        {8, false, {0x00}, static_cast<int32_t>(0x807F0000u)},
        {8, true, {0xFF}, 0x7F7F0000},
        {24, false, {0x01, 0x02, 0x03}, 0x01020300},
        {24, true, {0x01, 0x02, 0x03}, 0x03020100},
        {32, false, {0x01, 0x02, 0x03, 0x04}, 0x01020304},
        {32, true, {0x01, 0x02, 0x03, 0x04}, 0x04030201},
    };
    for (const Case& c : cases) {
        options = SourceOptions{};
        options.kind = INPUT_RAW;
        options.raw_bit_width = c.bits;
        options.swap_bytes = c.swap;
        options.raw_channels = 1;
        open_bytes(c.bytes);
        Delivered d = read_all();
        ASSERT_EQ(d.left.size(), 1u) << c.bits;
        EXPECT_EQ(d.left[0], c.first) << c.bits << " " << c.swap;
        source.reset();
    }
}

TEST_F(PcmInput, RawSizeEstimateRoundsToNearestEven) {
    struct Case {
        size_t bytes;
        int channels;
        uint32_t samples;
    };
    // Halves go to the even neighbour: 1002 / 4 = 250.5 gives 250, while 1006 / 4 = 251.5 gives
    // 252. Mono divides by two, so 3 bytes are 1.5 and give 2. An empty file opens as well, with
    // an estimate of 0.
    for (Case c : {Case{1001, 2, 250}, Case{1002, 2, 250}, Case{1006, 2, 252}, Case{3, 1, 2}, Case{0, 2, 0}}) {
        options.raw_channels = c.channels;
        open_bytes(Bytes(c.bytes, 0));
        EXPECT_EQ(source->sample_count, c.samples) << c.bytes;
        source.reset();
    }
}

// Raw input has no rounding up to whole bytes as AIFF has: there 20 bits are read as three bytes,
// here they are an error at the first read.
TEST_F(PcmInput, RawWidthOtherThan8To32FailsAtTheFirstRead) {
    options.kind = INPUT_RAW;
    options.raw_bit_width = 20;
    open_bytes(Bytes(100, 0));
    expect_read_failure("Only 8, 16, 24 and 32 bit input files supported \n");
}

// ---------------------------------------------------------------- blocks and counts

TEST_F(PcmInput, CountedInputStopsAtTheHeaderCount) {
    // 2000 bytes of mono 16-bit audio are 1000 samples, fewer than a block of 1152. The LIST chunk
    // behind them could fill the block, so a first block of 1000 shows that the header's count was
    // obeyed.
    WaveLayout layout;
    layout.channels = 1;
    layout.data = Bytes(2000, 0x01);
    layout.after_data = riff_chunk("LIST", Bytes(3000, 0x22));
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(read_all().blocks, (std::vector<int>{1000, 0}));
}

TEST_F(PcmInput, BlocksFollowTheFrameSize) {
    WaveLayout layout;
    layout.data = Bytes(4 * 1500, 0);
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(read_all().blocks, (std::vector<int>{1152, 348, 0}));
    source.reset();

    // The file is opened again because the first pass has consumed its source. With 576 samples a
    // block, 1500 split into 576, 576 and 348, and the source's own total must agree with that.
    open_bytes(wave_bytes(layout));
    EXPECT_EQ(test::read_all_blocks(*source, 576).blocks, (std::vector<int>{576, 576, 348, 0}));  // MPEG-2 frames
    EXPECT_EQ(source->samples_delivered, 1500u);
}

TEST_F(PcmInput, SixteenBitBlockTakesTheTopHalf) {
    WaveLayout layout;
    layout.bits = 24;
    layout.data = {0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC};
    open_bytes(wave_bytes(layout));
    PcmBlock16 block;
    ASSERT_EQ(read_source_block16(*source, block, 1152), 1);
    // The low byte is cut off, not rounded: 0xCCBBAA gives 0xCCBB, where rounding would give
    // 0xCCBC.
    EXPECT_EQ(block.left[0], 0x0302);
    EXPECT_EQ(block.right[0], static_cast<int16_t>(0xCCBB));
    EXPECT_EQ(read_source_block16(*source, block, 1152), 0);
}

TEST_F(PcmInput, SixteenBitBlockClearsTheRightChannelOfMono) {
    options.kind = INPUT_RAW;
    options.raw_channels = 1;
    open_bytes({0x40, 0x00, 0xC0, 0x00});
    PcmBlock16 block;
    // Filled with a value other than zero, so the checks below show that the read itself clears
    // the right channel of a mono input.
    block.right.fill(7);
    ASSERT_EQ(read_source_block16(*source, block, 1152), 2);
    EXPECT_EQ(block.left[0], 0x4000);
    EXPECT_EQ(block.left[1], static_cast<int16_t>(0xC000));
    EXPECT_EQ(block.right[0], 0);
    EXPECT_EQ(block.right[1], 0);
}

// The position is counted in samples per channel, so the bytes skipped depend on the format. Two
// samples of the stereo WAVE are 8 bytes, one of the mono AIFF is 2 and two of the 8-bit raw input
// are 2. For the files with headers the skip starts at the audio, not at the start of the file.
TEST_F(PcmInput, SeekSkipsWholeSamplesOfEveryKind) {
    WaveLayout wave;
    wave.data = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};
    open_bytes(wave_bytes(wave));
    seek_source(*source, 2);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x05000000}));
    source.reset();

    AiffLayout aiff;
    aiff.channels = 1;
    aiff.data = {1, 0, 2, 0, 3, 0};
    options.kind = INPUT_NONE;
    open_bytes(aiff_bytes(aiff));
    seek_source(*source, 1);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x02000000, 0x03000000}));
    source.reset();

    options.kind = INPUT_RAW;
    options.raw_bit_width = 8;
    options.raw_channels = 1;
    open_bytes({0x80, 0x81, 0x82, 0x83, 0x84, 0x85});
    seek_source(*source, 2);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x027F0000, 0x037F0000, 0x047F0000, 0x057F0000}));
}

TEST_F(PcmInput, KindFoundBySniffingCarriesToTheNextFile) {
    open_bytes(Bytes(8, 0));
    EXPECT_EQ(source->kind, INPUT_RAW);
    // Sniffing settled on raw, and this hands that on as if the user had asked for it. The
    // following WAVE file is then not examined at all, and its header is read as audio. A carried
    // WAVE kind does not bind in the same way, as the second half of the test shows.
    carry_to_next_input(*source, options.kind, options.swap_bytes);  // as a run does
    source.reset();
    WaveLayout layout;
    layout.data = Bytes(4, 0);
    EXPECT_EQ(open_bytes(wave_bytes(layout)), "Assuming raw pcm input file\n");  // raw stays raw
    source.reset();

    options.kind = INPUT_WAVE;  // a WAVE kind still sniffs
    AiffLayout aiff;
    aiff.data = Bytes(4, 0);
    open_bytes(aiff_bytes(aiff));
    EXPECT_EQ(source->kind, INPUT_AIFF);
}

// ---------------------------------------------------------------- damaged headers

TEST_F(PcmInput, EveryPrefixOfAWaveHeaderIsHarmless) {
    WaveLayout layout;
    layout.before_fmt = odd_riff_chunk();
    layout.fmt_extra = {0, 0};
    layout.data = Bytes(16, 0x10);
    // The odd chunk and the extended "fmt " make the cuts fall into a pad byte and into the
    // skipped extension too, not only into the fixed fields.
    expect_prefixes_harmless(wave_bytes(layout), INPUT_WAVE);
}

TEST_F(PcmInput, EveryPrefixOfAnAiffHeaderIsHarmless) {
    for (bool compressed : {false, true}) {
        AiffLayout layout;
        layout.compressed_form = compressed;
        layout.compression = "sowt";
        layout.before_comm = odd_iff_chunk();
        layout.offset = 4;
        layout.data = Bytes(16, 0x10);
        expect_prefixes_harmless(aiff_bytes(layout), INPUT_AIFF);
    }
}

void set_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void set_be32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Finds the first place where the four bytes occur, without walking the chunks, so the filler
// before a chunk must not contain its id. The callers add offsets counted from the id: 4 is the
// chunk's length and 8 the start of its body. Writing i + 4 <= size keeps the unsigned arithmetic
// from wrapping for short inputs.
size_t find_id(const Bytes& b, const char* id) {
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0) return i;
    ADD_FAILURE() << id;
    return 0;
}

struct Damage {
    const char* what;
    Bytes file;
    InputFormat kind;
};

class DamagedHeaders : public PcmInput, public ::testing::WithParamInterface<Damage> {};

// The exact kind is required, not just one of two. As with the prefixes, the input must end
// normally and may not deliver more samples than the file has bytes, even where the header
// announces 4294967295 frames.
TEST_P(DamagedHeaders, OpenAsTheirKindOrRawAndReadToTheEnd) {
    const Damage& c = GetParam();
    open_bytes(c.file);
    EXPECT_EQ(source->kind, c.kind);
    Delivered d = read_all();
    EXPECT_EQ(d.blocks.back(), 0);
    EXPECT_LE(d.left.size(), c.file.size());
}

Bytes base_wave() {
    WaveLayout layout;
    layout.before_fmt = riff_chunk("junk", Bytes(4, 0));
    layout.data = Bytes(64, 0x10);
    return wave_bytes(layout);
}
// Damages a single field of an otherwise valid file, so the expected kind can be traced to that
// field alone.
Bytes wave_with_le32(const char* id, size_t offset, uint32_t value) {
    Bytes b = base_wave();
    set_le32(b, find_id(b, id) + offset, value);
    return b;
}
Bytes base_aiff() {
    AiffLayout layout;
    layout.before_comm = iff_chunk("MARK", Bytes(2, 0));
    layout.data = Bytes(64, 0x10);
    return aiff_bytes(layout);
}
Bytes aiff_with_be32(const char* id, size_t offset, uint32_t value) {
    Bytes b = base_aiff();
    set_be32(b, find_id(b, id) + offset, value);
    return b;
}
// The "fmt " and "data" chunks are added to the given number, which is why the table passes 18 for
// 20 chunks in all. The extra chunks have empty bodies and take just 8 bytes each, so the reader
// must still advance over a length of 0.
Bytes many_chunks_wave(int chunks) {
    WaveLayout layout;
    for (int i = 0; i < chunks; ++i) put(layout.before_fmt, riff_chunk("junk", {}));
    layout.data = Bytes(8, 0);
    return wave_bytes(layout);
}

// A bad length on the way to the audio (junk, "fmt ", MARK, COMM) breaks the walk, and the file is
// read as raw. A huge length of the audio chunk itself or of the whole RIFF or FORM does not: the
// file keeps its kind. A FORM length too small for its chunks does lose it. At offset 10 of COMM,
// behind id, length and channel count, lies the number of frames.
INSTANTIATE_TEST_SUITE_P(
    Lengths, DamagedHeaders,
    ::testing::Values(Damage{"riff length", wave_with_le32("RIFF", 4, 0xFFFFFFFF), INPUT_WAVE},
                      Damage{"junk length", wave_with_le32("junk", 4, 0xFFFFFFFF), INPUT_RAW},
                      Damage{"junk length past end", wave_with_le32("junk", 4, 0x7FFFFFF0), INPUT_RAW},
                      Damage{"fmt length", wave_with_le32("fmt ", 4, 0xFFFFFFFF), INPUT_RAW},
                      Damage{"short fmt", wave_with_le32("fmt ", 4, 15), INPUT_RAW},
                      Damage{"data length", wave_with_le32("data", 4, 0xFFFFFFFF), INPUT_WAVE},
                      Damage{"20 chunks in all", many_chunks_wave(18), INPUT_WAVE},
                      Damage{"21 chunks in all", many_chunks_wave(19), INPUT_WAVE},
                      Damage{"500 chunks in all", many_chunks_wave(498), INPUT_WAVE},
                      Damage{"chunk past the end after the format",
                             [] {
                                 // The "fmt " chunk is valid and comes first here, but the LIST
                                 // chunk after it claims to reach beyond the file, so the data
                                 // chunk is not found. Having read the format is not enough to
                                 // keep the file a WAVE.
                                 WaveLayout layout;
                                 layout.before_data = riff_chunk("LIST", Bytes(4, 0));
                                 layout.data = Bytes(64, 0x10);
                                 Bytes b = wave_bytes(layout);
                                 set_le32(b, find_id(b, "LIST") + 4, 0x7FFFFFF0);
                                 return b;
                             }(),
                             INPUT_RAW},
                      Damage{"form length 0", aiff_with_be32("FORM", 4, 0), INPUT_RAW},
                      Damage{"form length huge", aiff_with_be32("FORM", 4, 0xFFFFFFFF), INPUT_AIFF},
                      Damage{"form length short", aiff_with_be32("FORM", 4, 20), INPUT_RAW},
                      Damage{"mark length", aiff_with_be32("MARK", 4, 0xFFFFFFFF), INPUT_RAW},
                      Damage{"comm length", aiff_with_be32("COMM", 4, 0xFFFFFFFF), INPUT_RAW},
                      Damage{"comm length short", aiff_with_be32("COMM", 4, 10), INPUT_RAW},
                      Damage{"ssnd length", aiff_with_be32("SSND", 4, 0xFFFFFFFF), INPUT_AIFF},
                      Damage{"ssnd offset", aiff_with_be32("SSND", 8, 0xFFFFFFFF), INPUT_AIFF},
                      Damage{"sample frames", aiff_with_be32("COMM", 10, 0xFFFFFFFF), INPUT_AIFF}));

// Broadcast and production files carry many chunks before the audio (bext,
// iXML, LIST, cue, junk...), of odd and even sizes: every one is walked.
TEST_F(PcmInput, EveryChunkBeforeTheDataIsWalked) {
    WaveLayout layout;
    layout.channels = 1;
    const char* const ids[] = {"bext", "iXML", "LIST", "cue ", "junk", "JUNK", "PAD ", "fact", "smpl", "axml"};
    // The 40 chunks alternate between the places before and after "fmt ". Their sizes, i * 7 % 13
    // + 1, vary from 1 to 13 bytes, so padded and unpadded chunks mix on both sides.
    for (int i = 0; i < 40; ++i)
        put(i % 2 ? layout.before_data : layout.before_fmt, riff_chunk(ids[i % 10], Bytes(i * 7 % 13 + 1, 0x5A)));
    layout.data = {0x00, 0x10, 0x00, 0x20};
    EXPECT_EQ(open_bytes(wave_bytes(layout)), "");
    EXPECT_EQ(source->kind, INPUT_WAVE);
    EXPECT_EQ(read_all().left, (std::vector<int32_t>{0x10000000, 0x20000000}));
}

// A WAVE or AIFF file whose header announces more samples than it holds:
// what is there is read, and the reader says once that the file ended early.
struct CutShortCase {
    const char* name;
    Bytes file;
    size_t cut;  // bytes taken off its end
    // In samples per channel: what is left in full after the cut, and what the header still
    // claims.
    uint64_t held, announced;
};

class CutShortFiles : public PcmInput, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortFiles, DeliverWhatIsThereAndSaySo) {
    const CutShortCase& c = GetParam();
    Bytes bytes = c.file;
    bytes.resize(bytes.size() - c.cut);
    std::string path = write(bytes);
    EXPECT_EQ(open(path), "");
    EXPECT_EQ(source->sample_count, c.announced);
    // Captured anew for the reading, since the shortage shows up only there: the opening is silent
    // and the count stays the announced one. Comparing the whole text also makes sure that the
    // warning comes once, and that an uncut file gets none.
    testing::internal::CaptureStderr();
    Delivered d = read_all();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.left.size(), c.held);
    EXPECT_EQ(d.blocks.back(), 0);
    std::string expected = c.held < c.announced ? "Warning: " + path + " ended after " + std::to_string(c.held) +
                                                      " of its " + std::to_string(c.announced) + " samples\n"
                                                : "";
    EXPECT_EQ(err, expected);
}

Bytes hundred_frame_wave(uint16_t bits, uint16_t channels, uint16_t format_tag = 1) {
    WaveLayout layout;
    layout.bits = bits;
    layout.channels = channels;
    layout.format_tag = format_tag;
    layout.data = Bytes(100u * channels * ((bits + 7u) / 8), 0x21);
    return wave_bytes(layout);
}

Bytes hundred_frame_aiff(uint16_t bits, uint16_t channels, const char* compression = nullptr) {
    AiffLayout layout;
    layout.bits = bits;
    layout.channels = channels;
    layout.compressed_form = compression != nullptr;
    if (compression) layout.compression = compression;
    // Mu-law takes one byte a sample although the header says 16 bits. The null test must come
    // first, because strcmp() may not be given a null pointer.
    const size_t bytes_per_sample = compression && std::strcmp(compression, "ulaw") == 0 ? 1 : (bits + 7u) / 8;
    layout.data = Bytes(100u * channels * bytes_per_sample, 0x21);
    layout.sample_frames = 100;
    return aiff_bytes(layout);
}

// The whole frames left are what counts. Wave24InASample keeps 300 - 151 = 149 bytes, which are 49
// samples and two bytes over, and WaveMuLaw 200 - 61 = 139 bytes, 69 stereo frames and one byte
// over. The audio of each file has an even length, so no pad byte is taken off with the cut.
INSTANTIATE_TEST_SUITE_P(
    Files, CutShortFiles,
    ::testing::Values(CutShortCase{"WholeWave", hundred_frame_wave(16, 2), 0, 100, 100},
                      CutShortCase{"Wave16", hundred_frame_wave(16, 2), 240, 40, 100},
                      CutShortCase{"Wave24InASample", hundred_frame_wave(24, 1), 151, 49, 100},
                      CutShortCase{"WaveMuLaw", hundred_frame_wave(8, 2, 7), 61, 69, 100},
                      CutShortCase{"WaveToItsHeader", hundred_frame_wave(16, 1), 200, 0, 100},
                      CutShortCase{"WholeAiff", hundred_frame_aiff(16, 2), 0, 100, 100},
                      CutShortCase{"Aiff16", hundred_frame_aiff(16, 2), 240, 40, 100},
                      CutShortCase{"Aiff8", hundred_frame_aiff(8, 1), 1, 99, 100},
                      CutShortCase{"AiffMuLaw", hundred_frame_aiff(16, 1, "ulaw"), 30, 70, 100}),
    [](const testing::TestParamInfo<CutShortCase>& info) { return std::string(info.param.name); });

// A file cut while it is encoded is reported as one cut before.
TEST_F(PcmInput, AFileCutWhileItIsReadIsReported) {
    WaveLayout layout;
    layout.data = Bytes(4 * 10000, 0x01);
    std::string path = write(wave_bytes(layout));
    EXPECT_EQ(open(path), "");
    PcmBlock block;
    ASSERT_EQ(read_source_block(*source, block, 1152), 1152);
    // Keeps the 44 header bytes and 5000 of the 10000 frames, a cut far behind the block already
    // read. The warning must count from the start of the file, so the 1152 samples delivered
    // before the cut are part of its 5000.
    std::filesystem::resize_file(path, 44 + 4 * 5000);
    testing::internal::CaptureStderr();
    Delivered d = read_all();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(1152 + d.left.size(), 5000u);
    EXPECT_EQ(err, "Warning: " + path + " ended after 5000 of its 10000 samples\n");
}

TEST_F(PcmInput, WaveSampleRateIsTakenAsItStands) {
    // Includes both ends of the supported range, 1000 and 768000; the values just outside, 999 and
    // 768001, are in the test of refusals below.
    for (uint32_t rate : {1000u, 8000u, 44100u, 768000u}) {
        WaveLayout layout;
        layout.rate_hz = rate;
        layout.data = Bytes(4, 0);
        open_bytes(wave_bytes(layout));
        EXPECT_EQ(source->kind, INPUT_WAVE);
        EXPECT_EQ(source->rate_hz, static_cast<int>(rate));
        source.reset();
    }
}

// Takes the rate as text because an AIFF rate can be infinite or negative and is then shown as
// "inf" or "-44100".
std::string rate_refusal(const char* rate) {
    return std::string("Unsupported input sample rate: ") + rate + " Hz (1000 to 768000 Hz are supported)\n";
}

TEST_F(PcmInput, WaveSampleRateOutsideTheSupportedOnesIsRefused) {
    // The rates from 0x80000000 up would be negative as a signed int. They must be refused and
    // shown as the header has them, 2147483648 and 4294967295.
    for (uint32_t rate : {0u, 1u, 999u, 768001u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        WaveLayout layout;
        layout.rate_hz = rate;
        layout.data = Bytes(4, 0);
        const std::string path = write(wave_bytes(layout));
        expect_refused(path, rate_refusal(std::to_string(rate).c_str()));
    }
}

TEST_F(PcmInput, AiffExtendedRatesAreRoundedToEven) {
    struct Case {
        Extended rate;
        int hz;
    };
    // With exponent 15 the upper 16 bits of the mantissa are the whole number and the next bit is
    // one half. 0xAC44 followed by 0x8 is thus 44100.5 and goes down to the even 44100, while
    // 0xAC45 followed by 0x8 is 44101.5 and goes up to 44102.
    const std::vector<Case> cases = {
        {extended_of(44100), 44100},
        {extended(16383 + 15, 0xAC44800000000000ull), 44100},  // 44100.5: ties to even
        {extended(16383 + 15, 0xAC45800000000000ull), 44102},  // 44101.5
    };
    for (const Case& c : cases) {
        AiffLayout layout;
        layout.rate = c.rate;
        layout.data = Bytes(4, 0);
        open_bytes(aiff_bytes(layout));
        EXPECT_EQ(source->kind, INPUT_AIFF);
        EXPECT_EQ(source->rate_hz, c.hz);
        source.reset();
    }
}

TEST_F(PcmInput, AiffExtendedRatesOutsideTheSupportedOnesAreRefused) {
    struct Case {
        Extended rate;
        const char* shown;
    };
    // The message shows the value that was read, so each row checks the conversion as well as the
    // refusal. With exponent 19 the upper 20 bits are the whole number, and 0xBB808 is 768008,
    // just above the limit. The sign is the top bit of the first two bytes, which turns 44100 into
    // -44100.
    const std::vector<Case> cases = {
        {extended(0, 0), "0"},
        {extended(1, 1), "0"},  // tiny
        {extended(16383 + 19, 0xBB80800000000000ull), "768008"},
        {extended(16383 + 40, 0x8000000000000000ull), "1099511627776"},  // 2^40
        {extended(0x7FFF, 0), "inf"},
        {extended(0x7FFF, 0xC000000000000000ull), "inf"},  // NaN is read as infinity
        {extended(0xFFFF, 0), "-inf"},
        {extended(0x8000 | (16383 + 15), 0xAC44000000000000ull), "-44100"},
    };
    for (const Case& c : cases) {
        AiffLayout layout;
        layout.rate = c.rate;
        layout.data = Bytes(4, 0);
        const std::string path = write(aiff_bytes(layout));
        expect_refused(path, rate_refusal(c.shown));
    }
}

TEST_F(PcmInput, UnreadableDirectoryFailsWithAReadError) {
    // Opening a directory gives a source; it is the first read that fails. That failure must be
    // reported as an error and not taken for the end of an empty input.
    open(dir);
    expect_read_failure("Error reading input file\n");
}

// ---------------------------------------------------------------- kinds and failures

TEST(InputKind, FromTheNameEnding) {
    struct Case {
        const char* name;
        InputFormat kind;
    };
    // The ending counts with its dot and in any letter case, so ".mp3" alone has a kind and "mp3"
    // has none. It must match in full: "a.aiff" and "a.fla" are not recognized, although "a.aif"
    // and "a.flac" are.
    for (Case c : {Case{"song.mp3", INPUT_MP3}, Case{"SONG.MP3", INPUT_MP3}, Case{".mp3", INPUT_MP3},
                   Case{"a.mpg", INPUT_MP1}, Case{"a.Mp1", INPUT_MP1}, Case{"a.mp2", INPUT_MP2},
                   Case{"a.wav", INPUT_WAVE}, Case{"a.WAV", INPUT_WAVE}, Case{"a.aif", INPUT_AIFF},
                   Case{"a.aiff", INPUT_NONE}, Case{"a.raw", INPUT_RAW}, Case{"mp3", INPUT_NONE},
                   Case{"", INPUT_NONE}, Case{"a.ape", INPUT_APE}, Case{"A.Ape", INPUT_APE},
                   Case{"a.ogg", INPUT_OGG}, Case{"A.OGG", INPUT_OGG}, Case{"a.flac", INPUT_FLAC},
                   Case{"a.Flac", INPUT_FLAC}, Case{".flac", INPUT_FLAC}, Case{"flac", INPUT_NONE},
                   Case{"a.fla", INPUT_NONE}})
        EXPECT_EQ(input_kind_from_name(c.name), c.kind) << c.name;
}

TEST_F(PcmInput, InputsThatCannotBeOpenedAreRefused) {
    std::string missing = dir + "/missing.wav";
    expect_refused(missing, "Could not find \"" + missing + "\".\n");

    // One file of zeros serves every compressed kind, since it holds a valid header of none of
    // them. The kind in the options picks the decoder, not the name: in.mp3 is also tried as FLAC
    // and Ogg Vorbis, and each message must name the format asked for.
    std::string path = write(Bytes(100, 0), "in.mp3");
    struct Case {
        InputFormat kind;
        std::string message;
    };
    for (const Case& c : {Case{INPUT_MP1, "Error reading headers in mp3 input file " + path + ".\n"},
                          Case{INPUT_MP2, "Error reading headers in mp3 input file " + path + ".\n"},
                          Case{INPUT_MP3, "Error reading headers in mp3 input file " + path + ".\n"},
                          Case{INPUT_APE, "Error reading headers in monkey's input file " + path + ".\n"},
                          Case{INPUT_OGG, "Error reading headers in Ogg Vorbis input file " + path + ".\n"},
                          Case{INPUT_FLAC, "Error reading headers in FLAC input file " + path + ".\n"}}) {
        options.kind = c.kind;
        expect_refused(path, c.message);
    }
}

// Standard input becomes a pipe that holds the bytes (few enough for the
// pipe's buffer), written and closed.
void stdin_from_pipe(const Bytes& bytes) {
    // Runs in the child process of a death test, so exiting is the way to report trouble. Code 3
    // stands for a failed setup; the caller uses 4 and 5 for a wrong opening and a wrong read, so
    // the exit code tells the step.
    int fds[2];
    if (pipe(fds) != 0) std::exit(3);
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::exit(3);
    // The reader sees the end of the input only once no writing end is open, so it must be closed
    // before anything is read.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
}

TEST_F(PcmInputDeathTest, StandardInputIsReadWithoutASizeEstimate) {
    const Bytes raw = {0x01, 0x02, 0x03, 0x04};
    WaveLayout layout;
    layout.channels = 1;
    layout.data = {0x00, 0x01, 0x00, 0x02};
    const Bytes wave = wave_bytes(layout);
    // EXPECT_EXIT runs this in a child process, so replacing standard input does not affect the
    // other tests. A pipe has no size to estimate from, so raw input reports SAMPLES_UNSET; the
    // WAVE takes its count of 2 from the header, 4 bytes of 16-bit mono. The lambda must end by
    // exiting with 0, since returning would count as a failure.
    auto run = [&](const Bytes& bytes, uint32_t count, int32_t first) {
        stdin_from_pipe(bytes);
        source = open_source("-", options).source;
        if (!source || source->sample_count != count) std::exit(4);
        PcmBlock block;
        if (read_source_block(*source, block, 1152) <= 0 || block.left[0] != first) std::exit(5);
        source.reset();
        std::exit(0);
    };
    EXPECT_EXIT(run(raw, SAMPLES_UNSET, 0x01020000), ::testing::ExitedWithCode(0), "Assuming raw pcm");
    EXPECT_EXIT(run(wave, 2, 0x01000000), ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- helpers

TEST(ExtendedValue, ConvertsTheTenBytes) {
    EXPECT_EQ(ieee_extended_to_double(extended_of(44100).data()), 44100.0);
    EXPECT_EQ(ieee_extended_to_double(extended_of(8000).data()), 8000.0);
    EXPECT_EQ(ieee_extended_to_double(extended(0x8000 | (16383 + 15), 0xAC44000000000000ull).data()), -44100.0);
    EXPECT_EQ(ieee_extended_to_double(extended(0, 0).data()), 0.0);
    // The value is the mantissa times 2^(exponent - 16383 - 63). Here that is 1 * 2^0, so a
    // conversion that dropped the lower half of the mantissa would give 0 instead of 1.
    EXPECT_EQ(ieee_extended_to_double(extended(16383 + 63, 1).data()), 1.0);  // the low mantissa counts
    EXPECT_EQ(ieee_extended_to_double(extended(16383, 0xC000000000000000ull).data()), 1.5);
    EXPECT_TRUE(std::isinf(ieee_extended_to_double(extended(0x7FFF, 0).data())));
}

TEST(SkipBytes, ReadsForwardWhereAStreamCannotSeek) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Bytes bytes(10000);
    // Neighbouring bytes differ, so a skip that is off by a few bytes delivers a different one.
    // The whole content is written before anything is read, which works because it fits into the
    // pipe's buffer.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    FILE* pipe_in = fdopen(fds[0], "rb");
    ASSERT_NE(pipe_in, nullptr);
    EXPECT_TRUE(skip_bytes(pipe_in, 0));
    EXPECT_TRUE(skip_bytes(pipe_in, 5000));
    // Takes the byte right after the 5000 skipped, which leaves 4999. The refused skip of -1
    // consumes nothing, so the last skip of 5000 falls one byte short and must report failure
    // instead of stopping quietly at the end.
    EXPECT_EQ(std::fgetc(pipe_in), bytes[5000]);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(skip_bytes(pipe_in, -1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "fskip problem: Mostly the return status of functions is not evaluate so it is more secure to "
              "polute <stderr>.\n");
    EXPECT_FALSE(skip_bytes(pipe_in, 5000));  // 4999 bytes are left
    std::fclose(pipe_in);
}

TEST(UnpackSamples, ConvertsInPlaceFromTheLastSampleBackwards) {
    std::array<int32_t, 4> samples{};
    const uint8_t packed[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    std::memcpy(samples.data(), packed, sizeof packed);
    // Three packed samples fill the first 9 bytes and are spread over 12 in the same memory. Going
    // forwards, the first result would occupy bytes 0 to 3 and overwrite byte 3, the first of the
    // second sample, before it was read; from the last sample backwards no unread byte is hit.
    unpack_samples(samples.data(), 3, 3, true);
    EXPECT_EQ(samples[0], 0x01020300);
    EXPECT_EQ(samples[1], 0x04050600);
    EXPECT_EQ(samples[2], 0x07080900);

    // The packed bytes are restored because the first conversion has overwritten them. Four
    // two-byte samples use just 8 of the 9.
    std::memcpy(samples.data(), packed, sizeof packed);
    unpack_samples(samples.data(), 4, 2, false);
    EXPECT_EQ(samples[0], 0x02010000);
    EXPECT_EQ(samples[3], 0x08070000);
}

}  // namespace
}  // namespace korb
