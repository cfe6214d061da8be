#include "vector/cpu_features.h"

#include <cpuid.h>

#include "analysis/fft.h"
#include "quantize/quantize.h"
#include "state.h"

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

// The portable forms work on two-double vectors, which a build for a
// processor with SSE2 (every x86-64 one) turns into SSE2 instructions.
#if defined(__SSE2__)
constexpr const char* PORTABLE_NAME = "SSE2";
#else
constexpr const char* PORTABLE_NAME = "portable";
#endif

const VectorRoutines portable_routines = {PORTABLE_NAME,           analyse_granule_portable,
                                          hartley_transform_portable, quantize_lines_portable,
                                          pow34_lines_portable,    line_errors_portable,
                                          high_pass_portable};
const VectorRoutines avx2_routines = {"AVX2",           analyse_granule_avx2, hartley_transform_avx2,
                                      quantize_lines_avx2, pow34_lines_avx2,  line_errors_avx2,
                                      high_pass_avx2};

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

const VectorRoutines& vector_routines(int cpu_features) {
    return cpu_features & CPU_AVX2 ? avx2_routines : portable_routines;
}

}  // namespace korb
