// The direct quantizer of the VbrDirect variable-bitrate mode: instead of searching
// a global gain and amplifying distorted bands step by step, it estimates for
// every scalefactor band the coarsest quantizer step whose noise stays within
// the band's allowed noise, and derives the global gain, scalefactor scale,
// pre-emphasis, subblock gains and scalefactors from these steps in one pass.
#pragma once
#include <array>

#include "quantize/frame_records.h"
#include "quantize/quantize.h"

namespace korb {

struct CodingState;
struct Configuration;

// Noise measures of the band step search (VbrTuning::quant_mode).
enum NoiseMeasure : int { UpperMeanNoise = 0, QuantileNoise = 1, TripleNoise = 2, PlainNoise = 3, LogEstimate = 6 };

// Quantizer step exponent per band relative to global gain 210: a value s
// quantizes the band with quant_step[210 + s]. Laid out like ScaleFactors.
struct BandSteps {
    std::array<int, LONG_BANDS> long_bands{};
    std::array<std::array<int, 3>, SHORT_BANDS> short_bands{};
    int step_min = 0;
    int step_max = 0;
};

// Noise of the width lines at xr (and their xr_pow34) quantized at step s by
// a measure 0..3; -1 when a line would exceed the largest codable magnitude.
// Any form of the routines gives the same noise.
double band_noise_at_step(int measure, const double* xr, const double* xr_pow34, int width, int s,
                          const VectorRoutines& routines = vector_routines(0));

// Whether that noise exceeds allowed: 1, 0, or -1 when a line would exceed
// the largest codable magnitude. What the band step search asks.
int band_noise_exceeds(int measure, const double* xr, const double* xr_pow34, int width, int s, double allowed,
                       const VectorRoutines& routines = vector_routines(0));

// The step of every band (band and window of a short granule), the smallest
// and the largest.
void band_step_search(const Configuration& cfg, const CodingState& st, const GranuleInfo& gi, const GranuleLines& xr,
                      const GranuleLines& xr_pow34, const AllowedNoise& allowed, BandSteps& steps);

// Sets global_gain, scalefac_scale, preflag or the subblock gains, and the
// scalefactors from the steps and their largest value step_max, which it
// moves along with the global gain.
void derive_scalefactors(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, ScaleFactors& sf,
                         BandSteps steps, int& step_max);

// xr_pow34 with every band raised by its scalefactor, pre-emphasis and
// subblock gain, ready to be quantized at the global gain.
void amplify_lines(const Configuration& cfg, const GranuleInfo& gi, const ScaleFactors& sf,
                   const GranuleLines& xr_pow34, GranuleLines& amplified);

// Counts the scalefactor bits and prices the amplified lines: 0, -1 when the
// scalefactors cannot be coded (part2_3_length is then kept), -2 when the
// lines cannot be coded at the global gain.
int quantize_direct(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, ScaleFactors& sf,
                    const GranuleLines& amplified, QuantizedLines& ix);

// Quantizes granule gr, channel ch within lowest..highest bits; gi is the
// granule's record in the side information. Returns 0, -1 (no legal
// scalefactors) or -2 (the bits cannot be brought down).
int direct_granule(const Configuration& cfg, CodingState& st, const GranuleLines& xr, const GranuleLines& xr_pow34,
                   QuantizedLines& ix, int lowest, int highest, ScaleFactors& sf, const AllowedNoise& allowed, int gr,
                   int ch);

}  // namespace korb
