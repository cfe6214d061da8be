// The granule runner that the frame driver hands the rate control when the
// analysis runs on a second thread: that thread codes some of the granules
// while it has no frame to analyse, and the frame ends as the one
// granule-by-granule pass leaves it.
#pragma once
#include "quantize/granule_runner.h"

namespace korb {

const GranuleRunner& shared_granules();

}  // namespace korb
