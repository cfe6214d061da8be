// The tuned model's high-pass filter, whose output its attack detection
// reads: a half-band filter over the samples around a granule, each output
// the sum of its taps in order, in double precision, stored as float.
#pragma once
#include <array>

namespace korb {

// Half-band high-pass filter, symmetric about the centre tap.
constexpr int HIGHPASS_TAPS = 21;
constexpr std::array<float, HIGHPASS_TAPS> HIGHPASS{
    -8.65163e-18f, -0.00851586f,   -6.74764e-18f, 0.0209036f,     -3.36639e-17f, -0.0438162f,   -1.54175e-17f,
    0.0931738f,    -5.52212e-17f,  -0.313819f,    0.5f,           -0.313819f,    -5.52212e-17f, 0.0931738f,
    -1.54175e-17f, -0.0438162f,    -3.36639e-17f, 0.0209036f,     -6.74764e-18f, -0.00851586f,  -8.65163e-18f};
// The filtered signal starts this far after the psychoacoustic sample pointer.
constexpr int HIGHPASS_START = 205;
constexpr int HIGHPASS_LENGTH = 768;    // twelve sub-blocks, three per short block
constexpr int HIGHPASS_COMPUTED = 747;  // the rest stays 0

using HighPassed = std::array<float, HIGHPASS_LENGTH>;

// The forms of VectorRoutines::high_pass, from the psychoacoustic sample
// pointer p; each gives the same floats. The AVX2 one runs only where the
// processor has AVX2.
void high_pass_portable(const float* p, HighPassed& out);
void high_pass_avx2(const float* p, HighPassed& out);

}  // namespace korb
