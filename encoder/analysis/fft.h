// Windowed real Hartley transforms of the input for the psychoacoustic models:
// one 1024-point transform per granule and three 256-point ones that follow
// the short MDCT windows. Output in natural order, unnormalised:
// H[k] = sum z[n] (cos(2 pi n k / N) + sin(2 pi n k / N)) with z the windowed input.
#pragma once
#include "analysis/psy_state.h"

namespace korb {

struct Configuration;

// Fills the windows and the twiddle table.
void fft_setup(PsyState& psy);

// Transforms the 1024 samples from the psychoacoustic sample pointer.
void long_transform(const Configuration& cfg, const PsyState& psy, FftLong& out, const float* samples);

// Block b = 0..2 transforms the 256 samples that start 192 * (b + 1) after the pointer.
void short_transforms(const Configuration& cfg, const PsyState& psy, FftShort& out, const float* samples);

// In-place transform of 2 * n values (n = 512 or 128) that are already in
// bit-reversed order with their 4-point transforms done. Each pass joins
// pairs of adjacent transforms of length `half` (even and odd samples) into
// one of length 2 * half:
//   H[k]          = E[k] + cos(t k) O[k] + sin(t k) O[half - k]
//   H[k + half]   = E[k] - cos(t k) O[k] - sin(t k) O[half - k],  t = pi / half,
// worked on the four lines k, half - k, half + k, 2 half - k at once. Every
// butterfly of a pass touches lines of its own, so they may run in any order:
// the vector form does several at once and gives the same bits as
// hartley_transform_plain, which does one at a time.
void hartley_transform(const Configuration& cfg, const PsyState& psy, float* data, int n);
// The forms hartley_transform chooses from through VectorRoutines: one
// butterfly at a time, and several at once.
void hartley_transform_portable(const PsyState& psy, float* data, int n);
void hartley_transform_sse2(const PsyState& psy, float* data, int n);
void hartley_transform_avx2(const PsyState& psy, float* data, int n);

// Power of lines 0..size/2 of a size-point transform: H[0]^2, and
// (H[k]^2 + H[size - k]^2) / 2, the squared magnitude of the Fourier transform.
void power_spectrum(const Configuration& cfg, const float* transform, int size, float* energy);
// Its forms, which the state's VectorRoutines choose from.
void power_spectrum_portable(const float* transform, int size, float* energy);
void power_spectrum_sse2(const float* transform, int size, float* energy);

// Replaces the stored left/right transforms (long and short) by mid and side.
void mid_side_spectra(PsyState& psy);

}  // namespace korb
