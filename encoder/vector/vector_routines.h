// The routines that have forms for newer processors, and the choice of the
// forms once per encoder. Every form gives the same results to the bit: the
// forms differ only in how many values one instruction works on. Each form
// stands in a file named by its instruction set (*_sse2.cpp, *_avx2.cpp);
// the portable forms use no vector instructions.
#pragma once
#include "analysis/filterbank.h"
#include "analysis/high_pass.h"

namespace korb {

struct PsyState;

struct VectorRoutines {
    // The instruction set the routines are built for, as the configuration
    // report names it.
    const char* name;
    GranuleAnalysis analyse_granule;
    // The Hartley transform of the psychoacoustic FFT (analysis/fft.h).
    void (*hartley_transform)(const PsyState& psy, float* data, int n);
    // ix[i] for the n products istep * xr_pow34[i], by rounding 0 ("ISO") or
    // 1 ("xr^3/4"); every product at most LARGEST_MAGNITUDE.
    void (*quantize_lines)(const double* xr_pow34, int n, double istep, int rounding, int* ix);
    // pow34[i] = |x[i]|^(3/4) for an even n; above: some |x[i]| exceeds
    // 1e-20; nan: some x[i] is NaN.
    void (*pow34_lines)(const double* x, int n, double* pow34, bool& above, bool& nan);
    // Squared errors (|xr| - reconstruction)^2 of n lines quantized with
    // istep by the "xr^3/4" rounding and reconstructed with step; false (and
    // errors undefined) when a product exceeds LARGEST_MAGNITUDE.
    bool (*line_errors)(const double* xr, const double* xr_pow34, int n, double istep, double step,
                        double* errors);
    // The tuned model's high-pass filter (analysis/high_pass.h).
    void (*high_pass)(const float* p, HighPassed& out);
    // The power spectrum of a Hartley transform (analysis/fft.h).
    void (*power_spectrum)(const float* transform, int size, float* energy);
    // The first of the last n values from which every value is zero.
    int (*zero_tail_lines)(const double* x, int n);
    int (*zero_tail_values)(const int* x, int n);
    // Whether no value of x[0 .. n) exceeds limit; NaN counts as exceeding it.
    bool (*all_at_most)(const double* x, int n, double limit);
    // The largest of the values and 0, a value above 32767 counted as 32767.
    int (*largest_value)(const int* begin, const int* end);
    // ix[i] takes the sign of xr[i] (ix[i] at least 0 before).
    void (*copy_signs)(const double* xr, int n, int* ix);
};

// The routines for a processor with the given feature bits (cpu_features.h):
// the AVX2 forms, else the SSE2 forms, else the portable ones.
const VectorRoutines& vector_routines(int cpu_features);

}  // namespace korb
