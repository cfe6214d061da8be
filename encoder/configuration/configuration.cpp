// The masking scale that the coding and the tuned model both take from the configuration.
#include "configuration/configuration.h"

#include <cmath>

#include "quantize/frame_records.h"

namespace korb {

double masking_scale(const Configuration& config, double pe, int block_type) {
    double adjust = 0;
    if (config.vbr_mode == VbrSearch && config.use_tuned_model) {
        const double s = 1 / (1 + std::exp(3.5 - pe / 300));
        adjust = block_type == Normal ? 1.28 * s - 0.05 : 2.56 * s - 0.14;
    }
    return std::pow(10.0, (config.vbr_tuning->mask_adjust_db - adjust) * 0.1);
}

}  // namespace korb
