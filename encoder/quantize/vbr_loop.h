// The variable-bitrate frame loop of the modes VbrSearch and VbrDirect: every frame gets
// the smallest bitrate that holds the quantization the masking asks for.
#pragma once
#include <array>

#include "quantize/frame_records.h"
#include "quantize/granule_runner.h"
#include "quantize/quantize.h"

namespace korb {

struct CodingState;
struct Configuration;

// What the loop may spend on one frame.
struct VbrFrameLimits {
    std::array<std::array<AllowedNoise, 2>, 2> allowed{};  // [granule][channel]
    std::array<int, 16> frame_capacity{};  // main-data bits by bitrate index 1..vbr_max_index
    int silence_channel_bits = 0;          // per channel at bitrate index 1
    int min_rate_channel_bits = 0;         // per channel at vbr_min_index, at least 126
    std::array<std::array<int, 2>, 2> floor_bits{};
    std::array<std::array<int, 2>, 2> ceiling_bits{};
    std::array<std::array<int, 2>, 2> bands_above_ath{};
};

// Fills the limits of the frame; converts xr to mid/side for mid/side frames.
// Returns 1 when no granule and channel has a band above the threshold of
// hearing, else 0.
int vbr_bit_limits(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                   const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                   VbrFrameLimits& limits);

// The bits a granule and channel is expected to need at least, from the
// number of its bands above the threshold of hearing and its perceptual
// entropy; the side channel of a mid/side granule needs the fewer the less
// energy it carries.
int lowest_bits_estimate(const Configuration& cfg, int bands_above_ath, double pe, int block_type, bool side_channel,
                         double ms_energy_ratio);

// The VbrSearch search for the fewest bits at which the outer loop leaves no band
// distorted: a bisection on the bit target between the frame limits.
struct BitTargetSearch {
    int min_bits;
    int max_bits;
    int target;      // the next target to try
    bool found;      // a clean quantization was found
};
BitTargetSearch bit_target_search_start(int floor_bits, int ceiling_bits);
// Takes the result of the target just tried; false when the search is over.
bool bit_target_search_next(BitTargetSearch& search, bool clean, int bits);

// A frame that does not fit the highest bitrate is tried again with more
// allowed noise (the more the higher the band) and 10 % lower ceilings.
// Returns false when no ceiling could be lowered any further.
bool raise_vbr_pressure(const Configuration& cfg, const CodingState& st, VbrFrameLimits& limits);

// Once the bitrate of a frame whose granules use used_bits is chosen, the bits
// that would otherwise become stuffing go to the granules and channels with
// bands above the threshold of hearing, in equal shares: each is quantized
// again for its larger target (and keeps its first result when that does not
// hold more bits within the target).
void spend_frame_surplus(const Configuration& cfg, CodingState& st, const VbrFrameLimits& limits, int capacity,
                         int granule_mean_bits, int used_bits, const FrameSpectrum& xr, FrameQuantized& ix,
                         FrameScalefactors& scalefactors);

// Codes one frame and sets bitrate_index; fills st.side_info, ix (signed) and
// the scalefactors. xr is converted to mid/side in place for mid/side frames.
// The granules of each try are coded by the runner.
void vbr_frame_loop(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors,
                    const GranuleRunner& granules = sequential_granules());

}  // namespace korb
