// The windowed Hartley transforms of the psychoacoustic analysis.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "analysis/fft.h"
#include "state.h"

namespace korb {
namespace {

// Checks the windowed long and short transforms against a slow direct sum, the SSE2 passes against
// the portable ones bit for bit, and the power spectrum and mid/side steps on known signals. Each
// test gets a fresh encoder state, whose window tables fft_setup fills before the body runs. The
// direct sum reads those same tables, so comparing with it judges the transform alone, and the
// shape of the windows is pinned by a test of its own.
constexpr double PI = std::numbers::pi;

struct Fft : ::testing::Test {
    std::unique_ptr<EncoderState> st = std::make_unique<EncoderState>();
    void SetUp() override { fft_setup(st->analysis.psy); }

    // The short table is read only up to index 127 and mirrored for the second half: n = 128 reads
    // entry 127 and n = 255 reads entry 0. The long table is read at full length.
    double window(int n, int size) const {
        if (size == FFT_LONG_SIZE) return st->analysis.psy.fft_window_long[n];
        return st->analysis.psy.fft_window_short[n < 128 ? n : 255 - n];
    }
    // Direct O(N^2) Hartley transform of the windowed input, in double precision.
    std::vector<double> direct(const float* x, int size) const {
        std::vector<double> h(size);
        for (int k = 0; k < size; k++) {
            double sum = 0;
            for (int n = 0; n < size; n++) {
                // Cosine and sine repeat every size steps of n * k, so the product is reduced
                // first to keep the angle below 2 PI and the reference exact: for n = 3, k = 1000
                // and size 1024, 3000 becomes 952.
                double angle = 2 * PI * ((static_cast<long>(n) * k) % size) / size;
                sum += window(n, size) * x[n] * (std::cos(angle) + std::sin(angle));
            }
            h[k] = sum;
        }
        return h;
    }
};

std::vector<float> noise(int count, uint32_t seed) {
    std::vector<float> x(count);
    for (float& v : x) {
        // The unsigned product wraps modulo 2^32, so a given seed yields the same sequence on
        // every run.
        seed = seed * 1664525u + 1013904223u;
        // The cast to signed comes before the shift, so the sign is kept and the upper 16 bits
        // become the sample.
        v = static_cast<float>(static_cast<int32_t>(seed) >> 16);  // -32768 .. 32767
    }
    return x;
}

// Rounding errors grow with the size of the summed terms, so the tests scale their tolerance by
// this sum rather than by the single line, which may be close to zero.
double abs_sum(const float* x, int count) {
    double s = 0;
    for (int i = 0; i < count; i++) s += std::fabs(x[i]);
    return s;
}

TEST_F(Fft, WindowsAreBlackmanAndHannAtHalfSamples) {
    const auto& wl = st->analysis.psy.fft_window_long;
    const auto& ws = st->analysis.psy.fft_window_short;
    for (int i = 0; i < FFT_LONG_SIZE / 2; i++) EXPECT_FLOAT_EQ(wl[i], wl[FFT_LONG_SIZE - 1 - i]);
    // The three Blackman terms at phase 0 cancel to 0. The first entry lies half a sample later,
    // about 1e-6 above that, which the tolerance covers.
    EXPECT_NEAR(wl[0], 0.42 - 0.5 + 0.08, 1e-5);
    EXPECT_NEAR(wl[511], 1.0, 1e-5);
    EXPECT_NEAR(ws[0], 0.0, 1e-3);
    EXPECT_NEAR(ws[127], 1.0, 1e-4);
    // Entry i stands for the time i + 0.5, hence 64.5 for entry 64.
    EXPECT_NEAR(ws[64], 0.5 * (1 - std::cos(2 * PI * 64.5 / 256)), 1e-6);
}

TEST_F(Fft, LongTransformEqualsTheDirectHartleyTransform) {
    std::vector<float> x = noise(FFT_LONG_SIZE, 7);
    FftLong out;
    long_transform(st->config, st->analysis.psy, out, x.data());
    std::vector<double> h = direct(x.data(), FFT_LONG_SIZE);
    double tolerance = 1e-5 * abs_sum(x.data(), FFT_LONG_SIZE);
    for (int k = 0; k < FFT_LONG_SIZE; k++) ASSERT_NEAR(out[k], h[k], tolerance) << "line " << k;
}

TEST_F(Fft, ShortTransformsFollowTheThreeShortWindows) {
    std::vector<float> x = noise(FFT_LONG_SIZE, 11);
    FftShort out;
    short_transforms(st->config, st->analysis.psy, out, x.data());
    for (int b = 0; b < 3; b++) {
        // The three blocks start at samples 192, 384 and 576 and are 256 long, so neighbours share
        // 64 samples and the last one ends at 832.
        const float* block = x.data() + 192 * (b + 1);
        std::vector<double> h = direct(block, FFT_SHORT_SIZE);
        double tolerance = 1e-5 * abs_sum(block, FFT_SHORT_SIZE);
        for (int k = 0; k < FFT_SHORT_SIZE; k++) ASSERT_NEAR(out[b][k], h[k], tolerance) << b << " line " << k;
    }
}

// The vector passes and the one-butterfly-at-a-time passes agree to the bit
// on both sizes, also on values far apart in magnitude and on signed zeros.
TEST_F(Fft, VectorPassesGiveTheBitsOfThePlainPasses) {
    // The transforms take half the number of points: n = 512 goes with 1024 samples.
    for (int n : {FFT_LONG_SIZE / 2, FFT_SHORT_SIZE / 2})
        for (uint32_t seed : {1u, 2u, 3u}) {
            std::vector<float> x = noise(2 * n, seed);
            for (int i = 0; i < 2 * n; i += 7) x[i] *= 1e-20f;
            // Runs after the scaling so that the zeros stay: index 3 is odd and gets -0, index 32
            // is even and gets +0. The two compare equal as floats, which is why the results are
            // compared as bit patterns.
            for (int i = 3; i < 2 * n; i += 29) x[i] = i % 2 ? -0.0f : 0.0f;
            // Both transforms work in place, so the copy has to be taken before the first one
            // runs.
            std::vector<float> plain = x;
            hartley_transform_sse2(st->analysis.psy, x.data(), n);
            hartley_transform_portable(st->analysis.psy, plain.data(), n);
            for (int k = 0; k < 2 * n; k++)
                ASSERT_EQ(std::bit_cast<uint32_t>(x[k]), std::bit_cast<uint32_t>(plain[k])) << n << " line " << k;
        }
}

TEST_F(Fft, ConstantInputLeavesOnlyTheWindowsOwnLines) {
    const float a = 1000;
    std::vector<float> x(FFT_LONG_SIZE, a);
    FftLong out;
    long_transform(st->config, st->analysis.psy, out, x.data());
    double window_sum = 0;
    for (float w : st->analysis.psy.fft_window_long) window_sum += w;
    EXPECT_NEAR(out[0], a * window_sum, 1e-4 * a * window_sum);
    std::array<float, LONG_POWER_LINES> energy;
    power_spectrum(st->config, out.data(), FFT_LONG_SIZE, energy.data());
    // A sum of cosines at whole periods: beyond line 2 there is nothing but rounding.
    for (int k = 3; k < LONG_POWER_LINES; k++) ASSERT_LT(energy[k], 1e-10 * energy[0]) << "line " << k;
}

TEST_F(Fft, SineAtALinePutsItsPowerWithinTwoLines) {
    for (int k0 : {5, 100, 300, 500}) {
        std::vector<float> x(FFT_LONG_SIZE);
        // k0 whole periods fit the 1024 samples, so the tone sits exactly on a line and only the
        // window spreads it, by two lines to each side.
        for (int n = 0; n < FFT_LONG_SIZE; n++) x[n] = static_cast<float>(20000 * std::sin(2 * PI * k0 * n / 1024 + 0.3));
        FftLong out;
        long_transform(st->config, st->analysis.psy, out, x.data());
        std::array<float, LONG_POWER_LINES> energy;
        power_spectrum(st->config, out.data(), FFT_LONG_SIZE, energy.data());
        double total = 0, near = 0;
        for (int k = 0; k < LONG_POWER_LINES; k++) {
            total += energy[k];
            if (std::abs(k - k0) <= 2) near += energy[k];
        }
        EXPECT_GT(near, (1 - 1e-9) * total) << "line " << k0;
        // Parseval: the power of the lines is N times the energy of the windowed signal.
        double windowed = 0;
        for (int n = 0; n < FFT_LONG_SIZE; n++) windowed += std::pow(window(n, FFT_LONG_SIZE) * x[n], 2);
        // The squares of all N Hartley lines add up to N times the windowed energy; the total
        // expected of the power lines is half of that.
        EXPECT_NEAR(total, FFT_LONG_SIZE * windowed / 2, 1e-3 * total);
    }
}

TEST_F(Fft, MidAndSideReplaceLeftAndRight) {
    std::vector<float> left = noise(FFT_LONG_SIZE, 3), right = noise(FFT_LONG_SIZE, 5);
    long_transform(st->config, st->analysis.psy, st->analysis.psy.spectrum_long[0], left.data());
    long_transform(st->config, st->analysis.psy, st->analysis.psy.spectrum_long[1], right.data());
    short_transforms(st->config, st->analysis.psy, st->analysis.psy.spectrum_short[0], left.data());
    short_transforms(st->config, st->analysis.psy, st->analysis.psy.spectrum_short[1], right.data());
    // The mid/side step overwrites the left and right slots in the state, so the originals are
    // copied out first.
    FftLong l = st->analysis.psy.spectrum_long[0], r = st->analysis.psy.spectrum_long[1];
    FftShort ls = st->analysis.psy.spectrum_short[0], rs = st->analysis.psy.spectrum_short[1];
    mid_side_spectra(st->analysis.psy);
    // This factor keeps the energy: left 3 and right 1 give about 2.83 and 1.41, and 8 + 2 equals
    // 9 + 1.
    const double h = std::sqrt(0.5);
    for (int k = 0; k < FFT_LONG_SIZE; k++) {
        // The fixed part keeps the tolerance usable where both lines are almost zero.
        double tol = 1e-6 * (std::fabs(l[k]) + std::fabs(r[k])) + 1e-3;
        ASSERT_NEAR(st->analysis.psy.spectrum_long[0][k], (l[k] + r[k]) * h, tol);
        ASSERT_NEAR(st->analysis.psy.spectrum_long[1][k], (l[k] - r[k]) * h, tol);
    }
    for (int b = 0; b < 3; b++)
        for (int k = 0; k < FFT_SHORT_SIZE; k++) {
            double tol = 1e-6 * (std::fabs(ls[b][k]) + std::fabs(rs[b][k])) + 1e-3;
            ASSERT_NEAR(st->analysis.psy.spectrum_short[0][b][k], (ls[b][k] + rs[b][k]) * h, tol);
            ASSERT_NEAR(st->analysis.psy.spectrum_short[1][b][k], (ls[b][k] - rs[b][k]) * h, tol);
        }
}

}  // namespace
}  // namespace korb
