// SSE2 forms of |x|^(3/4) and of the zero tails: two doubles or four
// integers per instruction, the operations of the portable forms lane by
// lane (VectorRoutines).
#include <immintrin.h>

#include <cmath>

#include "quantize/quantize.h"

namespace korb {

void pow34_lines_sse2(const double* x, int n, double* pow34, bool& above, bool& nan) {
    int i = 0;
    const __m128d sign = _mm_set1_pd(-0.0), tiny = _mm_set1_pd(1e-20);
    __m128d any_above = _mm_setzero_pd(), any_nan = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d a = _mm_andnot_pd(sign, _mm_loadu_pd(x + i));
        _mm_storeu_pd(pow34 + i, _mm_sqrt_pd(_mm_mul_pd(a, _mm_sqrt_pd(a))));
        any_above = _mm_or_pd(any_above, _mm_cmpgt_pd(a, tiny));
        any_nan = _mm_or_pd(any_nan, _mm_cmpunord_pd(a, a));
    }
    above = _mm_movemask_pd(any_above) != 0;
    nan = _mm_movemask_pd(any_nan) != 0;
    for (; i < n; ++i) {
        const double a = std::fabs(x[i]);
        pow34[i] = std::sqrt(a * std::sqrt(a));
        above = above || a > 1e-20;
        nan = nan || a != a;
    }
}

int zero_tail_lines_sse2(const double* x, int n) {
    const __m128d zero = _mm_setzero_pd();
    while (n >= 4 && _mm_movemask_pd(_mm_and_pd(_mm_cmpeq_pd(_mm_loadu_pd(x + n - 4), zero),
                                                _mm_cmpeq_pd(_mm_loadu_pd(x + n - 2), zero))) == 3)
        n -= 4;
    return zero_tail_lines_portable(x, n);
}

int zero_tail_values_sse2(const int* x, int n) {
    while (n >= 4 && _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + n - 4)),
                                                       _mm_setzero_si128())) == 0xFFFF)
        n -= 4;
    return zero_tail_values_portable(x, n);
}

}  // namespace korb
