// The constant-bitrate frame loop.
#pragma once
#include "quantize/frame_records.h"

namespace korb {

struct CodingState;
struct Configuration;

// Codes one frame at the current bitrate_index: fills st.side_info, ix
// (signed) and the scalefactors. pe and ms_energy_ratio come from the frame
// driver; xr is converted to mid/side in place for mid/side frames.
void cbr_frame_loop(const Configuration& cfg, CodingState& st, const std::array<std::array<double, 2>, 2>& pe,
                    const std::array<double, 2>& ms_energy_ratio, FrameSpectrum& xr, const FramePsyRatio& ratio,
                    FrameQuantized& ix, FrameScalefactors& scalefactors);

}  // namespace korb
