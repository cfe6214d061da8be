// The hybrid analysis filterbank: 32-band polyphase filterbank, MDCT per
// subband and the encoder-side aliasing reduction, with the polyphase
// lowpass/highpass fades.
#pragma once
#include "quantize/frame_records.h"

namespace korb {

struct EncoderState;

// Analyses every granule and coded channel of a frame into xr. ch0/ch1 point at
// offset 0 of each channel's sample buffer (576 * granules + 480 samples are
// read). Block types come from st.side_info.granules[gr][ch].block_type.
void polyphase_mdct_frame(EncoderState& st, const float* ch0, const float* ch1, FrameSpectrum& xr);

}  // namespace korb
