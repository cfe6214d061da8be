// The set-up of the polyphase lowpass and highpass filters, which the
// filterbank applies as per-subband gains.
#pragma once
#include "korb.h"

namespace korb {

struct Configuration;

// Snaps the lowpass and highpass edges of the configuration to the 32
// subbands and computes the subband gains of their transition bands; a
// highpass too low for subband 0 is turned off in flags too.
void filter_setup(EncoderFlags& flags, Configuration& config);

}  // namespace korb
