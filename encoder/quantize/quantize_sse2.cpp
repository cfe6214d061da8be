// SSE2 forms of |x|^(3/4), of the zero tails, of the bound and largest value
// checks of the Huffman pricing and of the signs of the quantized lines: two
// doubles, four integers or eight 16-bit values per instruction, the
// operations of the portable forms lane by lane (VectorRoutines).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// NaN compares false, so it counts as exceeding the limit, as in the portable form.
bool all_at_most_sse2(const double* x, int n, double limit) {
    int i = 0;
    const __m128d lim = _mm_set1_pd(limit);
    __m128d ok = _mm_castsi128_pd(_mm_set1_epi32(-1));
    for (; i + 4 <= n; i += 4) {
        ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_loadu_pd(x + i), lim));
        ok = _mm_and_pd(ok, _mm_cmple_pd(_mm_loadu_pd(x + i + 2), lim));
    }
    if (_mm_movemask_pd(ok) != 3) return false;
    return all_at_most_portable(x + i, n - i, limit);
}

// Eight values per step as 16-bit lanes: the baseline instruction set has a
// 16-bit maximum but no 32-bit one. Packing saturates a value above 32767 to
// 32767, the portable form's cap.
int largest_value_sse2(const int* begin, const int* end) {
    const int* p = begin;
    __m128i top = _mm_setzero_si128();
    for (; p + 8 <= end; p += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
        top = _mm_max_epi16(top, _mm_packs_epi32(a, b));
    }
    top = _mm_max_epi16(top, _mm_srli_si128(top, 8));
    top = _mm_max_epi16(top, _mm_srli_si128(top, 4));
    top = _mm_max_epi16(top, _mm_srli_si128(top, 2));
    const int m = static_cast<int16_t>(_mm_cvtsi128_si32(top));
    return std::max(m, largest_value_portable(p, end));
}

void copy_signs_sse2(const double* xr, int n, int* ix) {
    int i = 0;
    const __m128d zero = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        const __m128 low = _mm_castpd_ps(_mm_cmplt_pd(_mm_loadu_pd(xr + i), zero));
        const __m128 high = _mm_castpd_ps(_mm_cmplt_pd(_mm_loadu_pd(xr + i + 2), zero));
        const __m128i negative = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        __m128i* v = reinterpret_cast<__m128i*>(ix + i);
        _mm_storeu_si128(v, _mm_sub_epi32(_mm_xor_si128(_mm_loadu_si128(v), negative), negative));
    }
    copy_signs_portable(xr + i, n - i, ix + i);
}

}  // namespace korb
