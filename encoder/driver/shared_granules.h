// The granule runner that the frame driver hands the rate control when the
// analysis runs on a second thread: that thread codes some of the granules
// while it has no frame to analyse, and the frame ends as the one
// granule-by-granule pass leaves it.
#pragma once
#include "quantize/granule_runner.h"

namespace korb {

struct EncoderFlags;

// The runner of the encoder whose second thread takes up the granules.
GranuleRunner shared_granules(EncoderFlags& flags);

}  // namespace korb
