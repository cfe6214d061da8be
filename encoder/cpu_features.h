// Processor feature detection for the choice of vector code paths.
#pragma once

namespace korb {

// Bit set of CPU_X87, CPU_MMX, CPU_3DNOW, CPU_SSE and CPU_SSE2 (state.h).
int detect_cpu_features();

}  // namespace korb
