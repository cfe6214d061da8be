// The runner that codes the granules of a frame in order on this thread.
#include "quantize/granule_runner.h"

#include "configuration/configuration.h"
#include "quantize/coding_state.h"

namespace korb {

namespace {

void run_in_order(const GranuleRunner&, const Configuration& cfg, CodingState& st, GranuleCoder code, void* context) {
    for (int gr = 0; gr < cfg.granules_per_frame; ++gr)
        for (int ch = 0; ch < cfg.coded_channels; ++ch) code(context, cfg, st, gr, ch);
}

const GranuleRunner in_order{run_in_order};

}  // namespace

const GranuleRunner& sequential_granules() { return in_order; }

}  // namespace korb
