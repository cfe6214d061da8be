// Conversions shared by the encoder: every float-to-integer conversion rounds
// to the nearest integer, ties to even, unless a stage says otherwise.
#pragma once
#include <climits>
#include <cmath>

namespace korb {

// Saturates outside the int range (NaN gives 0), so settings from the command
// line can never make a conversion undefined.
inline int round_even(double x) {
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return INT_MAX;
    if (x <= -2147483648.0) return INT_MIN;
    return static_cast<int>(std::nearbyint(x));
}

}  // namespace korb
