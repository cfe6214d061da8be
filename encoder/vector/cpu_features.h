// Processor feature detection: the features the vector routines are chosen
// by (vector/vector_routines.h) and the configuration report names.
#pragma once

namespace korb {

// Bit set of CPU_X87, CPU_MMX, CPU_3DNOW, CPU_SSE, CPU_SSE2 and CPU_AVX2 (state.h).
int detect_cpu_features();

}  // namespace korb
