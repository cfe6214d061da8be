// Tuning block of the variable-bitrate quantizer.
#pragma once

namespace korb {

struct VbrTuning {
    int quant_mode = 0;
    double mask_adjust_db = 0;
    int smooth = 0;
    int enabled = 0;
};

}  // namespace korb
