// The granule analysis for processors with AVX2: four slots, then four
// subbands, per instruction. Only this function is built for AVX2; it runs
// only where the processor has it (VectorRoutines).
#include "analysis/filterbank.h"

#include "analysis/filterbank_kernels.h"

namespace korb {

namespace {

typedef double Lanes4 __attribute__((vector_size(32)));

}  // namespace

__attribute__((target("avx2"), flatten)) void analyse_granule_avx2(const Configuration& cfg, const float* samples,
                                                                   SubbandSlots& old_half, SubbandSlots& new_half,
                                                                   int block_type, GranuleLines& lines) {
    analyse_granule_in_lanes<Lanes4>(cfg, samples, old_half, new_half, block_type, lines);
}

}  // namespace korb
