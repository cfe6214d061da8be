// State of the psychoacoustic analysis: FFT tables and spectra, the partition
// set-up and what the model carries from granule to granule.
#pragma once
#include <array>

namespace korb {

// Tuning block of the psychoacoustic model.
struct PsyTuning {
    int tonality_reduction = 0;
    float tonality_limit_hz = 0;
    std::array<double, 64> last_ratio{};  // masking ratio last computed per long partition
};

struct PsyState {
    // Filled in by the psychoacoustic model.
};

}  // namespace korb
