// The absolute threshold of hearing: formulas, energies in the scale of the
// spectral lines, band tables, equal-loudness weights and the automatic
// adjustment for quiet passages.
#pragma once
#include <array>

namespace korb {

struct AnalysisState;
struct AthState;
struct Configuration;

// ATH in dB of the formula selected by ath_formula; frequency -1 asks for the
// level at the formula's most sensitive frequency.
double ath_db(double frequency, const Configuration& cfg);
// 10^((ath_db + offset - ath_drop_db)/10), offset -114 dB (default model) or -100 dB (tuned).
double ath_energy(double frequency, const Configuration& cfg);
// Fills the configuration's BandThresholds for the quantizer.
void ath_tables(Configuration& cfg);
// Per-line value in the scale of the FFT power spectrum, for the psychoacoustic partitions.
double ath_partition_energy(double frequency, const Configuration& cfg);
// Equal-loudness weighted power of one long FFT power spectrum (513 lines).
double loudness_estimate(const float* energy, const Configuration& cfg, AthState& ath);
// Loudness of granule gr, channel ch for the adjustment: takes the estimate of
// the granule before and keeps this spectrum's (513 lines) for the next one.
void ath_update_loudness(const Configuration& cfg, AnalysisState& st, int gr, int ch, const float* energy);
// Once per frame: updates AthState::adjust from the frame's loudness.
// total_energy is [granule][analysis channel].
void ath_adjust(const Configuration& cfg, AnalysisState& st, const std::array<std::array<double, 4>, 2>& total_energy);

}  // namespace korb
