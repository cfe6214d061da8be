// The tuned model's level-difference index round(|16 log10 x|) (ties to
// even), found by comparisons instead of a logarithm wherever that gives
// the same index as computing it.
#pragma once

namespace korb {

// Relative distance from a rounding point of the index within which
// level_index_without_log leaves the decision to the logarithm. It is a
// thousand times more than the rounding of the logarithm (a few units in the
// last place) and of the products around it can move a result; the same
// margin serves the comparisons of levels with their limits.
constexpr double LEVEL_INDEX_MARGIN = 1e-12;

// The index for x >= 0, or -1 when x lies within LEVEL_INDEX_MARGIN of a
// point where it changes (or is NaN): then only the computation itself tells.
// Indexes above 24 all come back as 25.
int level_index_without_log(double x);

}  // namespace korb
