// Option values read as numbers: the whole text must be a decimal number, and
// the number must lie within the option's bounds.
#pragma once
#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>

namespace korb {

// A whole decimal number ("12", "-3", "+7") or a decimal one ("44.1", "-2.5",
// "1e3"). NaN, the infinities and hexadecimal forms are no numbers in either.
// Beyond the range of its type a number saturates, so it falls outside every
// bound below.
std::optional<double> whole_number_in(const char* text);
std::optional<double> decimal_number_in(const char* text);

struct NumberRule {
    bool whole;
    double lowest, highest;
};

// The bounds of the setting's type, for options whose description gives none.
constexpr NumberRule ANY_INT{true, INT_MIN, INT_MAX};
constexpr NumberRule ANY_FLOAT{false, -FLT_MAX, FLT_MAX};
// Any decimal number, infinities of a too large one included: the option
// checks the range itself, with its own message.
constexpr NumberRule ANY_DECIMAL{false, -INFINITY, INFINITY};

enum class NumberCheck { Fits, NoNumber, OutOfRange };

// Reads the text by the rule into value (set only when it fits).
NumberCheck check_number(const char* text, const NumberRule& rule, double& value);

}  // namespace korb
