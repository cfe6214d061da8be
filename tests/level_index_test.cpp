// The tuned model's level-difference index by comparisons: wherever it gives
// an index, it is the one the logarithm gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analysis/level_index.h"
#include "common/numeric.h"

namespace korb {
namespace {

// The tuned model's own computation of the index.
int index_by_log(double x) {
    double r = 10 * std::log10(x) * 0.1;
    return std::min(round_even(std::fabs(16 * r)), 25);
}

TEST(LevelIndex, ComparisonsGiveTheIndexOfTheLogarithm) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> exponent(-40, 40);
    int decided = 0;
    for (int n = 0; n < 200000; ++n) {
        const double x = std::pow(10.0, exponent(rng) / 16);
        const int i = level_index_without_log(x);
        if (i < 0) continue;
        ++decided;
        ASSERT_EQ(i, index_by_log(x)) << "x = " << x;
    }
    EXPECT_GT(decided, 199000);  // almost every value is decided without the logarithm
}

TEST(LevelIndex, CloseToACrossingTheLogarithmDecides) {
    for (int k = 0; k < 25; ++k)
        for (int sign : {1, -1}) {
            const double at = std::pow(10.0, sign * (k + 0.5) / 16);
            for (double step : {0.0, 1e-15, -1e-15, 1e-13, -1e-13}) {
                const double x = at * (1 + step);
                const int i = level_index_without_log(x);
                EXPECT_EQ(i, -1) << "x = " << x;
            }
            // Just outside the margin the comparisons decide again, rightly.
            for (double step : {1e-11, -1e-11}) {
                const double x = at * (1 + step);
                const int i = level_index_without_log(x);
                ASSERT_GE(i, 0) << "x = " << x;
                EXPECT_EQ(i, index_by_log(x)) << "x = " << x;
            }
        }
}

TEST(LevelIndex, EndsOfTheRange) {
    EXPECT_EQ(level_index_without_log(1.0), 0);
    EXPECT_EQ(level_index_without_log(0.0), 25);  // the logarithm is -inf: beyond every table
    EXPECT_EQ(level_index_without_log(std::numeric_limits<double>::infinity()), 25);
    EXPECT_EQ(level_index_without_log(1e300), 25);
    EXPECT_EQ(level_index_without_log(1e-300), 25);
    EXPECT_EQ(level_index_without_log(std::nan("")), -1);
}

}  // namespace
}  // namespace korb
