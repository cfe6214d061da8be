// Processor feature detection, the one place that decides which forms of
// the vector routines may run: the encoder's table (vector/vector_routines.h)
// and the configuration report, the decoders and the front end all ask it.
// A library of its own, so that the decoders need not link the encoder.
#pragma once

namespace korb {

// Processor features (detect_cpu_features bits).
constexpr int CPU_X87 = 1 << 0;
constexpr int CPU_MMX = 1 << 1;
constexpr int CPU_3DNOW = 1 << 2;
constexpr int CPU_SSE = 1 << 3;
constexpr int CPU_SSE2 = 1 << 4;
constexpr int CPU_AVX2 = 1 << 5;

// The bit set of the features of this processor, CPU_X87 always among them.
int detect_cpu_features();

}  // namespace korb
