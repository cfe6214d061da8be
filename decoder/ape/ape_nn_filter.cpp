#include "ape/ape_nn_filter.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "ape/ape_header.h"

namespace korb {

namespace {

// Outputs kept beyond the filter's order before the window moves back.
constexpr size_t WINDOW = 512;

int16_t saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The prediction sum of coefficients and past outputs (32-bit, wrapping),
// and the coefficients' step towards the input's sign: direction -1 when the
// input is positive, +1 when negative, 0 when it is zero. The products of
// 16-bit numbers are added in pairs by one instruction; the order of the
// wrapping additions does not change the sum.
uint32_t dot_and_adapt_sse2(int16_t* coefficients, const int16_t* history, const int16_t* steps,
                            int order, int16_t direction) {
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

// The same with 16 taps per step (every order is a multiple of 16).
__attribute__((target("avx2"))) uint32_t dot_and_adapt_avx2(int16_t* coefficients,
                                                             const int16_t* history,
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

using DotAndAdapt = uint32_t (*)(int16_t*, const int16_t*, const int16_t*, int, int16_t);

const DotAndAdapt dot_and_adapt =
    __builtin_cpu_supports("avx2") ? dot_and_adapt_avx2 : dot_and_adapt_sse2;

// The adaptation step stored for an output: its sign is the opposite of the
// output's, its size (8, 16 or 32) grows when the output stands out from the
// recent ones. Written without branches, which the outputs would make
// unpredictable.
int16_t adaptation_step(ApeNnFilter& filter, int32_t output) {
    int32_t sign = (output < 0) - (output > 0);
    if (!filter.adapt_by_average) return static_cast<int16_t>(4 * sign);
    int64_t magnitude = output < 0 ? -int64_t{output} : int64_t{output};
    int64_t average = filter.average;
    int size = 8 << ((magnitude > (4 * average) / 3) + (magnitude > 3 * average));
    filter.average = static_cast<int32_t>(average + (magnitude - average) / 16);
    return static_cast<int16_t>(size * sign);
}

}  // namespace

void ape_nn_filter_init(ApeNnFilter& filter, int order, int shift, int version) {
    filter.order = order;
    filter.shift = shift;
    filter.adapt_by_average = version >= APE_DESCRIPTOR_VERSION;
    filter.coefficients.assign(order, 0);
    filter.history.assign(order + WINDOW, 0);
    filter.steps.assign(order + WINDOW, 0);
    ape_nn_filter_reset(filter);
}

void ape_nn_filter_reset(ApeNnFilter& filter) {
    std::fill(filter.coefficients.begin(), filter.coefficients.end(), 0);
    std::fill(filter.history.begin(), filter.history.begin() + filter.order, 0);
    std::fill(filter.steps.begin(), filter.steps.begin() + filter.order, 0);
    filter.average = 0;
    filter.position = filter.order;
}

int32_t ape_nn_filter_decode(ApeNnFilter& filter, int32_t input) {
    size_t t = filter.position;
    int16_t* history = filter.history.data();
    int16_t* steps = filter.steps.data();
    size_t oldest = t - static_cast<size_t>(filter.order);
    int16_t direction = input > 0 ? -1 : input < 0 ? 1 : 0;
    uint32_t sum = dot_and_adapt(filter.coefficients.data(), history + oldest, steps + oldest,
                                 filter.order, direction);
    int32_t prediction = static_cast<int32_t>(sum + (1u << (filter.shift - 1))) >> filter.shift;
    int32_t output = static_cast<int32_t>(static_cast<uint32_t>(input) + static_cast<uint32_t>(prediction));

    steps[t] = adaptation_step(filter, output);
    if (filter.adapt_by_average) {
        steps[t - 1] >>= 1;
        steps[t - 2] >>= 1;
    } else {
        steps[t - 4] >>= 1;
    }
    steps[t - 8] >>= 1;
    history[t] = saturate16(output);

    if (++filter.position == filter.history.size()) {
        size_t order = static_cast<size_t>(filter.order);
        std::memmove(history, history + WINDOW, order * sizeof *history);
        std::memmove(steps, steps + WINDOW, order * sizeof *steps);
        filter.position = order;
    }
    return output;
}

}  // namespace korb
