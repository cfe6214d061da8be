// The 18-line and 6-line MDCTs of the hybrid filterbank.
//
// An MDCT of 2N samples equals a DCT-IV of N values after folding the four
// quarters of the input; the DCT-IV is computed through a complex DFT of N/2
// points between a pre- and a post-rotation (9 points for long blocks, done as
// 3 x 3, and 3 points for short blocks). The transforms themselves are in
// filterbank_kernels.h.
#include <cmath>

#include "analysis/filterbank.h"
#include "analysis/filterbank_kernels.h"

namespace korb {

template <int N>
Rotations<N>::Rotations() {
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

const Rotations<18> long_rotations;
const Rotations<6> short_rotations;

void long_mdct(const double* in, double* out) { long_mdct_of(in, out); }

void short_mdct(const double* in, double* out) { short_mdct_of(in, out); }

}  // namespace korb
