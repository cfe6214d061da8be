// One-time set-up of the psychoacoustic models: partitions of the long and
// short FFT, spreading function, minimum masking ratios, partition ATH,
// short-block SNR offsets, band-to-partition mapping, stereo demasking and the
// start values of the state carried from granule to granule.
#pragma once

namespace korb {

struct AnalysisState;
struct Configuration;

// Returns 0, or -1 when the spreading storage cannot be allocated.
int psy_setup(const Configuration& cfg, AnalysisState& st);

}  // namespace korb
