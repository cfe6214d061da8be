// The model's threshold-of-hearing record: partition thresholds and the
// automatic adjustment for quiet passages (the quantizer's band thresholds
// are part of the configuration).
#pragma once
#include <array>

namespace korb {

struct AthState {
    int adjust_type = 0;  // 0 none, 1..3 the adjustment scheme
    double adjust = 0;    // factor applied to the threshold energies (1 = no lowering)
    double adjust_limit = 0;
    double decay = 0;     // per-frame factor of scheme 2
    std::array<double, 64> partition{};  // per long psychoacoustic partition
    // Equal-loudness weights and the formula they were computed for (-1000: none yet).
    std::array<float, 512> loudness_weights{};
    int loudness_weights_formula = -1000;
};

}  // namespace korb
