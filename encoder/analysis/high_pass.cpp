#include "analysis/high_pass.h"

#include <algorithm>

namespace korb {

void high_pass_portable(const float* p, HighPassed& out) {
    // Tap by tap over all outputs, so that the compiler can work on several
    // outputs at once; each output still adds its taps in order.
    std::array<double, HIGHPASS_COMPUTED> sum{};
    for (int t = 0; t < HIGHPASS_TAPS; t++) {
        const double tap = HIGHPASS[t];
        const float* x = p + HIGHPASS_START + t;
        for (int i = 0; i < HIGHPASS_COMPUTED; i++) sum[i] += tap * x[i];
    }
    for (int i = 0; i < HIGHPASS_COMPUTED; i++) out[i] = static_cast<float>(sum[i]);
    std::fill(out.begin() + HIGHPASS_COMPUTED, out.end(), 0.0f);
}

}  // namespace korb
