// Bit counts of a granule's scalefactors (MPEG-1 and MPEG-2/2.5) and their
// final storage in the cheapest legal form.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct CodingState;
struct Configuration;

// slen1 and slen2 of the MPEG-1 scalefac_compress values.
constexpr std::array<int, 16> slen1_of_compress = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr std::array<int, 16> slen2_of_compress = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};

// MPEG-1: picks the cheapest legal scalefac_compress and sets part2_bits;
// may switch on preflag and lower the scalefactors of bands 11..20 by the
// pre-emphasis. Returns 0, or 2 when no scalefac_compress fits (part2_bits
// is then 100000).
int scalefactor_bits_mpeg1(ScaleFactors& sf, GranuleInfo& gi);

// MPEG-2/2.5: returns 0 and sets part2_bits, scalefac_compress, slen and
// partition_row, or returns the number of partitions whose largest value does
// not fit (nothing changes then).
int scalefactor_bits_mpeg2(const ScaleFactors& sf, GranuleInfo& gi);

// The form of the stream's MPEG version; 0 when the scalefactors fit.
int scalefactor_bits(const Configuration& cfg, ScaleFactors& sf, GranuleInfo& gi);

// Final clean-up of granule gr, channel ch once its quantization is decided:
// drops scalefactors of silent bands, halves all-even scalefactors into the
// coarse step, and (MPEG-1, second granule) shares bands with the first
// granule through scfsi. Keeps part2_3_length consistent with part2_bits.
void store_scalefactors(const Configuration& cfg, int gr, int ch, const FrameQuantized& ix, SideInfo& side,
                        FrameScalefactors& sf);

}  // namespace korb
