// The processor's features, read from the cpuid instruction and, for AVX2, the
// registers the operating system saves (XCR0).
#include "cpu_features.h"

#include <cpuid.h>

namespace korb {

namespace {

// AVX2 needs the instructions and an operating system that saves the
// 256-bit registers (XCR0 bits 1 and 2).
bool has_avx2() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
    if (!osxsave || !avx) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return b & (1u << 5);
}

}  // namespace

int detect_cpu_features() {
    int features = CPU_X87;
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & (1u << 23)) features |= CPU_MMX;
        if (d & (1u << 25)) features |= CPU_SSE;
        if (d & (1u << 26)) features |= CPU_SSE2;
    }
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31)))
        features |= CPU_3DNOW;
    if (has_avx2()) features |= CPU_AVX2;
    return features;
}

}  // namespace korb
