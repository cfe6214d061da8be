#include "analysis/level_index.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace korb {

namespace {

constexpr int INDEX_BEYOND = 25;

// The index changes where |16 log10 x| crosses k + 0.5, that is where x
// crosses 10^((k + 0.5)/16) above 1 and 10^(-(k + 0.5)/16) below it; the
// outermost crossings lie between 2^-6 and 2^6, and neighbouring ones a
// factor 10^(1/16) (15 %) apart.
constexpr int LOWEST_EXPONENT = -6, HIGHEST_EXPONENT = 6;
constexpr int MANTISSA_BITS = 6;  // buckets of at most 1.6 % per binade

// Per bucket of x (binade and leading mantissa bits): the index below and
// above the one crossing whose margin reaches into the bucket, or the same
// index twice and no crossing.
struct Buckets {
    static constexpr int COUNT = (HIGHEST_EXPONENT - LOWEST_EXPONENT) << MANTISSA_BITS;
    std::array<double, COUNT> crossing{};  // 0: none
    std::array<int8_t, COUNT> below{}, above{};

    Buckets() {
        std::array<double, 2 * INDEX_BEYOND> points;  // ascending
        for (int k = 0; k < INDEX_BEYOND; k++) {
            points[INDEX_BEYOND - 1 - k] = std::pow(10.0, -(k + 0.5) / 16);
            points[INDEX_BEYOND + k] = std::pow(10.0, (k + 0.5) / 16);
        }
        // The index just above points[p] (p = -1: below the lowest).
        auto index_above = [](int p) { return p < INDEX_BEYOND ? INDEX_BEYOND - 1 - p : p - INDEX_BEYOND + 1; };
        for (int n = 0; n < COUNT; n++) {
            const double lo = std::ldexp(1.0 + (n % (1 << MANTISSA_BITS)) * std::ldexp(1.0, -MANTISSA_BITS),
                                         LOWEST_EXPONENT + (n >> MANTISSA_BITS));
            const double hi = lo * (1 + std::ldexp(1.0, -MANTISSA_BITS) / (1 + (n % (1 << MANTISSA_BITS)) *
                                                                                std::ldexp(1.0, -MANTISSA_BITS)));
            int p = -1;  // last point below the bucket
            while (p + 1 < 2 * INDEX_BEYOND && points[p + 1] < lo) p++;
            below[n] = above[n] = static_cast<int8_t>(p < 0 ? INDEX_BEYOND : index_above(p));
            for (int q = 0; q < 2 * INDEX_BEYOND; q++) {
                const double t = points[q];
                if (t * (1 + 2 * LEVEL_INDEX_MARGIN) < lo || t * (1 - 2 * LEVEL_INDEX_MARGIN) >= hi) continue;
                crossing[n] = t;
                below[n] = static_cast<int8_t>(q == 0 ? INDEX_BEYOND : index_above(q - 1));
                above[n] = static_cast<int8_t>(index_above(q));
            }
        }
    }
};

const Buckets buckets;

}  // namespace

int level_index_without_log(double x) {
    if (!(x >= 0)) return -1;
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const int exponent = static_cast<int>(bits >> 52) - 1023;  // x >= 0: no sign bit
    // Below 2^-6 (zero and subnormals too) and from 2^6 on (infinity too)
    // there is no crossing: beyond the tables.
    if (exponent < LOWEST_EXPONENT || exponent >= HIGHEST_EXPONENT) return INDEX_BEYOND;
    const int n = ((exponent - LOWEST_EXPONENT) << MANTISSA_BITS) | static_cast<int>((bits >> (52 - MANTISSA_BITS)) & ((1 << MANTISSA_BITS) - 1));
    const double t = buckets.crossing[n];
    if (t == 0) return buckets.below[n];
    if (std::fabs(x - t) <= LEVEL_INDEX_MARGIN * t) return -1;
    return x < t ? buckets.below[n] : buckets.above[n];
}

}  // namespace korb
