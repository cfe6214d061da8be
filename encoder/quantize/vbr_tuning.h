// The noise measures that the direct quantizer's tuning chooses from.
#pragma once

namespace korb {

// The noise measure of the direct quantizer's band search (quant_mode) chosen
// by a selector 0..4 (noise_comparison, or the preset tuning's comparison);
// other selectors choose 2, as selector 0 does.
constexpr int noise_measure_of(int selector) {
    switch (selector) {
        case 1: return 1;
        case 2: return 0;
        case 3: return 3;
        case 4: return 6;
        default: return 2;
    }
}

}  // namespace korb
