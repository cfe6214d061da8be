// The pieces of the sound-quality tuning set: every generated item comes at
// its rate, layout, length and peak level; upsampling keeps the samples and
// the band; korb_excerpt cuts exactly the stretch asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "build_tree.h"
#include "mpeg_fixtures.h"
#include "run_program.h"
#include "signals.h"
#include "temp_dir.h"
#include "tuning_signals.h"

namespace korb::test {
namespace {

double rms_dbfs(const Pcm& pcm) {
    double sum = 0;
    for (int16_t s : pcm.samples) sum += static_cast<double>(s) * s;
    return 10 * std::log10(sum / pcm.samples.size() / (32768.0 * 32768.0));
}

int peak(const Pcm& pcm) {
    int p = 0;
    for (int16_t s : pcm.samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
}

class GeneratedItem : public ::testing::TestWithParam<TuningSignal> {};

TEST_P(GeneratedItem, ComesAtItsRateLengthAndPeakAndIsNotQuiet) {
    const TuningSignal& item = GetParam();
    Pcm pcm;
    ASSERT_TRUE(make_tuning_signal(item.name, 2.0, pcm));
    EXPECT_EQ(pcm.rate, item.rate);
    EXPECT_EQ(pcm.channels, item.channels);
    EXPECT_EQ(pcm.frames(), static_cast<size_t>(2 * item.rate));
    // The peak is where the item puts it (-1 dBFS, the voice -3 dBFS), never clipped.
    double peak_dbfs = std::string(item.name) == "speech" ? -3.0 : -1.0;
    EXPECT_NEAR(peak(pcm), 32767.0 * std::pow(10.0, peak_dbfs / 20), 1.0);
    EXPECT_GT(rms_dbfs(pcm), -45.0);
}

INSTANTIATE_TEST_SUITE_P(TuningSet, GeneratedItem, ::testing::ValuesIn(tuning_signals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TuningSet, UnknownItemIsRefused) {
    Pcm pcm;
    EXPECT_FALSE(make_tuning_signal("organ", 1.0, pcm));
}

TEST(TuningSet, UpsamplingKeepsTheSamplesAndAddsNothingAboveTheBand) {
    Pcm in = sine(22050, 2, 1000.0, -6.0, 22050);
    Pcm out = upsampled(in, 2);
    ASSERT_EQ(out.rate, 44100);
    ASSERT_EQ(out.frames(), 2 * in.frames());
    for (size_t i = 0; i < in.samples.size(); i += 2) {
        ASSERT_EQ(out.samples[2 * i], in.samples[i]) << i;
        ASSERT_EQ(out.samples[2 * i + 1], in.samples[i + 1]) << i;
    }
    // Away from the ends the new samples are those of the same sine at 44.1 kHz
    // (an image at 21.05 kHz would differ from it at every odd sample).
    Pcm reference = sine(44100, 2, 1000.0, -6.0, 44100);
    double error = 0, power = 0;
    for (size_t i = 2000; i < out.samples.size() - 2000; ++i) {
        double d = out.samples[i] - reference.samples[i];
        error += d * d;
        power += static_cast<double>(reference.samples[i]) * reference.samples[i];
    }
    EXPECT_GT(10 * std::log10(power / error), 60.0);
}

TEST(TuningSet, ExcerptIsTheStretchAskedForWithShortFades) {
    TempDir dir;
    Pcm source = music_like(44100, 2, 3 * 44100);
    write_wav(dir / "in.wav", source);
    const std::string excerpt = build_tree().build_dir + "/bench/korb_excerpt";
    RunResult r = run_command({excerpt, dir / "in.wav", "1", "1", dir / "out.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    WaveFile out = read_wave_file(dir / "out.wav");
    ASSERT_TRUE(out.valid);
    ASSERT_EQ(out.pcm.frames(), 44100u);
    EXPECT_EQ(out.pcm.samples.front(), 0);
    // Past the 10 ms fades every sample is the source's, one second in.
    for (size_t i = 441 * 2; i < (44100 - 441) * 2; ++i) ASSERT_EQ(out.pcm.samples[i], source.samples[44100 * 2 + i]) << i;

    RunResult too_long = run_command({excerpt, dir / "in.wav", "2", "2", dir / "long.wav"});
    EXPECT_EQ(too_long.status, 1);
    EXPECT_NE(too_long.err.find("fewer than the 88200 asked for"), std::string::npos) << too_long.err;
    RunResult bad_rate = run_command({excerpt, dir / "in.wav", "0", "1", dir / "rate.wav", "48000"});
    EXPECT_EQ(bad_rate.status, 1);
    EXPECT_NE(bad_rate.err.find("not a whole multiple"), std::string::npos) << bad_rate.err;
}

}  // namespace
}  // namespace korb::test
