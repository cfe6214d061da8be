// The main data of one granule and channel: scalefactors and Huffman-coded
// spectral values.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct Configuration;
struct StreamOutput;

// MPEG-1 scalefactors of granule gr; returns the bits written.
int write_scalefactors_mpeg1(const Configuration& config, StreamOutput& out, const GranuleInfo& gi,
                             const ScaleFactors& sf, int gr,
                             const std::array<int, 4>& scfsi);
// MPEG-2/2.5 scalefactors by the granule's band partition; returns the bits written.
int write_scalefactors_lsf(const Configuration& config, StreamOutput& out, const GranuleInfo& gi,
                           const ScaleFactors& sf);
// Big-value pairs and count1 quadruples; returns the bits written.
int write_huffman_data(const Configuration& config, StreamOutput& out, const GranuleInfo& gi, const QuantizedLines& ix);

}  // namespace korb
