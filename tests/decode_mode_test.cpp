// Decode mode as users run it: korb --decode writes the music of an MPEG
// input as a 16-bit WAVE file (or bare PCM with -t), exactly as long as what
// was encoded, sample for sample what libmpg123 decodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korb.h"
#include "library_encode.h"
#include "mp3_decode.h"
#include "mpeg_fixtures.h"
#include "run_into_pipe.h"
#include "run_on_terminal.h"
#include "run_program.h"
#include "signals.h"
#include "stream_check.h"
#include "temp_dir.h"
#include "text_search.h"

namespace korb {
namespace {

using test::contains;
using test::Decoded16;
using test::Pcm;
using test::run_korb;
using test::RunResult;
using test::TempDir;
using test::WaveFile;

// `count` samples per channel of libmpg123's decode, from sample `start` on.
std::vector<int16_t> decoded_part(const Decoded16& d, long start, long count) {
    // Samples are interleaved, so positions in sample frames are scaled by the channel count:
    // start 1105 of a stereo decode begins at index 2210.
    const long from = start * d.channels;
    // The end is clamped to what the decode holds, so a caller may pass a count that is too large
    // to mean "everything from start on". A start at or past the end gives an empty vector instead
    // of a reversed iterator range.
    const long to = std::min<long>((start + count) * d.channels, static_cast<long>(d.samples.size()));
    if (from >= to) return {};
    return {d.samples.begin() + from, d.samples.begin() + to};
}

enum class Rate { Cbr, Abr, Vbr };

struct RoundTripCase {
    int rate;
    int channels;
    Rate control;
    // Bitrate for Cbr and mean bitrate for Abr. The Vbr cases carry 0 here, and encode_korb_file
    // never reads it for them.
    int kbps;
};

// Builds the test name from rate, channels and control, such as 22050MonoAbr. GoogleTest wants
// unique names of letters, digits and underscores, and kbps is left out, so two cases that differ
// only in bitrate would clash.
std::string name_of(const testing::TestParamInfo<RoundTripCase>& info) {
    const RoundTripCase& c = info.param;
    const char* control = c.control == Rate::Cbr ? "Cbr" : c.control == Rate::Abr ? "Abr" : "Vbr";
    return std::to_string(c.rate) + (c.channels == 1 ? "Mono" : "Stereo") + control;
}

// A file this encoder wrote of a music-like signal a little longer than a
// quarter second, and what libmpg123 makes of it.
struct KorbFile {
    Pcm pcm;
    // The stream in memory goes to the reference decoder, while korb is given the file at path.
    test::LibraryEncode encoded;
    std::string path;
};

// Encodes with the library directly, not through the program, so that delay, padding and frame
// count are at hand for the checks. The file is always in.mp3, so each call needs a directory of
// its own. The caller has to check encoded.configure_result before using the rest.
KorbFile encode_korb_file(const TempDir& dir, const RoundTripCase& c) {
    KorbFile f;
    // For 44100 Hz this is 13230 + 17 = 13247 samples, which is 11 frames of 1152 and 575 samples
    // over. The music thus ends inside a frame, and a decoder that ignored the padding would give
    // a wrong length.
    f.pcm = test::music_like(c.rate, c.channels, static_cast<size_t>(c.rate) * 3 / 10 + 17, 5);
    f.path = dir / "in.mp3";
    f.encoded = test::encode_to_file(f.path, f.pcm, [&](EncoderFlags& flags) {
        set_output_rate_hz(flags, c.rate);
        if (c.channels == 1) set_channel_mode(flags, Mono);
        if (c.control == Rate::Cbr) set_bitrate_kbps(flags, c.kbps);
        if (c.control == Rate::Abr) {
            set_vbr_mode(flags, Abr);
            set_abr_kbps(flags, c.kbps);
        }
        if (c.control == Rate::Vbr) set_vbr_mode(flags, VbrDirect);
    });
    return f;
}

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Checks the written file twice over: its length against the encoder's input, and its samples
// against libmpg123's untrimmed decode of the same stream, cut here to the part that holds the
// music.
TEST_P(RoundTrip, DecodesToTheInputsLengthAndLibmpg123sSamples) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    KorbFile f = encode_korb_file(dir, c);
    ASSERT_EQ(f.encoded.configure_result, 0);

