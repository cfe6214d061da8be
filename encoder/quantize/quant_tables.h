// Power and step-size tables of the quantizer. They are the same for every
// encoder, so one process-wide copy is built by build_quant_tables and only
// read afterwards.
#pragma once
#include <array>

namespace korb {

constexpr int GAIN_STEPS = 330;          // gain indexes covered by the step tables
constexpr int POW43_ENTRIES = 8208;      // magnitudes covered by the 4/3-power tables
constexpr int LARGEST_MAGNITUDE = 8206;  // 15 + 8191, the most table 23 or 31 can code

// 2^(-0.1875 (k - 210)): multiplies |xr|^(3/4) at global gain k.
extern std::array<double, GAIN_STEPS> quant_step;
// 2^(0.25 (k - 210)): the step size of global gain k in the xr domain.
extern std::array<double, GAIN_STEPS> dequant_step;
// 2^(0.1875 (k - 210)).
extern std::array<double, GAIN_STEPS> quant_step_inverse;
// k^(4/3).
extern std::array<double, POW43_ENTRIES> pow_four_thirds;
// Offsets that move the rounding thresholds of the "xr^3/4" quantizer to the
// midpoints between reconstructed amplitudes.
extern std::array<double, POW43_ENTRIES> rounding_offsets;

// Fills the tables the first time it is called, whatever the thread.
void build_quant_tables();

}  // namespace korb
