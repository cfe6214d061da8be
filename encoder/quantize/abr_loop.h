// The average-bitrate frame loop: every granule and channel gets a bit target
// from the average bitrate, is quantized once at that target, and the frame
// takes the lowest bitrate that holds the bits actually used.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct CodingState;
struct Configuration;

struct AbrTargets {
    std::array<std::array<int, 2>, 2> bits{};  // [granule][channel], at most 4095 each
    int silence_channel_bits = 0;              // per channel at bitrate index 1
    int highest_capacity = 0;                  // main-data bits the highest bitrate offers
};

// Targets of the frame: the average bits per granule and channel, a little
// less for easily compressed material, more for a high perceptual entropy,
// scaled down to what the highest allowed bitrate can hold.
void abr_bit_targets(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                     const std::array<double, 2>& ms_energy_ratio, AbrTargets& targets);

// Codes one frame and sets bitrate_index; fills st.side_info, ix (signed) and
// the scalefactors. xr is converted to mid/side in place for mid/side frames.
void abr_frame_loop(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors);

}  // namespace korb
