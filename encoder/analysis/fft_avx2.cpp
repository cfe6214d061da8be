// The Hartley transform for processors with AVX2: eight butterflies per
// instruction where a pass has room for them, the operations of the
// portable form lane by lane. It runs only where the processor has AVX2
// (VectorRoutines).
#include <immintrin.h>

#include "analysis/fft.h"
#include "analysis/fft_kernels.h"

namespace korb {

namespace {

struct EightButterflies {
    static constexpr int lanes = 8;

    __attribute__((target("avx2"))) static __m256 reversed8(__m256 v) {
        return _mm256_permutevar8x32_ps(v, _mm256_set_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }

    // Butterflies k .. k + 7, as butterflies4 does four.
    __attribute__((target("avx2"))) static void butterflies(float* e, float* o, int k, int half, const float* c_at,
                                                           const float* s_at) {
        const __m256 c = _mm256_loadu_ps(c_at), s = _mm256_loadu_ps(s_at);
        const __m256 ok = _mm256_loadu_ps(o + k), or_ = reversed8(_mm256_loadu_ps(o + half - k - 7));
        const __m256 t1 = _mm256_add_ps(_mm256_mul_ps(c, ok), _mm256_mul_ps(s, or_));
        const __m256 t2 = _mm256_sub_ps(_mm256_mul_ps(s, ok), _mm256_mul_ps(c, or_));
        const __m256 ek = _mm256_loadu_ps(e + k), er = reversed8(_mm256_loadu_ps(e + half - k - 7));
        _mm256_storeu_ps(e + k, _mm256_add_ps(ek, t1));
        _mm256_storeu_ps(o + k, _mm256_sub_ps(ek, t1));
        _mm256_storeu_ps(e + half - k - 7, reversed8(_mm256_add_ps(er, t2)));
        _mm256_storeu_ps(o + half - k - 7, reversed8(_mm256_sub_ps(er, t2)));
    }
};

}  // namespace

__attribute__((target("avx2"), flatten)) void hartley_transform_avx2(const PsyState& psy, float* data, int n) {
    hartley_passes_in_vectors<EightButterflies>(psy, data, n);
}

}  // namespace korb
