/*
 * Builds the feature bit set from two cpuid leaves, starting at CPU_X87; a leaf the processor
 * lacks adds no bits.
 */
#include "cpu_features.h"

#include <cpuid.h>

#include "state.h"

namespace korb {

int detect_cpu_features() {
    int features = CPU_X87;
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        if (d & (1u << 23)) features |= CPU_MMX;
        if (d & (1u << 25)) features |= CPU_SSE;
        if (d & (1u << 26)) features |= CPU_SSE2;
    }
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    // An highest extended leaf of 0x80000000 or below means 0x80000001 cannot be asked.
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d) && (d & (1u << 31)))
        features |= CPU_3DNOW;
    return features;
}

}  // namespace korb
