// The butterflies of the Hartley passes, one at a time and several at once.
// The vector forms do the operations of butterfly() and plain_butterflies()
// lane by lane, so their results are the same to the bit. Internal linkage:
// fft_sse2.cpp and fft_avx2.cpp build their own copies.
#pragma once

#include <immintrin.h>

#include "analysis/psy_state.h"

namespace korb {

namespace {

// Lines k, half - k, half + k and 2 half - k of one butterfly of a pass.
inline void butterfly(float* e, float* o, int k, int half, float c, float s) {
    float ok = o[k], or_ = o[half - k];
    float t1 = c * ok + s * or_;
    float t2 = s * ok - c * or_;
    float ek = e[k], er = e[half - k];
    e[k] = ek + t1;
    o[k] = ek - t1;
    e[half - k] = er + t2;
    o[half - k] = er - t2;
}

// Lines 0 and mid (k = 0 and k = half / 2), where the twiddles are 1 and 0.
inline void plain_butterflies(float* e, float* o, int mid) {
    float e0 = e[0], o0 = o[0];
    e[0] = e0 + o0;
    o[0] = e0 - o0;
    float em = e[mid], om = o[mid];
    e[mid] = em + om;
    o[mid] = em - om;
}

inline __m128 reversed(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
inline __m128 select(__m128 mask, __m128 if_set, __m128 if_clear) {
    return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, if_clear));
}
inline __m128 lane_mask(bool l0, bool l1, bool l2, bool l3) {
    const int on = -1;
    return _mm_castsi128_ps(_mm_set_epi32(l3 ? on : 0, l2 ? on : 0, l1 ? on : 0, l0 ? on : 0));
}

// Butterflies k .. k + 3.
inline void butterflies4(float* e, float* o, int k, int half, const float* c_at, const float* s_at) {
    const __m128 c = _mm_loadu_ps(c_at), s = _mm_loadu_ps(s_at);
    const __m128 ok = _mm_loadu_ps(o + k), or_ = reversed(_mm_loadu_ps(o + half - k - 3));
    const __m128 t1 = _mm_add_ps(_mm_mul_ps(c, ok), _mm_mul_ps(s, or_));
    const __m128 t2 = _mm_sub_ps(_mm_mul_ps(s, ok), _mm_mul_ps(c, or_));
    const __m128 ek = _mm_loadu_ps(e + k), er = reversed(_mm_loadu_ps(e + half - k - 3));
    _mm_storeu_ps(e + k, _mm_add_ps(ek, t1));
    _mm_storeu_ps(o + k, _mm_sub_ps(ek, t1));
    _mm_storeu_ps(e + half - k - 3, reversed(_mm_add_ps(er, t2)));
    _mm_storeu_ps(o + half - k - 3, reversed(_mm_sub_ps(er, t2)));
}

// Butterflies mid - 3 .. mid - 1 and the plain one at mid: lines mid - 3 ..
// mid + 3, line mid shared by the two halves of the group (mid >= 4).
inline void middle_butterflies(float* e, float* o, int mid, const float* c_at, const float* s_at) {
    const __m128 c = _mm_loadu_ps(c_at + mid - 3), s = _mm_loadu_ps(s_at + mid - 3);  // lane 3 unused
    const __m128 oa = _mm_loadu_ps(o + mid - 3), ob = _mm_loadu_ps(o + mid);
    const __m128 ea = _mm_loadu_ps(e + mid - 3), eb = _mm_loadu_ps(e + mid);
    // Lane j of the lower half is k = mid - 3 + j, lane j of the upper half line mid + j, k = mid - j.
    const __m128 t1 = _mm_add_ps(_mm_mul_ps(c, oa), _mm_mul_ps(s, reversed(ob)));
    const __m128 t2 = _mm_sub_ps(_mm_mul_ps(reversed(s), reversed(oa)), _mm_mul_ps(reversed(c), ob));
    const __m128 lower = select(lane_mask(false, false, false, true), oa, t1);
    const __m128 upper = select(lane_mask(true, false, false, false), ob, t2);
    _mm_storeu_ps(e + mid - 3, _mm_add_ps(ea, lower));
    _mm_storeu_ps(o + mid - 3, _mm_sub_ps(ea, lower));
    _mm_storeu_ps(e + mid, _mm_add_ps(eb, upper));
    _mm_storeu_ps(o + mid, _mm_sub_ps(eb, upper));
}

// The whole first pass (half 4) of one group of eight lines: plain
// butterflies at 0 and 2, the butterfly k = 1 (with line 3).
inline void first_pass_group(float* e, float c, float s) {
    float* o = e + 4;
    const __m128 ev = _mm_loadu_ps(e), ov = _mm_loadu_ps(o);
    const __m128 o1 = _mm_shuffle_ps(ov, ov, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 o3 = _mm_shuffle_ps(ov, ov, _MM_SHUFFLE(3, 3, 3, 3));
    // Lane 1: c o1 + s o3; lane 3: s o1 + (-c) o3, which is s o1 - c o3 exactly.
    const __m128 t = _mm_add_ps(_mm_mul_ps(_mm_set_ps(s, 0, c, 0), o1), _mm_mul_ps(_mm_set_ps(-c, 0, s, 0), o3));
    const __m128 v = select(lane_mask(true, false, true, false), ov, t);
    _mm_storeu_ps(e, _mm_add_ps(ev, v));
    _mm_storeu_ps(o, _mm_sub_ps(ev, v));
}

// No wider butterflies than four.
struct NoWiderButterflies {
    static constexpr int lanes = 0;
    static void butterflies(float*, float*, int, int, const float*, const float*) {}
};

// The whole transform in vector form; Wide may offer `lanes` butterflies at
// a time (k .. k + lanes - 1), used where a pass has room for them.
template <typename Wide>
inline void hartley_passes_in_vectors(const PsyState& psy, float* data, int n) {
    const int size = 2 * n;
    const float c1 = psy.hartley_cos[1], s1 = psy.hartley_sin[1];
    for (int base = 0; base < size; base += 8) first_pass_group(data + base, c1, s1);
    for (int half = 8; half < size; half *= 2) {
        const int mid = half / 2;
        const float* c = psy.hartley_cos.data() + mid - 2;
        const float* s = psy.hartley_sin.data() + mid - 2;
        for (int base = 0; base < size; base += 2 * half) {
            float* e = data + base;
            float* o = e + half;
            const float e0 = e[0], o0 = o[0];
            e[0] = e0 + o0;
            o[0] = e0 - o0;
            int k = 1;
            if constexpr (Wide::lanes > 0)
                for (; k + Wide::lanes - 1 < mid - 3; k += Wide::lanes) Wide::butterflies(e, o, k, half, c + k, s + k);
            for (; k + 3 < mid - 3; k += 4) butterflies4(e, o, k, half, c + k, s + k);
            middle_butterflies(e, o, mid, c, s);
        }
    }
}

}  // namespace

}  // namespace korb
