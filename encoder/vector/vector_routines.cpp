// The three sets of vector routines, and the choice among them.
#include "vector/vector_routines.h"

#include "analysis/fft.h"
#include "quantize/quantize.h"
#include "cpu_features.h"

namespace korb {

namespace {

// The entries follow the field order of VectorRoutines by position. A routine added at the end of
// the struct needs its entry in all three tables, as a missing last one compiles to a null
// pointer.
const VectorRoutines portable_routines = {
    "portable",           analyse_granule_portable, hartley_transform_portable, quantize_lines_portable,
    pow34_lines_portable, line_errors_portable,     high_pass_portable,         power_spectrum_portable,
    zero_tail_lines_portable, zero_tail_values_portable, all_at_most_portable, largest_value_portable,
    copy_signs_portable};
// Mixing forms in one table is possible because all give identical results.
const VectorRoutines sse2_routines = {
    "SSE2",           analyse_granule_portable, hartley_transform_sse2, quantize_lines_portable,
    pow34_lines_sse2, line_errors_portable,     high_pass_portable,     power_spectrum_sse2,
    zero_tail_lines_sse2, zero_tail_values_sse2, all_at_most_sse2, largest_value_sse2, copy_signs_sse2};
// The routines without an AVX2 form take their SSE2 one.
const VectorRoutines avx2_routines = {
    "AVX2",           analyse_granule_avx2, hartley_transform_avx2, quantize_lines_avx2,
    pow34_lines_avx2, line_errors_avx2,     high_pass_avx2,         power_spectrum_sse2,
    zero_tail_lines_sse2, zero_tail_values_sse2, all_at_most_sse2, largest_value_sse2, copy_signs_sse2};

}  // namespace

const VectorRoutines& vector_routines(int cpu_features) {
    // AVX2 is tested first because such a processor normally has the SSE2 bit too: bits 16 + 32 =
    // 48 must pick AVX2, 16 alone SSE2.
    if (cpu_features & CPU_AVX2) return avx2_routines;
    if (cpu_features & CPU_SSE2) return sse2_routines;
    return portable_routines;
}

}  // namespace korb
