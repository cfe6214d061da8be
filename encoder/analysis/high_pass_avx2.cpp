// AVX2 form of the tuned model's high-pass filter: sixteen outputs at a time,
// their sums held in registers over all taps, four doubles per instruction;
// each output still adds its taps in order, as the portable form does.
#include <immintrin.h>

#include <algorithm>

#include "analysis/high_pass.h"

namespace korb {

__attribute__((target("avx2"))) void high_pass_avx2(const float* p, HighPassed& out) {
    const float* x = p + HIGHPASS_START;
    int i = 0;
    for (; i + 16 <= HIGHPASS_COMPUTED; i += 16) {
        __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
        for (int t = 0; t < HIGHPASS_TAPS; t++) {
            const __m256d tap = _mm256_set1_pd(HIGHPASS[t]);
            const float* q = x + i + t;
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(tap, _mm256_cvtps_pd(_mm_loadu_ps(q))));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(tap, _mm256_cvtps_pd(_mm_loadu_ps(q + 4))));
            s2 = _mm256_add_pd(s2, _mm256_mul_pd(tap, _mm256_cvtps_pd(_mm_loadu_ps(q + 8))));
            s3 = _mm256_add_pd(s3, _mm256_mul_pd(tap, _mm256_cvtps_pd(_mm_loadu_ps(q + 12))));
        }
        _mm_storeu_ps(&out[i], _mm256_cvtpd_ps(s0));
        _mm_storeu_ps(&out[i + 4], _mm256_cvtpd_ps(s1));
        _mm_storeu_ps(&out[i + 8], _mm256_cvtpd_ps(s2));
        _mm_storeu_ps(&out[i + 12], _mm256_cvtpd_ps(s3));
    }
    for (; i < HIGHPASS_COMPUTED; i++) {
        double sum = 0;
        for (int t = 0; t < HIGHPASS_TAPS; t++) sum += static_cast<double>(HIGHPASS[t]) * x[i + t];
        out[i] = static_cast<float>(sum);
    }
    std::fill(out.begin() + HIGHPASS_COMPUTED, out.end(), 0.0f);
}

}  // namespace korb
