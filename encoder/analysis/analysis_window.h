// The standard's 512-tap analysis window of the polyphase filterbank.
#pragma once
#include <array>
#include <cstdint>

namespace korb {

// C[i] * 2^21, exact.
extern const std::array<int32_t, 512> analysis_window_scaled;

inline double analysis_window(int i) { return analysis_window_scaled[i] / 2097152.0; }

}  // namespace korb
