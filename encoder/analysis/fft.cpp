// Radix-2 decimation-in-time Hartley transform. Windowing, the bit-reversed
// reordering and the first two butterfly stages (one 4-point transform per
// group of four) are fused into one pass over the input.
#include "analysis/fft.h"

#include <cmath>
#include <numbers>

#include "analysis/fft_kernels.h"
#include "configuration/configuration.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

constexpr std::array<unsigned char, 128> make_bit_reverse_table() {
    std::array<unsigned char, 128> table{};
    for (int k = 0; k < 128; k++) {
        int r = 0;
        for (int bit = 0; bit < 8; bit++)
            if (k & (1 << bit)) r |= 1 << (7 - bit);
        table[k] = static_cast<unsigned char>(r);
    }
    return table;
}

// Entry k is the 8-bit reversal of k.
constexpr std::array<unsigned char, 128> bit_reverse_table = make_bit_reverse_table();

// 4-point Hartley transform of (a, c, b, d): the group is given in the
// bit-reversed order in which it sits in the input.
inline void four_point(float a, float b, float c, float d, float* out) {
    out[0] = (a + b) + (c + d);
    out[1] = (a - b) + (c - d);
    out[2] = (a + b) - (c + d);
    out[3] = (a - b) - (c - d);
}

}  // namespace

void fft_setup(PsyState& psy) {
    const double pi = std::numbers::pi;
    for (int i = 0; i < FFT_LONG_SIZE; i++) {
        double x = (i + 0.5) / FFT_LONG_SIZE;
        psy.fft_window_long[i] =
            static_cast<float>(0.42 - 0.5 * std::cos(2 * pi * x) + 0.08 * std::cos(4 * pi * x));
    }
    for (int i = 0; i < FFT_SHORT_SIZE / 2; i++)
        psy.fft_window_short[i] =
            static_cast<float>(0.5 * (1.0 - std::cos(2 * pi * (i + 0.5) / FFT_SHORT_SIZE)));
    // cos(2 pi m / 1024) at m = k stride and m = 256 - k stride, where the
    // pass of half length 2 mid steps its angle by stride = 256 / mid.
    auto table_cos = [&](int m) { return static_cast<float>(std::cos(2 * pi * m / FFT_LONG_SIZE)); };
    for (int mid = 2; mid <= FFT_LONG_SIZE / 4; mid *= 2) {
        const int stride = (FFT_LONG_SIZE / 4) / mid;
        for (int k = 0; k < mid; k++) {
            psy.hartley_cos[mid - 2 + k] = table_cos(k * stride);
            psy.hartley_sin[mid - 2 + k] = table_cos(FFT_LONG_SIZE / 4 - k * stride);
        }
    }
}

void long_transform(const Configuration& cfg, const PsyState& psy, FftLong& out, const float* x) {
    const auto& w = psy.fft_window_long;
    constexpr int quarter = FFT_LONG_SIZE / 4;
    // Group j of the first half starts with sample i = rev(j), that of the
    // second half with i + 1; each group spans the input with stride 256.
    for (int j = 0; j < FFT_LONG_SIZE / 8; j++) {
        for (int half = 0; half < 2; half++) {
            int i = bit_reverse_table[j] + half;
            float a = w[i] * x[i];
            float b = w[i + 2 * quarter] * x[i + 2 * quarter];
            float c = w[i + quarter] * x[i + quarter];
            float d = w[i + 3 * quarter] * x[i + 3 * quarter];
            four_point(a, b, c, d, out.data() + half * (FFT_LONG_SIZE / 2) + 4 * j);
        }
    }
    hartley_transform(cfg, psy, out.data(), FFT_LONG_SIZE / 2);
}

void short_transforms(const Configuration& cfg, const PsyState& psy, FftShort& out, const float* samples) {
    const auto& w = psy.fft_window_short;  // w[n] for n < 128, w[255 - n] above
    constexpr int quarter = FFT_SHORT_SIZE / 4;
    for (int block = 0; block < 3; block++) {
        const float* x = samples + 192 * (block + 1);
        float* row = out[block].data();
        for (int j = 0; j < FFT_SHORT_SIZE / 8; j++) {
            for (int half = 0; half < 2; half++) {
                int i = bit_reverse_table[4 * j] + half;  // below 64
                float a = w[i] * x[i];
                float b = w[2 * quarter - 1 - i] * x[i + 2 * quarter];
                float c = w[i + quarter] * x[i + quarter];
                float d = w[quarter - 1 - i] * x[i + 3 * quarter];
                four_point(a, b, c, d, row + half * (FFT_SHORT_SIZE / 2) + 4 * j);
            }
        }
        hartley_transform(cfg, psy, row, FFT_SHORT_SIZE / 2);
    }
}

void hartley_transform_portable(const PsyState& psy, float* data, int n) {
    const int size = 2 * n;
    for (int half = 4; half < size; half *= 2) {
        const int mid = half / 2;
        const float* c = psy.hartley_cos.data() + mid - 2;
        const float* s = psy.hartley_sin.data() + mid - 2;
        for (int base = 0; base < size; base += 2 * half) {
            float* e = data + base;
            plain_butterflies(e, e + half, mid);
            for (int k = 1; k < mid; k++) butterfly(e, e + half, k, half, c[k], s[k]);
        }
    }
}

void hartley_transform(const Configuration& cfg, const PsyState& psy, float* data, int n) {
    cfg.routines->hartley_transform(psy, data, n);
}

void power_spectrum(const Configuration& cfg, const float* transform, int size, float* energy) {
    cfg.routines->power_spectrum(transform, size, energy);
}

void power_spectrum_portable(const float* h, int size, float* energy) {
    energy[0] = h[0] * h[0];
    for (int k = 1; k <= size / 2; k++) energy[k] = (h[k] * h[k] + h[size - k] * h[size - k]) * 0.5f;
}

void mid_side_spectra(PsyState& psy) {
    constexpr float half_root2 = 0.70710677f;
    auto to_mid_side = [](float* l, float* r, int count) {
        for (int i = 0; i < count; i++) {
            float left = l[i], right = r[i];
            l[i] = (left + right) * half_root2;
            r[i] = (left - right) * half_root2;
        }
    };
    to_mid_side(psy.spectrum_long[0].data(), psy.spectrum_long[1].data(), FFT_LONG_SIZE);
    for (int b = 0; b < 3; b++)
        to_mid_side(psy.spectrum_short[0][b].data(), psy.spectrum_short[1][b].data(), FFT_SHORT_SIZE);
}

}  // namespace korb
