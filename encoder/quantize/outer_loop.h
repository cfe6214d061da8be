// The outer noise-shaping loop: finds a global gain that fits a bit target,
// then amplifies the scalefactor bands that carry too much noise and keeps
// the best quantization seen. Shared by the CBR, ABR and VBR frame loops.
#pragma once

#include "quantize/frame_records.h"
#include "quantize/huffman_count.h"
#include "quantize/quantize.h"

namespace korb {

struct CodingState;
struct Configuration;
struct PresetTune;

// Quantizes the granule of channel ch within target bits and shapes its noise.
// Returns the distorted_bands of the kept quantization (100 when noise shaping
// is off). gi and sf then describe it, part2_3_length includes the
// scalefactor bits and ix holds its magnitudes. Expects granule_quant_init.
int noise_shaping_loop(const Configuration& cfg, CodingState& st, GranuleInfo& gi, const AllowedNoise& allowed,
                       const GranuleLines& xr, ScaleFactors& sf, GranuleLines& xr_pow34, QuantizedLines& ix, int ch,
                       int target);

// Step search for a global gain whose Huffman bits come close to target,
// starting at start_gain with st.search_step. Leaves global_gain at the last
// gain counted and returns its bits.
int gain_search(const Configuration& cfg, CodingState& st, GranuleInfo& gi, int target, int start_gain,
                const GranuleLines& xr_pow34, QuantizedLines& ix, PricingMemo* memo = nullptr);

// Counts the bits at the current gain and raises the gain one step at a time
// until they are within limit. Stops at 255, the largest gain the stream can
// carry, even when the bits are still above the limit. Both price through
// the memo when given one.
int fit_gain(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, int limit, const GranuleLines& xr_pow34,
             QuantizedLines& ix, PricingMemo* memo = nullptr);

// Whether quantization c is better than best by the comparison (NoiseComparison).
bool better_quantization(const PresetTune& tune, int comparison, const NoiseResult& c, const NoiseResult& best,
                         int block_type);

// Raises the scalefactors of the bands whose noise is too large, scaling
// their xr_pow34 to match.
void amplify_bands(const Configuration& cfg, CodingState& st, GranuleInfo& gi, ScaleFactors& sf, GranuleLines& xr_pow34,
                   const Distortion& distortion);

// True when no band can be amplified any more without touching them all.
bool all_bands_amplified(const GranuleInfo& gi, const ScaleFactors& sf);

// Switches a granule to the coarse scalefactor step (scalefac_scale 1),
// folding the pre-emphasis into the scalefactors.
void coarsen_scalefactor_step(const Configuration& cfg, GranuleInfo& gi, ScaleFactors& sf, GranuleLines& xr_pow34);

// Moves gain from the scalefactors of a short granule into the subblock gain
// of the windows whose scalefactors are too large. Returns false when a
// subblock gain is already at its maximum.
bool raise_subblock_gain(const Configuration& cfg, GranuleInfo& gi, ScaleFactors& sf, GranuleLines& xr_pow34);

}  // namespace korb
