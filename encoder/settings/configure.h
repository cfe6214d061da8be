// Rules of the parameter setup that other stages and tests use.
#pragma once

namespace korb {

// Lowpass limit in Hz for a bit budget: channels factor 1 mono, 2 joint
// stereo, 3 stereo and dual channel.
double bandwidth_rule(int bits_per_second, double channels_factor, int rate_hz);

}  // namespace korb
