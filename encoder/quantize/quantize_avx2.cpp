// AVX2 forms of the line quantizer and of |x|^(3/4): four lines per
// instruction, the operations of the portable forms lane by lane. They run
// only where the processor has AVX2 (VectorRoutines).
#include <immintrin.h>

#include "quantize/quant_tables.h"
#include "quantize/quantize.h"

namespace korb {

namespace {

// round_by_float_store of four doubles: add 2^23, store as float (to the
// nearest, ties to even), take the integer back.
__attribute__((target("avx2"))) inline __m128i round_by_float_store4(__m256d x) {
    const __m256d bias = _mm256_set1_pd(1 << 23);
    return _mm_sub_epi32(_mm_cvttps_epi32(_mm256_cvtpd_ps(_mm256_add_pd(x, bias))), _mm_set1_epi32(1 << 23));
}

}  // namespace

__attribute__((target("avx2"))) void quantize_lines_avx2(const double* xr_pow34, int n, double istep, int rounding,
                                                         int* ix) {
    const __m256d step = _mm256_set1_pd(istep);
    int i = 0;
    if (rounding == 0) {
        const __m256d offset = _mm256_set1_pd(0.0946);
        for (; i + 4 <= n; i += 4) {
            const __m256d x = _mm256_mul_pd(step, _mm256_loadu_pd(xr_pow34 + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ix + i), round_by_float_store4(_mm256_sub_pd(x, offset)));
        }
    } else {
        const __m256d all_lanes = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (; i + 4 <= n; i += 4) {
            const __m256d x = _mm256_mul_pd(step, _mm256_loadu_pd(xr_pow34 + i));
            const __m128i nearest = round_by_float_store4(x);
            // Where every product rounds to 0 the offset is 0 too (rounding_offsets[0]),
            // and the values are those zeros: no gather needed.
            if (_mm_testz_si128(nearest, nearest)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(ix + i), nearest);
                continue;
            }
            const __m256d off =
                _mm256_mask_i32gather_pd(_mm256_setzero_pd(), rounding_offsets.data(), nearest, all_lanes, 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ix + i), round_by_float_store4(_mm256_add_pd(x, off)));
        }
    }
    quantize_lines_portable(xr_pow34 + i, n - i, istep, rounding, ix + i);
}

__attribute__((target("avx2"))) bool line_errors_avx2(const double* xr, const double* xr_pow34, int n, double istep,
                                                      double step, double* errors) {
    const __m256d is = _mm256_set1_pd(istep), st = _mm256_set1_pd(step), limit = _mm256_set1_pd(LARGEST_MAGNITUDE);
    const __m256d sign = _mm256_set1_pd(-0.0), all_lanes = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_mul_pd(is, _mm256_loadu_pd(xr_pow34 + i));
        // An overflowing or NaN product ends the band before any table is read with it.
        if (_mm256_movemask_pd(_mm256_cmp_pd(x, limit, _CMP_LE_OQ)) != 15) return false;
        const __m128i nearest = round_by_float_store4(x);
        const __m256d off =
            _mm256_mask_i32gather_pd(_mm256_setzero_pd(), rounding_offsets.data(), nearest, all_lanes, 8);
        const __m128i q = round_by_float_store4(_mm256_add_pd(x, off));
        const __m256d r = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), pow_four_thirds.data(), q, all_lanes, 8);
        const __m256d d = _mm256_sub_pd(_mm256_andnot_pd(sign, _mm256_loadu_pd(xr + i)), _mm256_mul_pd(r, st));
        _mm256_storeu_pd(errors + i, _mm256_mul_pd(d, d));
    }
    return line_errors_portable(xr + i, xr_pow34 + i, n - i, istep, step, errors + i);
}

__attribute__((target("avx2"))) void pow34_lines_avx2(const double* x, int n, double* pow34, bool& above,
                                                      bool& nan) {
    const __m256d sign = _mm256_set1_pd(-0.0), tiny = _mm256_set1_pd(1e-20);
    __m256d any_above = _mm256_setzero_pd(), any_nan = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d a = _mm256_andnot_pd(sign, _mm256_loadu_pd(x + i));
        _mm256_storeu_pd(pow34 + i, _mm256_sqrt_pd(_mm256_mul_pd(a, _mm256_sqrt_pd(a))));
        any_above = _mm256_or_pd(any_above, _mm256_cmp_pd(a, tiny, _CMP_GT_OQ));
        any_nan = _mm256_or_pd(any_nan, _mm256_cmp_pd(a, a, _CMP_UNORD_Q));
    }
    bool above_rest = false, nan_rest = false;
    pow34_lines_portable(x + i, n - i, pow34 + i, above_rest, nan_rest);
    above = _mm256_movemask_pd(any_above) != 0 || above_rest;
    nan = _mm256_movemask_pd(any_nan) != 0 || nan_rest;
}

}  // namespace korb
