// AVX2 form of the Monkey's Audio filter's inner loop: sixteen taps per step
// (every order is a multiple of 16). It runs only where the processor has
// AVX2.
#include <immintrin.h>

#include "ape/ape_nn_filter.h"

namespace korb {

__attribute__((target("avx2"))) uint32_t ape_dot_and_adapt_avx2(int16_t* coefficients, const int16_t* history,
                                                                 const int16_t* steps, int order,
                                                                 int16_t direction) {
    __m256i sum = _mm256_setzero_si256();
    __m256i sign = _mm256_set1_epi16(direction);
    for (int j = 0; j < order; j += 16) {
        __m256i* c_at = reinterpret_cast<__m256i*>(coefficients + j);
        __m256i c = _mm256_loadu_si256(c_at);
        __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(history + j));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + j));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(c, h));
        _mm256_storeu_si256(c_at, _mm256_add_epi16(c, _mm256_sign_epi16(d, sign)));
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(1, 0, 3, 2)));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(half));
}

}  // namespace korb
