// Resampled files as a gapless player plays them: the whole input at the new
// rate, no more and no less, with the signal in place up to its last sample.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "library_encode.h"
#include "mp3_decode.h"
#include "run_program.h"
#include "signals.h"
#include "sine_match.h"
#include "temp_dir.h"

namespace korb::test {
namespace {

struct RateCase {
    int input_rate, output_rate;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.input_rate << " -> " << c.output_rate; }

class ResampledGapless : public ::testing::TestWithParam<RateCase> {};

TEST_P(ResampledGapless, LastsTheInputTimesTheRatioWithTheSignalInPlaceToItsEnd) {
    const RateCase c = GetParam();
    const std::string dir = temp_dir();
    const double hz = 1000, dbfs = -6;
    const size_t n = c.input_rate / 2 + 123;
    write_wav(dir + "/in.wav", sine(c.input_rate, 2, hz, dbfs, n));
    RunResult r = run_korb({"-q", "9", "--resample", std::to_string(c.output_rate), "in.wav", "out.mp3"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;

    Decoded d = decode_mpg123_gapless(read_file(dir + "/out.mp3"));
    ASSERT_EQ(d.errors, 0);
    ASSERT_EQ(d.rate, c.output_rate);
    const double expected = static_cast<double>(n) * c.output_rate / c.input_rate;
    ASSERT_NEAR(static_cast<double>(d.sample_frames()), expected, 2.0);

    // 10 ms near each end, leaving out the 2 ms where the sine starts and
    // stops abruptly, match the sine at the new rate: one sample early or
    // late would leave an error of -18 dB at 48 kHz and worse below.
    const double amplitude = std::pow(10.0, dbfs / 20);
    const long edge = c.output_rate / 500, window = c.output_rate / 100;
    const long length = static_cast<long>(d.sample_frames());
    EXPECT_GT(sine_snr_db(d, 0, amplitude, hz, edge, window), 25) << "start";
    EXPECT_GT(sine_snr_db(d, 0, amplitude, hz, length - edge - window, window), 25) << "end";
}

// Every output rate, reached once from above and once from below.
INSTANTIATE_TEST_SUITE_P(
    DownAndUp, ResampledGapless,
    ::testing::Values(RateCase{96000, 48000}, RateCase{96000, 44100}, RateCase{44100, 32000},
                      RateCase{44100, 24000}, RateCase{44100, 22050}, RateCase{44100, 16000},
                      RateCase{44100, 12000}, RateCase{44100, 11025}, RateCase{44100, 8000},
                      RateCase{44100, 48000}, RateCase{32000, 44100}, RateCase{22050, 32000},
                      RateCase{22050, 24000}, RateCase{16000, 22050}, RateCase{11025, 16000},
                      RateCase{11025, 12000}, RateCase{8000, 11025}, RateCase{6000, 8000}),
    [](const ::testing::TestParamInfo<RateCase>& info) {
        return std::to_string(info.param.input_rate) + "to" + std::to_string(info.param.output_rate);
    });

// Raising a very low rate makes dozens of frames of one block of input; they
// reach the file however many the output buffer of one call can hold.
TEST(ResampledFromVeryLowRates, EveryFrameReachesTheFile) {
    const std::string dir = temp_dir();
    const int input_rate = 1000, output_rate = 48000;
    const size_t n = 5000;
    write_wav(dir + "/in.wav", sine(input_rate, 2, 100, -12, n));
    RunResult r = run_korb({"-b", "320", "--resample", "48", "in.wav", "out.mp3"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    Decoded d = decode_mpg123_gapless(read_file(dir + "/out.mp3"));
    ASSERT_EQ(d.errors, 0);
    EXPECT_NEAR(static_cast<double>(d.sample_frames()), static_cast<double>(n) * output_rate / input_rate, 2.0);
}

// A stream that starts fresh after another (a cuesheet track without
// --gapless) is converted as if the encoder were new: the converter's
// position and history from the stream before do not move its first samples.
TEST(ResampledAfterReset, NextStreamStartsWithTheSignalInPlace) {
    const int input_rate = 44100, output_rate = 32000;
    const double hz = 1000, dbfs = -6;
    EncoderFlags* f = encoder_new();
    ASSERT_NE(f, nullptr);
    set_input_rate_hz(*f, input_rate);
    set_output_rate_hz(*f, output_rate);
    set_quality_level(*f, 9);
    set_write_vbr_header(*f, 1);
    ASSERT_EQ(derive_configuration(*f), 0);
    std::vector<uint8_t> first, second;
    feed_and_flush(*f, music_like(input_rate, 2, input_rate / 3 + 77), first);
    restart_bitstream(*f);
    reset_sample_intake(*f);
    const size_t n = input_rate / 2;
    feed_and_flush(*f, sine(input_rate, 2, hz, dbfs, n), second);
    const std::string path = temp_dir() + "/second.mp3";
    FILE* out = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), out), second.size());
    ASSERT_EQ(write_vbr_header_to_file(*f, out), 0);
    std::fclose(out);
    encoder_close(f);

    Decoded d = decode_mpg123_gapless(read_file(path));
    ASSERT_EQ(d.errors, 0);
    ASSERT_NEAR(static_cast<double>(d.sample_frames()), static_cast<double>(n) * output_rate / input_rate, 2.0);
    const long edge = output_rate / 500, window = output_rate / 100;
    EXPECT_GT(sine_snr_db(d, 0, std::pow(10.0, dbfs / 20), hz, edge, window), 25);
}

}  // namespace
}  // namespace korb::test
