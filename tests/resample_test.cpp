// Sample-rate conversion and gains of the intake, and the snapping of the
// polyphase lowpass/highpass to the subbands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "captured_messages.h"
#include "intake/filters.h"
#include "intake/resample.h"
#include "korb.h"
#include "state.h"

namespace korb {
namespace {

constexpr double PI = 3.14159265358979323846;

// Owns one encoder for the length of a test. The destructor closes it, so a failed ASSERT that
// leaves the test early still releases it. It must not be copied, since both copies would close
// the same flags.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    ~Encoder() { encoder_close(flags); }
    EncoderFlags& operator*() { return *flags; }
    EncoderState& state() { return *flags->state; }
};

// Sets the rates and channels first, because derive_configuration works out the configuration from
// them. ASSERT_EQ needs a void function and returns only from this helper: after a failure the
// calling test is marked as failed but runs on.
void configure(EncoderFlags& f, int in_rate, int out_rate, int channels = 2) {
    f.input_rate_hz = in_rate;
    f.output_rate_hz = out_rate;
    f.input_channels = channels;
    ASSERT_EQ(derive_configuration(f), 0);
}

// The phase comes from the sample index rather than a running sum, so it starts at 0 and gathers
// no error over long signals. The amplitude is in the sample units of the intake, not relative to
// 1.
std::vector<float> sine(size_t n, double hz, int rate, double amplitude) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(amplitude * std::sin(2 * PI * hz * i / rate));
    return v;
}

// Feeds the input through take_in_samples in blocks of the given sizes
// (cycled), as the intake does, and collects what each channel produced.
std::vector<std::vector<float>> take_in_all(EncoderFlags& f, const std::vector<float>& left,
                                            const std::vector<float>& right, const std::vector<int>& blocks) {
    EncoderState& st = *f.state;
    std::vector<std::vector<float>> out(2);
    size_t at = 0;
    // Only the length of left ends the loop, so right must be at least as long. The last block is
    // cut to what is left.
    for (size_t b = 0; at < left.size(); ++b) {
        int block = static_cast<int>(std::min<size_t>(blocks[b % blocks.size()], left.size() - at));
        while (block > 0) {
            const float* in[2] = {left.data() + at, right.data() + at};
            int consumed = 0, produced = 0;
            // take_in_samples writes behind buffered_samples and leaves the advance to its caller.
            // Going back to 0 puts each call's output at the start of the frame buffer, where the
            // copy below looks for it, and gives each call the same room.
            st.intake.buffered_samples = 0;
            take_in_samples(f, f.state->config, f.state->intake, in, block, consumed, produced);
            for (int ch = 0; ch < 2; ++ch)
                out[ch].insert(out[ch].end(), frame_buffer(st.intake)[ch].begin(), frame_buffer(st.intake)[ch].begin() + produced);
            // One call may take less than the block, as it stops at a full frame, so the inner
            // loop offers the remainder again from the new position.
            at += consumed;
            block -= consumed;
            if (consumed == 0 && produced == 0) break;
        }
    }
    return out;
}

// Amplitude of the component at hz, and the level of everything else relative to it (dB).
struct ToneFit {
    double amplitude;
    double residual_db;
};

// Least-squares fit of a*sin + b*cos over the samples from <= n < to. Fitting both parts leaves
// the phase free, so the delay of the conversion filter does not count as an error. The frequency
// must lie strictly between 0 and half the rate, or the sine sums vanish and det is 0.
ToneFit fit_tone(const std::vector<float>& x, size_t from, size_t to, double hz, int rate) {
    double sc = 0, cc = 0, ss = 0, xs = 0, xc = 0;
    for (size_t n = from; n < to; ++n) {
        double s = std::sin(2 * PI * hz * n / rate), c = std::cos(2 * PI * hz * n / rate);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += x[n] * s;
        xc += x[n] * c;
    }
    // Solves the two normal equations ss*a + sc*b = xs and sc*a + cc*b = xc by Cramer's rule. The
    // cross term sc matters because the range need not hold whole periods.
    double det = ss * cc - sc * sc;
    double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double tone = 0, rest = 0;
    for (size_t n = from; n < to; ++n) {
        double fit = a * std::sin(2 * PI * hz * n / rate) + b * std::cos(2 * PI * hz * n / rate);
        tone += fit * fit;
        rest += (x[n] - fit) * (x[n] - fit);
    }
    // rest and tone are energies, hence the factor 10: a residual of -60 dB is a millionth of the
    // tone's energy, or a thousandth of its amplitude.
    return {std::hypot(a, b), 10 * std::log10(rest / tone)};
}

