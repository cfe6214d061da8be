// The loudness meter of the sample intake (ReplayGain): EBU R128 block
// energies and the sample peak of every sample the intake takes in.
#pragma once
#include <cstdint>

#include "korb.h"

namespace korb {

struct LoudnessMeter;
struct LoudnessMeterDeleter {
    void operator()(LoudnessMeter* meter) const;
};

// A meter for the configured output rate and coded channels, with its
// buffers allocated once; null when memory runs out.
LoudnessMeter* loudness_meter_new(int rate_hz, int channels);

// Measures count samples per channel (in 16-bit units) of the channel arrays.
void loudness_measure(LoudnessMeter& meter, const float* const channels[2], int count);

// Hands the measurement so far over and starts a new one. -2 when memory for
// the new one runs out (the meter then measures nothing more).
int loudness_take(LoudnessMeter& meter, TrackLoudness& loudness);

}  // namespace korb
