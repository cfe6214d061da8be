// Processor feature detection: the features the vector routines are chosen
// by (vector/vector_routines.h) and the configuration report names.
#pragma once

namespace korb {

// Processor features (Configuration::cpu_features bits).
constexpr int CPU_X87 = 1 << 0;
constexpr int CPU_MMX = 1 << 1;
constexpr int CPU_3DNOW = 1 << 2;
constexpr int CPU_SSE = 1 << 3;
constexpr int CPU_SSE2 = 1 << 4;
constexpr int CPU_AVX2 = 1 << 5;

// Bit set of CPU_X87, CPU_MMX, CPU_3DNOW, CPU_SSE, CPU_SSE2 and CPU_AVX2.
int detect_cpu_features();

}  // namespace korb
