// The set-up of the polyphase lowpass and highpass filters, which the
// filterbank applies as per-subband gains.
#pragma once
#include "korb.h"

namespace korb {

// Snaps the lowpass and highpass edges of the configuration to the 32
// subbands and computes the subband gains of their transition bands.
void filter_setup(EncoderFlags& flags);

}  // namespace korb
