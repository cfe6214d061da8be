// SSE2 form of the Monkey's Audio filter's inner loop: eight taps per step.
// The products of 16-bit numbers are added in pairs by one instruction; the
// order of the wrapping additions does not change the sum.
#include <immintrin.h>

#include "ape/ape_nn_filter.h"

namespace korb {

uint32_t ape_dot_and_adapt_sse2(int16_t* coefficients, const int16_t* history, const int16_t* steps, int order,
                                int16_t direction) {
    __m128i sum = _mm_setzero_si128();
    __m128i sign = _mm_set1_epi16(direction);
    for (int j = 0; j < order; j += 8) {
        __m128i* c_at = reinterpret_cast<__m128i*>(coefficients + j);
        __m128i c = _mm_loadu_si128(c_at);
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(history + j));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + j));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(c, h));
        _mm_storeu_si128(c_at, _mm_add_epi16(c, _mm_mullo_epi16(d, sign)));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

}  // namespace korb
