/*
 * Computes the quantizer's power and step tables once per process; until build_quant_tables has
 * returned the arrays hold zeros, so lookups must come after it.
 */
#include "quantize/quant_tables.h"

#include <cmath>
#include <mutex>

namespace korb {

std::array<double, GAIN_STEPS> quant_step;
std::array<double, GAIN_STEPS> dequant_step;
std::array<double, GAIN_STEPS> quant_step_inverse;
std::array<double, POW43_ENTRIES> pow_four_thirds;
std::array<double, POW43_ENTRIES> rounding_offsets;

namespace {

void fill_quant_tables() {
    for (int k = 0; k < POW43_ENTRIES; ++k) pow_four_thirds[k] = std::pow(static_cast<double>(k), 4.0 / 3.0);
    rounding_offsets[0] = 0;
    // Starts at 1 because entry k needs entry k - 1. For k = 1 the offset is 0.5 - 0.5^0.75, about
    // -0.0946.
    for (int k = 1; k < POW43_ENTRIES; ++k)
        rounding_offsets[k] =
            k - 0.5 - std::pow(0.5 * (pow_four_thirds[k - 1] + pow_four_thirds[k]), 0.75);
    for (int k = 0; k < GAIN_STEPS; ++k) {
        quant_step[k] = std::pow(2.0, -0.1875 * (k - 210));
        dequant_step[k] = std::pow(2.0, 0.25 * (k - 210));
        quant_step_inverse[k] = std::pow(2.0, 0.1875 * (k - 210));
    }
}

}  // namespace

// Encoders on other threads may be reading the tables already.
void build_quant_tables() {
    static std::once_flag built;
    std::call_once(built, fill_quant_tables);
}

}  // namespace korb