struct PlanCase {
    int in_rate, out_rate;
    int sets, filter_length;
};

// GoogleTest finds this by argument-dependent lookup and prints the rates of a failing case with
// it, so it has to stay in the namespace of PlanCase.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.in_rate << " -> " << c.out_rate; }

class ResamplerPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(ResamplerPlan, BuildsItsCoefficientSetsOnFirstUse) {
    const PlanCase c = GetParam();
    Encoder e;
    configure(*e, c.in_rate, c.out_rate);
    ResamplePlan plan = resample_plan(*e, e.state().config);
    EXPECT_EQ(plan.sets, c.sets);
    EXPECT_EQ(plan.filter_length, c.filter_length);
    // Asking for the plan only computes sizes; the coefficients are built by the first
    // take_in_samples call below.
    EXPECT_EQ(e.state().intake.resampler_ready, 0);

    std::vector<float> x(4000, 100.0f);
    const float* in[2] = {x.data(), x.data()};
    int consumed = 0, produced = 0;
    take_in_samples(*e, e.state().config, e.state().intake, in, 4000, consumed, produced);
    EncoderState& st = e.state();
    EXPECT_EQ(st.intake.resampler_ready, 1);
    // 147 sets, for example, mean 295 stored filters of 32 coefficients each when the filter
    // length is 31.
    ASSERT_EQ(st.intake.resample_filters.size(), static_cast<size_t>(2 * c.sets + 1));
    for (const auto& set : st.intake.resample_filters) {
        ASSERT_EQ(set.size(), static_cast<size_t>(c.filter_length + 1));
        double sum = 0;
        for (float v : set) sum += v;
        // Coefficients that add up to 1 keep a constant input at its level, whichever filter a
        // given output sample uses.
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    for (const auto& h : st.intake.resample_history) EXPECT_EQ(h.size(), static_cast<size_t>(c.filter_length + 1));
    // One call stops at a full frame. The 4000 input samples are enough for each listed pair:
    // 44100 to 32000 needs the most, about 1152 * 44100 / 32000 = 1588.
    EXPECT_EQ(produced, e.flags->samples_per_frame);
}

// The expected sets are the output rate divided by the greatest common divisor of both rates, but
// no more than 320: 48000 to 44100 gives 44100 / 300 = 147, while 8000 to 44100 would give 441.
// The length is 32 where the ratio of the rates is whole or nearly so (2 and 1.00002), else 31.
INSTANTIATE_TEST_SUITE_P(Rates, ResamplerPlan,
                         testing::Values(PlanCase{44100, 22050, 1, 32}, PlanCase{48000, 44100, 147, 31},
                                         PlanCase{44100, 32000, 320, 31}, PlanCase{8000, 44100, 320, 31},
                                         PlanCase{44101, 44100, 320, 32}));

struct ToneCase {
    int in_rate, out_rate;
    double hz;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.hz << " Hz, " << c.in_rate << " -> " << c.out_rate; }

class ResampledTone : public testing::TestWithParam<ToneCase> {};

// Odd block sizes make the conversion run across many block boundaries.
TEST_P(ResampledTone, KeepsFrequencyAndLevel) {
    const ToneCase c = GetParam();
    Encoder e;
    configure(*e, c.in_rate, c.out_rate);
    const double amplitude = 32768 * std::pow(10.0, -6.0 / 20);
    std::vector<float> x = sine(c.in_rate, c.hz, c.in_rate, amplitude);
    // The right channel is the left one negated, so history or output mixed up between the
    // channels shows as a wrong sign or a lowered level.
    std::vector<float> inverted(x.size());
    std::transform(x.begin(), x.end(), inverted.begin(), [](float v) { return -v; });
    auto out = take_in_all(*e, x, inverted, {1000, 37, 2500, 1, 577});
    // All input is used but the last half filter length, which waits for more.
    const double scale = double(c.out_rate) / c.in_rate;
    ASSERT_NEAR(static_cast<double>(out[0].size()), x.size() * scale, 17 * scale + 2);
    // Leaves out both ends, where the filter reaches into the empty history. Its 31 input samples
    // span at most about 31 * 44100 / 8000 = 171 output samples in these cases, less than the 200
    // skipped.
    size_t from = 200, to = out[0].size() - 200;
    for (int ch = 0; ch < 2; ++ch) {
        ToneFit fit = fit_tone(out[ch], from, to, c.hz, c.out_rate);
        EXPECT_NEAR(20 * std::log10(fit.amplitude / amplitude), 0.0, 0.1) << "channel " << ch;
        EXPECT_LT(fit.residual_db, -60.0) << "channel " << ch;
    }
    for (size_t n = from; n < to; ++n) ASSERT_NEAR(out[1][n], -out[0][n], 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledTone,
                         testing::Values(ToneCase{48000, 44100, 1000}, ToneCase{44100, 22050, 1000},
                                         ToneCase{44100, 32000, 1000}, ToneCase{8000, 44100, 1000},
                                         ToneCase{44101, 44100, 1000}));

// Two encoders are needed, since each carries its own filter history and position from block to
// block. Lengths must match exactly; the samples may differ by 0.05 at an amplitude of 10000.
TEST(Resampler, BlockSizesDoNotChangeTheStream) {
    std::vector<float> x = sine(30000, 3000, 48000, 10000);
    Encoder a, b;
    configure(*a, 48000, 44100);
    configure(*b, 48000, 44100);
    auto big = take_in_all(*a, x, x, {30000});
    auto small = take_in_all(*b, x, x, {7, 100, 1, 333});
    ASSERT_EQ(big[0].size(), small[0].size());
    for (size_t n = 0; n < big[0].size(); ++n) ASSERT_NEAR(big[0][n], small[0][n], 0.05) << n;
}

TEST(Intake, WithoutResamplingCopiesAtMostOneFrameAndAppliesGains) {
    Encoder e;
    configure(*e, 44100, 44100);
    EncoderFlags& f = *e;
    EncoderState& st = e.state();
    f.input_gain = 2.0f;
    f.input_gain_left = 0.5f;
    f.input_gain_right = 3.0f;
    std::vector<float> left(2000), right(2000);
    for (int i = 0; i < 2000; ++i) {
        left[i] = static_cast<float>(i);
        right[i] = static_cast<float>(-i);
    }
    const float* in[2] = {left.data(), right.data()};
    int consumed = 0, produced = 0;
    take_in_samples(f, f.state->config, f.state->intake, in, 2000, consumed, produced);
    // 2000 samples are offered but one frame is 1152, so the caller has to offer the other 848
    // again.
    EXPECT_EQ(consumed, 1152);
    EXPECT_EQ(produced, 1152);
    EXPECT_EQ(st.intake.buffered_samples, 528);  // the caller advances it
    for (int i = 0; i < 1152; ++i) {
        // The common gain multiplies each channel's own: 2 * 0.5 = 1 on the left and 2 * 3 = 6 on
        // the right, so input sample 10 arrives as 10 and -60. These products are exact in float,
        // which allows ASSERT_EQ.
        ASSERT_EQ(frame_buffer(st.intake)[0][528 + i], static_cast<float>(i));
        ASSERT_EQ(frame_buffer(st.intake)[1][528 + i], static_cast<float>(-6 * i));
    }
    take_in_samples(f, f.state->config, f.state->intake, in, 100, consumed, produced);
    EXPECT_EQ(consumed, 100);
    EXPECT_EQ(produced, 100);
}

TEST(Intake, MonoOutputUsesOnlyTheFirstChannel) {
    Encoder e;
    configure(*e, 44100, 44100, 1);
    EncoderFlags& f = *e;
    EncoderState& st = e.state();
    f.input_gain_right = 3.0f;
    // A marker value: it would change if the call wrote to the second channel or applied the right
    // gain to it.
    frame_buffer(st.intake)[1].fill(7.0f);
    std::vector<float> x(500, 10.0f);
    // With one channel the second pointer must not be read, so null is a valid argument here.
    const float* in[2] = {x.data(), nullptr};
    int consumed = 0, produced = 0;
    take_in_samples(f, f.state->config, f.state->intake, in, 500, consumed, produced);
    EXPECT_EQ(produced, 500);
    EXPECT_EQ(frame_buffer(st.intake)[0][528], 10.0f);
    EXPECT_EQ(frame_buffer(st.intake)[1][528], 7.0f);
}

TEST(Intake, NeverWritesPastTheFrameBuffer) {
    for (int out_rate : {44100, 32000}) {
        Encoder e;
        configure(*e, 44100, out_rate);
        EncoderState& st = e.state();
        // Leaves room for 100 samples, far less than a frame, so the end of the buffer is what has
        // to stop the call. The two output rates cover plain copying and resampling.
        st.intake.buffered_samples = FRAME_BUFFER_SAMPLES - 100;
        std::vector<float> x(3000, 1.0f);
        const float* in[2] = {x.data(), x.data()};
        int consumed = 0, produced = 0;
        take_in_samples(*e, e.state().config, e.state().intake, in, 3000, consumed, produced);
        EXPECT_EQ(produced, 100) << out_rate;
        EXPECT_LE(consumed, 3000);
    }
}

// ---- Polyphase lowpass and highpass ----

struct Filtered {
    // An encoder at 44.1 kHz with its filters set up. The message sink is in place and the shared
    // captured_messages emptied before configure, so the text afterwards belongs to this setup
    // alone; a second Filtered in the same test would clear it.
    Encoder e;
    Filtered(int lowpass_hz, int lowpass_width_hz, int highpass_hz, int highpass_width_hz) {
        EncoderFlags& f = *e;
        f.lowpass_hz = lowpass_hz;
        f.lowpass_width_hz = lowpass_width_hz;
        f.highpass_hz = highpass_hz;
        f.highpass_width_hz = highpass_width_hz;
        f.message_sink = test::capture_message;
        test::captured_messages.clear();
        configure(f, 44100, 44100);
        filter_setup(f, f.state->config);
    }
    EncoderState& st() { return e.state(); }
};

TEST(FilterSetup, LowpassWithoutTransitionSnapsToATopBand) {
    Filtered t(16000, -1, 0, -1);
    EncoderState& st = t.st();
    // Edges are counted in units of 22050 / 31 Hz, about 711 Hz: 16000 Hz is 22.5, and the next
    // whole band up, 23, is the first one cut. The lower edge sits 0.75 of a band beneath it.
    EXPECT_EQ(st.config.top_band, 23);
    EXPECT_DOUBLE_EQ(st.config.lowpass_hi, 23 / 31.0);
    EXPECT_DOUBLE_EQ(st.config.lowpass_lo, 22.25 / 31);
    // First above last makes an empty range, so no subband fades. The highpass says the same with
    // 0 and -1, and bottom_band -1 means that no low subband is cut.
    EXPECT_EQ(st.config.lp_fade_first, 999);
    EXPECT_EQ(st.config.lp_fade_last, -1);
    EXPECT_EQ(st.config.bottom_band, -1);
    EXPECT_EQ(st.config.hp_fade_first, 0);
    EXPECT_EQ(st.config.hp_fade_last, -1);
}

TEST(FilterSetup, LowpassTransitionFadesItsSubbands) {
    // Edges 13 kHz and 15 kHz: subbands 19..21 lie between, 22 and up are cut.
    Filtered t(15000, 2000, 0, -1);
    EncoderState& st = t.st();
    // 13 kHz is 18.3 bands and 15 kHz is 21.1. The lower edge snaps to 0.75 below the first fading
    // band, 19 - 0.75 = 18.25, the upper one to the first cut band, 22. The gains follow a quarter
    // cosine between them: about 0.95, 0.74 and 0.41 for bands 19 to 21, reaching 0 at 22.
    EXPECT_EQ(st.config.top_band, 22);
    EXPECT_EQ(st.config.lp_fade_first, 19);
    EXPECT_EQ(st.config.lp_fade_last, 21);
    EXPECT_DOUBLE_EQ(st.config.lowpass_lo, 18.25 / 31);
    EXPECT_DOUBLE_EQ(st.config.lowpass_hi, 22 / 31.0);
    for (int b = 19; b <= 21; ++b)
        EXPECT_NEAR(st.config.lp_fade_gain[b], std::cos((b - 18.25) / 3.75 * PI / 2), 1e-12) << b;
}

TEST(FilterSetup, HighpassTransitionFadesItsSubbands) {
    // Edges 1 kHz and 2.5 kHz: subbands 0 and 1 are cut, 2 and 3 fade in.
    Filtered t(0, -1, 1000, 1500);
    EncoderState& st = t.st();
    // 1 kHz is 1.4 bands and 2.5 kHz is 3.5, so bottom_band is the last band cut and the upper
    // edge lies 0.75 above the last fading one, 3. The gains rise from 0 at band 1 to about 0.54
    // at band 2 and 0.91 at band 3.
    EXPECT_EQ(st.config.bottom_band, 1);
    EXPECT_EQ(st.config.hp_fade_first, 2);
    EXPECT_EQ(st.config.hp_fade_last, 3);
    EXPECT_DOUBLE_EQ(st.config.highpass_lo, 1 / 31.0);
    EXPECT_DOUBLE_EQ(st.config.highpass_hi, 3.75 / 31);
    for (int b = 2; b <= 3; ++b)
        EXPECT_NEAR(st.config.hp_fade_gain[b], std::cos((3.75 - b) / 2.75 * PI / 2), 1e-12) << b;
    EXPECT_EQ(test::captured_messages, "");
}

TEST(FilterSetup, TooLowHighpassIsDroppedWithAWarning) {
    // 100 Hz is only 0.14 of a band, too low to cut even one. The edges then go back to 0 and the
    // bands to the values of a setup without a highpass.
    Filtered t(0, -1, 100, -1);
    EncoderState& st = t.st();
    EXPECT_EQ(test::captured_messages, "Warning: highpass filter disabled.  highpass frequency too small\n");
    EXPECT_EQ(st.config.highpass_lo, 0.0);
    EXPECT_EQ(st.config.highpass_hi, 0.0);
    EXPECT_EQ(st.config.bottom_band, -1);
    EXPECT_EQ(st.config.hp_fade_first, 0);
    EXPECT_EQ(st.config.hp_fade_last, -1);
}

TEST(FilterSetup, RunningAgainGivesTheSameBands) {
    Filtered t(15000, 2000, 1000, 1500);
    EncoderState& st = t.st();
    double edges[4] = {st.config.lowpass_lo, st.config.lowpass_hi, st.config.highpass_lo, st.config.highpass_hi};
    auto lp = st.config.lp_fade_gain, hp = st.config.hp_fade_gain;
    // The config now holds the snapped edges instead of the requested ones, so this checks that
    // snapping them once more moves nothing: 18.25 and 22 still enclose bands 19 to 21, and 1 and
    // 3.75 still enclose 2 and 3.
    filter_setup(*t.e, st.config);
    EXPECT_EQ(st.config.top_band, 22);
    EXPECT_EQ(st.config.bottom_band, 1);
    EXPECT_DOUBLE_EQ(st.config.lowpass_lo, edges[0]);
    EXPECT_DOUBLE_EQ(st.config.lowpass_hi, edges[1]);
    EXPECT_DOUBLE_EQ(st.config.highpass_lo, edges[2]);
    EXPECT_DOUBLE_EQ(st.config.highpass_hi, edges[3]);
    for (int b = 0; b < 32; ++b) {
        EXPECT_NEAR(st.config.lp_fade_gain[b], lp[b], 1e-12);
        EXPECT_NEAR(st.config.hp_fade_gain[b], hp[b], 1e-12);
    }
}

}  // namespace
}  // namespace korb