    RunResult r = run_korb({"--decode", f.path, dir / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "skipping initial 1105 samples (encoder+decoder delay)\n")) << r.err;
    WaveFile w = test::read_wave_file(dir / "out.wav");
    ASSERT_TRUE(w.valid);
    // The RIFF length leaves out its own first 8 bytes: of a 44-byte header 36 remain, plus the
    // data.
    EXPECT_EQ(w.riff_length, w.data_length + 36);
    EXPECT_EQ(w.pcm.rate, c.rate);
    EXPECT_EQ(w.pcm.channels, c.channels);
    EXPECT_EQ(w.pcm.frames(), f.pcm.frames());

    Decoded16 reference = test::decode_mpg123_int16(f.encoded.mp3);
    ASSERT_EQ(reference.channels, c.channels);
    const long start = test::ENCODER_DELAY + test::DECODER_DELAY;
    // Shows that the reference is made up of delay, music and padding and nothing else. The
    // decoder's delay pushes the output back, so the last DECODER_DELAY samples of the padding
    // never come out, and only padding_samples - DECODER_DELAY are left to take off the end.
    EXPECT_EQ(static_cast<long>(reference.sample_frames()) - (f.encoded.padding_samples - test::DECODER_DELAY),
              start + static_cast<long>(f.pcm.frames()));
    EXPECT_TRUE(w.pcm.samples == decoded_part(reference, start, static_cast<long>(f.pcm.frames())));
}

// 44100 Hz makes MPEG-1 streams, 22050 Hz MPEG-2 and 11025 Hz MPEG-2.5. Each version is run with
// all three rate controls.
INSTANTIATE_TEST_SUITE_P(
    EveryMpegVersion, RoundTrip,
    testing::Values(RoundTripCase{44100, 2, Rate::Cbr, 128}, RoundTripCase{44100, 1, Rate::Cbr, 64},
                    RoundTripCase{44100, 2, Rate::Abr, 112}, RoundTripCase{44100, 1, Rate::Vbr, 0},
                    RoundTripCase{44100, 2, Rate::Vbr, 0}, RoundTripCase{22050, 2, Rate::Cbr, 64},
                    RoundTripCase{22050, 1, Rate::Abr, 40}, RoundTripCase{22050, 2, Rate::Vbr, 0},
                    RoundTripCase{11025, 2, Rate::Cbr, 32}, RoundTripCase{11025, 1, Rate::Cbr, 32},
                    RoundTripCase{11025, 2, Rate::Abr, 24}, RoundTripCase{11025, 1, Rate::Vbr, 0}),
    name_of);

// The input line names the MPEG version of the input's own stream, whatever
// the options say of an encoder's output (--resample 16 would make an
// MPEG-2 stream of it).
TEST(DecodeMode, DescribesTheInputByItsOwnStream) {
    struct Case {
        int rate;
        std::vector<std::string> options;
        std::string description;
    };
    const std::vector<Case> cases = {
        {44100, {}, "(44.1 kHz, 2 channels, MPEG-1 Layer III)"},
        {44100, {"--resample", "16"}, "(44.1 kHz, 2 channels, MPEG-1 Layer III)"},
        {44100, {"--resample", "8"}, "(44.1 kHz, 2 channels, MPEG-1 Layer III)"},
        {22050, {}, "(22.05 kHz, 2 channels, MPEG-2 Layer III)"},
        {22050, {"--resample", "44.1"}, "(22.05 kHz, 2 channels, MPEG-2 Layer III)"},
        {11025, {}, "(11.025 kHz, 2 channels, MPEG-2.5 Layer III)"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, as encode_korb_file writes to the same name every time.
        TempDir dir;
        KorbFile f = encode_korb_file(dir, {c.rate, 2, Rate::Cbr, 32});
        ASSERT_EQ(f.encoded.configure_result, 0);
        std::vector<std::string> args = {"--decode"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(f.path);
        args.push_back(dir / "out.wav");
        RunResult r = run_korb(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The line break and "output: " are part of the text searched for, so the description has
        // to end the input line, with the output line right after it.
        EXPECT_TRUE(contains(r.err, c.description + "\noutput: ")) << c.rate << " " << r.err;
    }
}

// The tests here share one encoded file and its decode, made once for the suite. They only read
// in.mp3 and reference.wav and write under other names in dir_; a test that overwrote either file
// would spoil the ones after it.
class DecodeOutput : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: the encoded file goes into dir_, and reference.wav is decoded from
        // that file.
        dir_ = new TempDir;
        file_ = new KorbFile(encode_korb_file(*dir_, {44100, 2, Rate::Cbr, 128}));
        RunResult r = run_korb({"-S", "--decode", file_->path, *dir_ / "reference.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        wave_ = new WaveFile(test::read_wave_file(*dir_ / "reference.wav"));
    }
    static void TearDownTestSuite() {
        delete wave_;
        delete file_;
        delete dir_;
    }
    // The PCM bytes expected in a file or pipe. The sample -2 is 0xFFFE as unsigned, so it gives
    // FE FF in little-endian order and FF FE in big-endian order.
    static std::vector<uint8_t> bytes_of(const std::vector<int16_t>& samples, bool big_endian) {
        std::vector<uint8_t> bytes;
        for (int16_t s : samples) {
            uint16_t u = static_cast<uint16_t>(s);
            bytes.push_back(static_cast<uint8_t>(big_endian ? u >> 8 : u));
            bytes.push_back(static_cast<uint8_t>(big_endian ? u : u >> 8));
        }
        return bytes;
    }
    // Static because GoogleTest builds a new fixture object for each test, while these must last
    // for the whole suite.
    static TempDir* dir_;
    static KorbFile* file_;
    static WaveFile* wave_;
};
TempDir* DecodeOutput::dir_ = nullptr;
KorbFile* DecodeOutput::file_ = nullptr;
WaveFile* DecodeOutput::wave_ = nullptr;

TEST_F(DecodeOutput, WithTIsBareLittleEndianPcmAndWithXBigEndian) {
    ASSERT_TRUE(wave_->valid);
    for (bool swap : {false, true}) {
        std::vector<std::string> args = {"-S", "--decode", "-t"};
        if (swap) args.push_back("-x");
        args.push_back(file_->path);
        args.push_back(*dir_ / "out.pcm");
        RunResult r = run_korb(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The whole file is compared, so a header of any kind before the samples would fail too.
        EXPECT_TRUE(test::read_file(*dir_ / "out.pcm") == bytes_of(wave_->pcm.samples, swap)) << swap;
    }
}

TEST_F(DecodeOutput, IntoAPipeKeepsTheProvisionalHeader) {
    // A pipe cannot be rewound to fill in the lengths once they are known, so the header keeps the
    // values it was first written with.
    RunResult r = test::run_korb_into_pipe({"--decode", file_->path, "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "output: <stdout>  (16 bit, Microsoft WAVE)\n")) << r.err;
    std::vector<uint8_t> out(r.out.begin(), r.out.end());
    ASSERT_GE(out.size(), 44u);
    const std::vector<uint8_t> lengths = {out[4], out[5], out[6], out[7], out[40], out[41], out[42], out[43]};
    // Both lengths are little-endian: the data length is 0x7FFFFFFF, and the RIFF length is that
    // plus 36, 0x80000023.
    EXPECT_EQ(lengths, std::vector<uint8_t>({0x23, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}));
    EXPECT_TRUE(std::vector<uint8_t>(out.begin() + 44, out.end()) == bytes_of(wave_->pcm.samples, false));
    // Standard output on a file is rewritten like any file.
    RunResult to_file = run_korb({"-S", "--decode", file_->path, "-"});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    const std::vector<uint8_t> reference = test::read_file(*dir_ / "reference.wav");
    EXPECT_TRUE(std::vector<uint8_t>(to_file.out.begin(), to_file.out.end()) == reference);
}

TEST_F(DecodeOutput, NamesTheOutputAfterTheInputAndShowsEachFrame) {
    // The program runs inside a directory of its own with a relative input name, so the messages
    // show just song.mp3 and the derived output lands beside it.
    TempDir here;
    std::filesystem::copy_file(file_->path, here / "song.mp3");
    RunResult r = run_korb({"--decode", "song.mp3"}, here.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "\rinput:  song.mp3  (44.1 kHz, 2 channels, MPEG-1 Layer III)\n"
                                "output: song.mp3.wav  (16 bit, Microsoft WAVE)\n"))
        << r.err;
    const int frames = static_cast<int>(file_->encoded.frames_done);
    // The frame number is right-aligned to six places: a count of 13 gives "Frame#", four spaces
    // and "13/13". The padding is computed unsigned, so the count must not have more than six
    // digits.
    const std::string last_frame =
        "Frame#" + std::string(6 - std::to_string(frames).size(), ' ') + std::to_string(frames) + "/" +
        std::to_string(frames);
    // A log gets the line of the last frame once; a terminal sees each frame's line.
    EXPECT_TRUE(contains(r.err, "\n" + last_frame)) << r.err;
    EXPECT_FALSE(contains(r.err, "\rFrame#")) << r.err;
    WaveFile w = test::read_wave_file(here / "song.mp3.wav");
    ASSERT_TRUE(w.valid);
    EXPECT_TRUE(w.pcm.samples == wave_->pcm.samples);

    // The output is named this time, so song.mp3.wav from the first run is not written again.
    RunResult on_terminal = test::run_korb_on_terminal({"--decode", "song.mp3", "again.wav"}, here.path);
    ASSERT_EQ(on_terminal.status, 0) << on_terminal.out;
    // Frame 5 stands for the frames before the last: its line appears only if progress is shown
    // along the way.
    EXPECT_TRUE(contains(on_terminal.out, "\rFrame#     5/")) << on_terminal.out;
    EXPECT_TRUE(contains(on_terminal.out, "\r" + last_frame)) << on_terminal.out;
}

TEST_F(DecodeOutput, ExtraDelaySkipsFromTheStartOnly) {
    RunResult r = run_korb({"-S", "--decode-mp3delay", "100", "--decode", file_->path, *dir_ / "delayed.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The option replaces the encoder's share of the delay and leaves the decoder's 529 samples:
    // 100 + 529 = 629 are skipped instead of 576 + 529 = 1105.
    EXPECT_TRUE(contains(r.err, "skipping initial 629 samples (encoder+decoder delay)\n")) << r.err;
    WaveFile w = test::read_wave_file(*dir_ / "delayed.wav");
    ASSERT_TRUE(w.valid);
    // 476 samples more at the start, the same end.
    ASSERT_EQ(w.pcm.frames(), file_->pcm.frames() + 476);
    // The 476 extra sample frames are 952 values in stereo. What follows them must be the normal
    // decode, which shows that the trimming at the end did not move.
    EXPECT_TRUE(std::vector<int16_t>(w.pcm.samples.begin() + 476 * 2, w.pcm.samples.end()) == wave_->pcm.samples);
}

TEST_F(DecodeOutput, ASkipBeyondTheStreamWritesAnEmptyWaveFile) {
    // The skip is far longer than the whole stream of some 13000 samples. That is no error: the
    // result is a valid header with no data.
    RunResult r = run_korb({"-S", "--decode-mp3delay", "1000000", "--decode", file_->path, *dir_ / "empty.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "WAVE file contains 0 PCM samples\n")) << r.err;
    WaveFile w = test::read_wave_file(*dir_ / "empty.wav");
    ASSERT_TRUE(w.valid);
    EXPECT_EQ(w.data_length, 0u);
}

TEST_F(DecodeOutput, WithoutAVbrHeaderSkipsThisEncodersDelay) {
    // -t leaves the VBR header frame out of the encoded file.
    RunResult encoded = run_korb({"-S", "-t", *dir_ / "reference.wav", *dir_ / "bare.mp3"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    RunResult r = run_korb({"-S", "--decode", *dir_ / "bare.mp3", *dir_ / "bare.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "skipping initial 1105 samples (encoder+decoder delay)\n")) << r.err;
    std::vector<uint8_t> mp3 = test::read_file(*dir_ / "bare.mp3");
    // The reference is decoded from bare.mp3 itself, since this is a second encoding and its
    // samples differ from those in wave_.
    Decoded16 reference = test::decode_mpg123_int16(mp3);
    WaveFile w = test::read_wave_file(*dir_ / "bare.wav");
    ASSERT_TRUE(w.valid);
    // Nothing is known of the padding: everything after the delay stays.
    EXPECT_EQ(w.pcm.frames(), reference.sample_frames() - 1105);
    // The count passed is the full length, 1105 more than is left after the start; decoded_part
    // cuts it to the end.
    EXPECT_TRUE(w.pcm.samples == decoded_part(reference, 1105, static_cast<long>(reference.sample_frames())));
}

// A stream cut short of the frames its VBR header counts: what is there is
// decoded, and the reader says how much of the music it held.
TEST_F(DecodeOutput, AStreamCutShortOfItsFrameCountIsReported) {
    // The counterpart to the cut stream: an intact file must not bring the warning.
    RunResult whole = run_korb({"-S", "--decode", file_->path, *dir_ / "whole.wav"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_FALSE(contains(whole.err, "ended after")) << whole.err;

    std::vector<uint8_t> mp3 = test::read_file(file_->path);
    // Cutting the bytes in half keeps the header frame at the front, so the full length is still
    // known while the later frames are gone.
    mp3.resize(mp3.size() / 2);
    test::write_file(*dir_ / "cut.mp3", mp3);
    RunResult r = run_korb({"-S", "--decode", *dir_ / "cut.mp3", *dir_ / "cut.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    WaveFile w = test::read_wave_file(*dir_ / "cut.wav");
    ASSERT_TRUE(w.valid);
    EXPECT_LT(w.pcm.frames(), file_->pcm.frames());
    // The bound is a third and not a half, which leaves room for the header frame's share of the
    // bytes and for the frame split by the cut.
    EXPECT_GT(w.pcm.frames(), file_->pcm.frames() / 3);
    // The first number must be the samples really written to the WAVE file, the second the length
    // of the music without delay and padding.
    EXPECT_TRUE(contains(r.err, "Warning: " + (*dir_ / "cut.mp3") + " ended after " +
                                    std::to_string(w.pcm.frames()) + " of its " +
                                    std::to_string(file_->pcm.frames()) + " samples\n"))
        << r.err;
}

TEST_F(DecodeOutput, AnUnreadableInputLeavesTheOutputUntouched) {
    // 0x55 has no two set bits side by side, so the run of set bits that starts an MPEG frame
    // occurs nowhere in the file.
    test::write_file(*dir_ / "noise.mp3", std::vector<uint8_t>(20000, 0x55));
    // The output exists beforehand with known contents. Opening it for writing before the input's
    // headers were read would empty it, and the comparisons below would fail.
    test::write_file(*dir_ / "kept.wav", "keep");
    RunResult r = run_korb({"--decode", *dir_ / "noise.mp3", *dir_ / "kept.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Error reading headers in mp3 input file " + (*dir_ / "noise.mp3") + ".\n")) << r.err;
    EXPECT_EQ(test::read_file(*dir_ / "kept.wav"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    // The same must hold when the input cannot even be opened.
    RunResult missing = run_korb({"--decode", *dir_ / "missing.mp3", *dir_ / "kept.wav"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(test::read_file(*dir_ / "kept.wav"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
}

TEST_F(DecodeOutput, AFullDeviceIsAnError) {
    // On Linux /dev/full can be opened, but writes to it fail as on a full disk. Systems without
    // it skip the test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    RunResult r = run_korb({"-S", "--decode", file_->path, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Error writing decoded output\n")) << r.err;
}

TEST_F(DecodeOutput, AWaveInputIsWrittenAsItIs) {
    RunResult r = run_korb({"-S", "--decode", *dir_ / "reference.wav", *dir_ / "copy.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "(44.1 kHz, 2 channels, Microsoft WAVE)\n")) << r.err;
    WaveFile w = test::read_wave_file(*dir_ / "copy.wav");
    ASSERT_TRUE(w.valid);
    // All samples must come through: a WAVE input has no codec delay, so nothing may be skipped at
    // its start or trimmed from its end.
    EXPECT_TRUE(w.pcm.samples == wave_->pcm.samples);
}

}  // namespace
}  // namespace korb
