#include "analysis/level_index.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace korb {

namespace {

constexpr int INDEX_BEYOND = 25;

// The index changes where |16 log10 x| crosses k + 0.5, that is where x
// crosses 10^(k + 0.5)/16 above 1 and 10^-(k + 0.5)/16 below it.
struct IndexCrossings {
    std::array<double, INDEX_BEYOND> above_one{}, below_one{};
    IndexCrossings() {
        for (int k = 0; k < INDEX_BEYOND; k++) {
            above_one[k] = std::pow(10.0, (k + 0.5) / 16);
            below_one[k] = std::pow(10.0, -(k + 0.5) / 16);
        }
    }
};

const IndexCrossings crossings;

}  // namespace

int level_index_without_log(double x) {
    constexpr double m = LEVEL_INDEX_MARGIN;
    const auto& above = crossings.above_one;
    const auto& below = crossings.below_one;
    if (x >= 1) {
        // k crossings at or below x: index k.
        const int k = static_cast<int>(
            std::partition_point(above.begin(), above.end(), [x](double t) { return t <= x; }) - above.begin());
        if (k < INDEX_BEYOND && x > above[k] * (1 - m)) return -1;
        if (k > 0 && x < above[k - 1] * (1 + m)) return -1;
        return k;
    }
    if (!(x >= 0)) return -1;
    const int k = static_cast<int>(
        std::partition_point(below.begin(), below.end(), [x](double t) { return t >= x; }) - below.begin());
    if (k < INDEX_BEYOND && x < below[k] * (1 + m)) return -1;
    if (k > 0 && x > below[k - 1] * (1 - m)) return -1;
    return k;
}

}  // namespace korb
