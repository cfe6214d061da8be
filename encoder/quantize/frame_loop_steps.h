// Steps shared by the CBR, ABR and VBR frame loops: splitting a granule's
// bits between its channels, moving bits to the mid channel, and finishing a
// granule once its quantization is decided.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct CodingState;
struct Configuration;

// Bit targets of granule gr per channel, more for a high perceptual entropy
// pe; returns the most bits the granule may use.
int granule_bit_targets(const Configuration& cfg, const CodingState& st, const std::array<double, 2>& pe,
                        const SideInfo& side, std::array<int, 2>& targets, int granule_mean_bits, int gr);

// Mid/side granules: moves bits from the side channel (targets[1]) to the mid
// channel, the more the less energy the side carries.
void shift_side_bits(std::array<int, 2>& targets, double ms_energy_ratio, int granule_mean_bits, int most);

// Stores the scalefactors of granule gr, channel ch, searches a cheaper
// region split when asked, books the bits in the reservoir and gives the
// quantized values the signs of xr.
void finish_granule(const Configuration& cfg, CodingState& st, int gr, int ch, const FrameSpectrum& xr,
                    FrameQuantized& ix, FrameScalefactors& sf, int granule_mean_bits);

}  // namespace korb
