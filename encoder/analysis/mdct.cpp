// The 18-line and 6-line MDCTs of the hybrid filterbank.
//
// An MDCT of 2N samples equals a DCT-IV of N values after folding the four
// quarters of the input; the DCT-IV is computed through a complex DFT of N/2
// points between a pre- and a post-rotation (9 points for long blocks, done as
// 3 x 3, and 3 points for short blocks).
#include <array>
#include <cmath>

#include "analysis/filterbank.h"

namespace korb {
namespace {

struct Complex {
    double re, im;
};

inline Complex mul(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }

constexpr double HALF_SQRT3 = 0.86602540378443864676;

// In-place 3-point DFT with the kernel exp(-2 pi i nk / 3).
inline void dft3(Complex& x0, Complex& x1, Complex& x2) {
    Complex s{x1.re + x2.re, x1.im + x2.im};
    Complex d{x1.re - x2.re, x1.im - x2.im};
    Complex m{x0.re - 0.5 * s.re, x0.im - 0.5 * s.im};
    x0 = {x0.re + s.re, x0.im + s.im};
    x1 = {m.re + HALF_SQRT3 * d.im, m.im - HALF_SQRT3 * d.re};
    x2 = {m.re - HALF_SQRT3 * d.im, m.im + HALF_SQRT3 * d.re};
}

// Rotations of the DCT-IV of N values through an N/2-point DFT.
template <int N>
struct Rotations {
    std::array<Complex, N / 2> pre{};   // exp(-i pi (4n + 1) / 4N)
    std::array<Complex, N / 2> post{};  // exp(-i pi k / N)
    std::array<Complex, 4> inner{};     // exp(-2 pi i n2 k1 / 9) for n2, k1 = 1..2 (9-point DFT only)
    Rotations() {
        for (int n = 0; n < N / 2; ++n) {
            double a = M_PI * (4 * n + 1) / (4.0 * N);
            pre[n] = {std::cos(a), -std::sin(a)};
            double b = M_PI * n / N;
            post[n] = {std::cos(b), -std::sin(b)};
        }
        for (int n2 = 1; n2 <= 2; ++n2)
            for (int k1 = 1; k1 <= 2; ++k1) {
                double a = 2 * M_PI * n2 * k1 / 9.0;
                inner[(n2 - 1) * 2 + (k1 - 1)] = {std::cos(a), -std::sin(a)};
            }
    }
};

const Rotations<18> long_rotations;
const Rotations<6> short_rotations;

// 9-point DFT as 3 x 3: n = 3 n1 + n2, k = k1 + 3 k2.
void dft9(std::array<Complex, 9>& x) {
    for (int n2 = 0; n2 < 3; ++n2) dft3(x[n2], x[3 + n2], x[6 + n2]);
    // x[3 k1 + n2] now holds the inner transform of column n2 at k1.
    for (int n2 = 1; n2 <= 2; ++n2)
        for (int k1 = 1; k1 <= 2; ++k1)
            x[3 * k1 + n2] = mul(x[3 * k1 + n2], long_rotations.inner[(n2 - 1) * 2 + (k1 - 1)]);
    std::array<Complex, 9> y;
    for (int k1 = 0; k1 < 3; ++k1) {
        Complex a = x[3 * k1], b = x[3 * k1 + 1], c = x[3 * k1 + 2];
        dft3(a, b, c);
        y[k1] = a;
        y[k1 + 3] = b;
        y[k1 + 6] = c;
    }
    x = y;
}

// DCT-IV of the N folded values u: X[k] = sum u[n] cos(pi/N (n + 1/2)(k + 1/2)).
// out[stride * k] receives X[k].
template <int N, typename Dft>
void dct4(const double* u, const Rotations<N>& rot, Dft dft, double* out, int stride) {
    std::array<Complex, N / 2> t;
    for (int n = 0; n < N / 2; ++n) t[n] = mul({u[2 * n], u[N - 1 - 2 * n]}, rot.pre[n]);
    dft(t);
    for (int k = 0; k < N / 2; ++k) {
        Complex y = mul(t[k], rot.post[k]);
        out[stride * (2 * k)] = y.re;
        out[stride * (N - 1 - 2 * k)] = -y.im;
    }
}

void dft3_array(std::array<Complex, 3>& x) { dft3(x[0], x[1], x[2]); }

}  // namespace

void long_mdct(const double* in, double* out) {
    // Quarters a, b, c, d of 9 samples fold into (-c' - d, a - b'), ' = reversed.
    double u[18];
    for (int m = 0; m < 9; ++m) {
        u[m] = -in[26 - m] - in[27 + m];
        u[m + 9] = in[m] - in[17 - m];
    }
    dct4<18>(u, long_rotations, dft9, out, 1);
}

void short_mdct(const double* in, double* out) {
    for (int w = 0; w < 3; ++w) {
        const double* z = in + 12 * w;
        double u[6];
        for (int m = 0; m < 3; ++m) {
            u[m] = -z[8 - m] - z[9 + m];
            u[m + 3] = z[m] - z[5 - m];
        }
        dct4<6>(u, short_rotations, dft3_array, out + w, 3);
    }
}

}  // namespace korb
