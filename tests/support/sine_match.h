// Comparing a gapless decode with the sine that was encoded.
#pragma once
#include "mp3_decode.h"

namespace korb::test {

// Ratio in dB of the sine amplitude * sin(2 pi hz i / rate) (full scale 1.0)
// to the decoded channel's difference from it, over samples [from, from + count).
// A decode with the delays cut off has the sine in place, so any shift counts
// as error.
double sine_snr_db(const Decoded& d, int channel, double amplitude, double hz, long from, long count);

}  // namespace korb::test
