// The runner that codes the granules of a frame in order on this thread.
#include "quantize/granule_runner.h"

#include "state.h"

namespace korb {

namespace {

void run_in_order(EncoderFlags& flags, GranuleCoder code, void* context) {
    const EncoderState& st = *flags.state;
    for (int gr = 0; gr < st.config.granules_per_frame; ++gr)
        for (int ch = 0; ch < st.config.coded_channels; ++ch) code(context, flags, gr, ch);
}

const GranuleRunner in_order{run_in_order};

}  // namespace

const GranuleRunner& sequential_granules() { return in_order; }

}  // namespace korb
