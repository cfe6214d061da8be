// The transforms of the hybrid filterbank written once for a value type V:
// double, or a vector of doubles whose lanes hold independent slots or
// subbands. Every lane goes through exactly the operations the scalar form
// does, in the same order, so the lanes give the scalar results to the bit.
//
// The kernels have internal linkage: a translation unit built for another
// instruction set (filterbank_avx2.cpp) instantiates its own copies. They
// take and give vectors by reference only: passed or returned by value, a
// four-double vector goes differently with and without AVX, and compilers
// say so for every such kernel.
#pragma once
#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/filterbank.h"
#include "configuration/configuration.h"

namespace korb {

struct Complex {
    double re, im;
};

// Tables shared by every form of the kernels (filterbank.cpp, mdct.cpp).
struct PolyphaseTables {
    // The analysis window in input order (weight of in[n] is C[511 - n]),
    // with the input scale folded in.
    std::array<double, 512> window{};
    // 1 / (2 cos(pi (2k + 1) / 2N)), k < N/2, for the odd half of the
    // cosine transform stage of size N (N = 2, 4, ..., 32), from offset N/2 - 1.
    std::array<double, 31> odd_scale{};
    PolyphaseTables();
};
extern const PolyphaseTables polyphase_tables;

// Windows of the MDCT by block type, with the MDCT's gain folded in: the
// standard's IMDCT plus overlap-add returns 9 (long) or 3 (short) times the
// input, so these carry 1/9 and 1/3.
struct MdctWindows {
    std::array<std::array<double, 36>, 4> long_window{};  // by block type; the short entry is unused
    std::array<double, 12> short_window{};
    MdctWindows();
};
extern const MdctWindows mdct_windows;

// Rotations of the DCT-IV of N values through an N/2-point DFT.
template <int N>
struct Rotations {
    std::array<Complex, N / 2> pre{};   // exp(-i pi (4n + 1) / 4N)
    std::array<Complex, N / 2> post{};  // exp(-i pi k / N)
    std::array<Complex, 4> inner{};     // exp(-2 pi i n2 k1 / 9) for n2, k1 = 1..2 (9-point DFT only)
    Rotations();
};
extern const Rotations<18> long_rotations;
extern const Rotations<6> short_rotations;

// Encoder-side aliasing butterflies: cs = 1/sqrt(1 + c^2), ca = c/sqrt(1 + c^2).
struct AliasCoefficients {
    std::array<double, 8> cs{}, ca{};
    AliasCoefficients();
};
extern const AliasCoefficients alias_coefficients;

namespace {

// In place: a[k] <- sum over m of a[m] cos(pi m (2k + 1) / 2N) (a DCT-III
// without the usual halving of the first term), by splitting into even and
// odd coefficients (Lee's recursion).
template <int N, typename V>
inline void dct3(V* a) {
    if constexpr (N > 1) {
        V even[N / 2], odd[N / 2];
        for (int m = 0; m < N / 2; ++m) {
            V before{};
            if (m > 0) before = a[2 * m - 1];
            even[m] = a[2 * m];
            odd[m] = a[2 * m + 1] + before;
        }
        dct3<N / 2>(even);
        dct3<N / 2>(odd);
        const double* scale = &polyphase_tables.odd_scale[N / 2 - 1];
        for (int k = 0; k < N / 2; ++k) {
            V o = odd[k] * scale[k];
            a[k] = even[k] + o;
            a[N - 1 - k] = even[k] - o;
        }
    }
}

// Windows the 512 samples of one slot: y[i] is the standard's Y[63 - i].
// in[511] is its X[0], whose weight C[0] is 0, so it is not read. Sample is
// float, or double holding the same float values.
template <typename Sample>
inline void polyphase_window(const Sample* in, double* y) {
    const std::array<double, 512>& window = polyphase_tables.window;
    for (int i = 0; i < 64; ++i) y[i] = window[i] * in[i];
    for (int j = 1; j < 7; ++j)
        for (int i = 0; i < 64; ++i) y[i] += window[64 * j + i] * in[64 * j + i];
    for (int i = 0; i < 63; ++i) y[i] += window[448 + i] * in[448 + i];
}

// The matrixing cos((2k + 1)(i - 16) pi / 64) over the 64 values Y[i]
// reduces, by its symmetries about i = 16 and i = 48, to a 32-point cosine
// transform of a[m]; a[k] is then subband k.
template <typename V>
inline void polyphase_matrix(const V* y, V* a) {
    auto Y = [y](int i) -> const V& { return y[63 - i]; };
    a[0] = Y(16);
    for (int m = 1; m < 16; ++m) a[m] = Y(16 + m) + Y(16 - m);
    a[16] = Y(32) + Y(0);
    for (int m = 17; m < 32; ++m) a[m] = Y(16 + m) - Y(80 - m);
    dct3<32>(a);
}

template <typename V>
struct ComplexOf {
    V re, im;
};

template <typename V>
inline ComplexOf<V> mul(const ComplexOf<V>& a, const Complex& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

constexpr double HALF_SQRT3 = 0.86602540378443864676;

// In-place 3-point DFT with the kernel exp(-2 pi i nk / 3).
template <typename V>
inline void dft3(ComplexOf<V>& x0, ComplexOf<V>& x1, ComplexOf<V>& x2) {
    ComplexOf<V> s{x1.re + x2.re, x1.im + x2.im};
    ComplexOf<V> d{x1.re - x2.re, x1.im - x2.im};
    ComplexOf<V> m{x0.re - 0.5 * s.re, x0.im - 0.5 * s.im};
    x0 = {x0.re + s.re, x0.im + s.im};
    x1 = {m.re + HALF_SQRT3 * d.im, m.im - HALF_SQRT3 * d.re};
    x2 = {m.re - HALF_SQRT3 * d.im, m.im + HALF_SQRT3 * d.re};
}

// 9-point DFT as 3 x 3: n = 3 n1 + n2, k = k1 + 3 k2.
template <typename V>
inline void dft9(std::array<ComplexOf<V>, 9>& x) {
    for (int n2 = 0; n2 < 3; ++n2) dft3(x[n2], x[3 + n2], x[6 + n2]);
    // x[3 k1 + n2] now holds the inner transform of column n2 at k1.
    for (int n2 = 1; n2 <= 2; ++n2)
        for (int k1 = 1; k1 <= 2; ++k1)
            x[3 * k1 + n2] = mul(x[3 * k1 + n2], long_rotations.inner[(n2 - 1) * 2 + (k1 - 1)]);
    std::array<ComplexOf<V>, 9> y;
    for (int k1 = 0; k1 < 3; ++k1) {
        ComplexOf<V> a = x[3 * k1], b = x[3 * k1 + 1], c = x[3 * k1 + 2];
        dft3(a, b, c);
        y[k1] = a;
        y[k1 + 3] = b;
        y[k1 + 6] = c;
    }
    x = y;
}

template <typename V>
inline void dft3_array(std::array<ComplexOf<V>, 3>& x) {
    dft3(x[0], x[1], x[2]);
}

// DCT-IV of the N folded values u: X[k] = sum u[n] cos(pi/N (n + 1/2)(k + 1/2)).
// out[stride * k] receives X[k].
template <int N, typename V, typename Dft>
inline void dct4(const V* u, const Rotations<N>& rot, Dft dft, V* out, int stride) {
    std::array<ComplexOf<V>, N / 2> t;
    for (int n = 0; n < N / 2; ++n) t[n] = mul(ComplexOf<V>{u[2 * n], u[N - 1 - 2 * n]}, rot.pre[n]);
    dft(t);
    for (int k = 0; k < N / 2; ++k) {
        ComplexOf<V> y = mul(t[k], rot.post[k]);
        out[stride * (2 * k)] = y.re;
        out[stride * (N - 1 - 2 * k)] = -y.im;
    }
}

// X[k] = sum of in[i] * cos(pi/72 * (2i + 1 + 18) * (2k + 1)), i = 0..35, k = 0..17.
template <typename V>
inline void long_mdct_of(const V* in, V* out) {
    // Quarters a, b, c, d of 9 samples fold into (-c' - d, a - b'), ' = reversed.
    V u[18];
    for (int m = 0; m < 9; ++m) {
        u[m] = -in[26 - m] - in[27 + m];
        u[m + 9] = in[m] - in[17 - m];
    }
    dct4<18>(u, long_rotations, dft9<V>, out, 1);
}

// Three 6-line MDCTs of the windowed 12-sample blocks in[12w .. 12w + 11];
// line k of window w goes to out[3k + w].
template <typename V>
inline void short_mdct_of(const V* in, V* out) {
    for (int w = 0; w < 3; ++w) {
        const V* z = in + 12 * w;
        V u[6];
        for (int m = 0; m < 3; ++m) {
            u[m] = -z[8 - m] - z[9 + m];
            u[m + 3] = z[m] - z[5 - m];
        }
        dct4<6>(u, short_rotations, dft3_array<V>, out + w, 3);
    }
}

constexpr bool is_identity(const std::array<int, 32>& order) {
    for (int i = 0; i < 32; ++i)
        if (order[i] != i) return false;
    return true;
}
// The lanes below read and write neighbouring subbands of a slot together.
static_assert(is_identity(subband_order));

// Multiplies the 18 new slots of the subbands first..last by their gains.
inline void apply_fade(SubbandSlots& fresh, int first, int last, const std::array<double, 32>& gain) {
    first = std::max(first, 0);
    last = std::min(last, 31);
    for (int sb = first; sb <= last; ++sb)
        for (auto& slot : fresh) slot[sb] *= gain[sb];
}

template <typename V>
inline void load_lanes(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename V>
inline void store_lanes(double* p, const V& v) {
    std::memcpy(p, &v, sizeof v);
}

// Rows r[0..L) of L values become columns: afterwards lane i of r[j] holds
// what lane j of r[i] held.
template <typename V>
inline void transpose(V* r) {
    constexpr int L = sizeof(V) / sizeof(double);
    if constexpr (L == 2) {
        const V a = __builtin_shufflevector(r[0], r[1], 0, 2), b = __builtin_shufflevector(r[0], r[1], 1, 3);
        r[0] = a;
        r[1] = b;
    } else {
        static_assert(L == 4);
        const V t0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6), t1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
        const V t2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6), t3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
        r[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
        r[1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
        r[2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
        r[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
    }
}

// The granule analysis of analyse_granule_portable and analyse_granule_avx2.
// V is a vector of doubles: its lanes carry that many slots, then that many
// subbands, at once.
template <typename V>
void analyse_granule_in_lanes(const Configuration& cfg, const float* samples, SubbandSlots& old_half,
                              SubbandSlots& new_half, int block_type, GranuleLines& lines) {
    constexpr int L = sizeof(V) / sizeof(double);
    static_assert(64 % L == 0 && 32 % L == 0 && 16 % L == 0);
    // Each sample falls into 16 slots: converted to double once.
    constexpr int SAMPLES_READ = 32 * 17 + 512;
    double converted[SAMPLES_READ];
    for (int i = 0; i < SAMPLES_READ - 1; ++i) converted[i] = samples[i];
    converted[SAMPLES_READ - 1] = 0;  // the last slot's newest sample, never read
    for (int s0 = 0; s0 < 18; s0 += L) {
        // Lanes past the last slot repeat it, and are not kept.
        double y[L][64];
        for (int l = 0; l < L; ++l) polyphase_window(converted + 32 * std::min(s0 + l, 17), y[l]);
        V in[64], a[32];
        for (int i = 0; i < 64; i += L) {
            for (int l = 0; l < L; ++l) load_lanes(in[i + l], &y[l][i]);
            transpose(&in[i]);
        }
        polyphase_matrix(in, a);
        for (int sb = 0; sb < 32; sb += L) {
            transpose(&a[sb]);
            for (int l = 0; l < L && s0 + l < 18; ++l) store_lanes(&new_half[s0 + l][sb], a[sb + l]);
        }
    }
    // Frequency inversion: odd time samples of odd subbands change sign.
    for (int s = 1; s < 18; s += 2)
        for (int sb = 1; sb < 32; sb += 2) new_half[s][sb] = -new_half[s][sb];
    if (cfg.polyphase_filter_mode == 0) {
        apply_fade(new_half, cfg.hp_fade_first, cfg.hp_fade_last, cfg.hp_fade_gain);
        apply_fade(new_half, cfg.lp_fade_first, cfg.lp_fade_last, cfg.lp_fade_gain);
    }

    const bool is_short = block_type == Short;
    if (block_type < Normal || block_type > Stop) block_type = Normal;
    const std::array<double, 36>& window = mdct_windows.long_window[block_type];
    for (int sb0 = 0; sb0 < 32; sb0 += L) {
        V z[36], out[18];
        if (is_short) {
            // Windows at offsets 6, 12 and 18 of the 36 samples old + new.
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < 12; ++i) {
                    int t = 6 + 6 * w + i;
                    load_lanes(z[12 * w + i], t < 18 ? &old_half[t][sb0] : &new_half[t - 18][sb0]);
                    z[12 * w + i] *= mdct_windows.short_window[i];
                }
            short_mdct_of(z, out);
        } else {
            for (int i = 0; i < 18; ++i) {
                load_lanes(z[i], &old_half[i][sb0]);
                load_lanes(z[i + 18], &new_half[i][sb0]);
                z[i] *= window[i];
                z[i + 18] *= window[i + 18];
            }
            long_mdct_of(z, out);
        }
        for (int k = 0; k < 16; k += L) {
            transpose(&out[k]);
            for (int l = 0; l < L; ++l) store_lanes(&lines[18 * (sb0 + l) + k], out[k + l]);
        }
        for (int k = 16; k < 18; ++k)
            for (int l = 0; l < L; ++l) lines[18 * (sb0 + l) + k] = out[k][l];
    }
    for (int sb = 0; sb < 32; ++sb)
        if (sb >= cfg.top_band || sb <= cfg.bottom_band) std::fill_n(&lines[18 * sb], 18, 0.0);
    if (is_short) return;
    for (int sb = 1; sb < 32; ++sb) {
        double* out = &lines[18 * sb];
        for (int i = 7; i >= 0; --i) {
            double& lo = out[-1 - i];
            double& hi = out[i];
            double l = lo, h = hi;
            lo = l * alias_coefficients.cs[i] + h * alias_coefficients.ca[i];
            hi = h * alias_coefficients.cs[i] - l * alias_coefficients.ca[i];
        }
    }
}

}  // namespace

}  // namespace korb
