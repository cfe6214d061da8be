// Processor feature detection, and the choice of the routines that have a
// form for newer processors. Every form gives the same results to the bit:
// the forms differ only in how many values one instruction works on.
#pragma once

#include "analysis/filterbank.h"

namespace korb {

// Bit set of CPU_X87, CPU_MMX, CPU_3DNOW, CPU_SSE, CPU_SSE2 and CPU_AVX2 (state.h).
int detect_cpu_features();

struct VectorRoutines {
    GranuleAnalysis analyse_granule;
};

// The routines for a processor with the given feature bits; the portable
// forms when the bits offer nothing newer.
const VectorRoutines& vector_routines(int cpu_features);

}  // namespace korb
