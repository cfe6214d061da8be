// SSE2 forms of the Hartley transform and of the power spectrum: four
// butterflies or lines per instruction, the operations of the portable forms
// lane by lane (VectorRoutines).
#include <immintrin.h>

#include "analysis/fft.h"
#include "analysis/fft_kernels.h"

namespace korb {

void hartley_transform_sse2(const PsyState& psy, float* data, int n) {
    hartley_passes_in_vectors<NoWiderButterflies>(psy, data, n);
}

void power_spectrum_sse2(const float* h, int size, float* energy) {
    energy[0] = h[0] * h[0];
    int k = 1;
    // Lines k .. k + 3 with their partners size - k .. size - k - 3.
    const __m128 half = _mm_set1_ps(0.5f);
    for (; k + 3 <= size / 2; k += 4) {
        const __m128 a = _mm_loadu_ps(h + k), b = reversed(_mm_loadu_ps(h + size - k - 3));
        _mm_storeu_ps(energy + k, _mm_mul_ps(_mm_add_ps(_mm_mul_ps(a, a), _mm_mul_ps(b, b)), half));
    }
    for (; k <= size / 2; k++) energy[k] = (h[k] * h[k] + h[size - k] * h[size - k]) * 0.5f;
}

}  // namespace korb
