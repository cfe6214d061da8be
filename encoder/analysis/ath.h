// The absolute threshold of hearing: formulas, energies in the scale of the
// spectral lines, band tables, equal-loudness weights and the automatic
// adjustment for quiet passages.
#pragma once
#include <array>

namespace korb {

struct EncoderFlags;

// ATH in dB of the formula selected by ath_formula; frequency -1 asks for the
// level at the formula's most sensitive frequency.
double ath_db(double frequency, const EncoderFlags& flags);
// 10^((ath_db + offset - ath_drop_db)/10), offset -114 dB (default model) or -100 dB (tuned).
double ath_energy(double frequency, const EncoderFlags& flags);
// Fills the state's BandThresholds for the quantizer.
void ath_tables(EncoderFlags& flags);
// Per-line value in the scale of the FFT power spectrum, for the psychoacoustic partitions.
double ath_partition_energy(double frequency, const EncoderFlags& flags);
// Equal-loudness weighted power of one long FFT power spectrum (513 lines).
double loudness_estimate(const float* energy, EncoderFlags& flags);
// Loudness of granule gr, channel ch for the adjustment: takes the estimate of
// the granule before and keeps this spectrum's (513 lines) for the next one.
void ath_update_loudness(EncoderFlags& flags, int gr, int ch, const float* energy);
// Once per frame: updates AthState::adjust from the frame's loudness.
// total_energy is [granule][analysis channel].
void ath_adjust(EncoderFlags& flags, const std::array<std::array<double, 4>, 2>& total_energy);

}  // namespace korb
