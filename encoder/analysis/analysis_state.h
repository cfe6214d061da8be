// The analysis' own state: the model's history and tables, the threshold of
// hearing and its adjustment, the filterbank's history. Only the analysis
// writes it; on a second thread (driver/second_thread.h) it owns one of its own.
#pragma once
#include <array>

#include "analysis/ath_state.h"
#include "analysis/psy_state.h"
#include "common/owned_block.h"

namespace korb {

struct AnalysisState {
    int analysis_started = 0;  // the analysis of the first frame has begun
    CopiedBlock<AthState> ath;
    CopiedBlock<PsyTuning> psy_tuning;
    PsyState psy;
    std::array<std::array<float, 2>, 2> loudness_sq{};  // [granule][channel], one granule late
    std::array<float, 2> loudness_sq_saved{};
    // Filterbank: [channel][half][slot][subband in transform order].
    std::array<std::array<std::array<std::array<double, 32>, 18>, 2>, 2> subband_history{};
    std::array<double, 2> ms_ratio{};                // the mid/side energy ratio of each granule
    std::array<float, 19> pe_history{};              // the tuned model's mean pe of the last frames
    std::array<std::array<int, 2>, 2> block_type{};  // [granule][channel] of the frame analysed last
    // The tuned model's NoiseComparison of the frame (PresetTune), and whether
    // the loudness stood high at the last reset of the threshold adjustment.
    int comparison = 0;
    int loud_at_reset = 0;
    // The coding's bit reservoir after the frame before, which the tuned
    // model's pre-echo control follows at a constant bitrate; the frame
    // driver hands it over before each analysis of such a frame.
    int reservoir_bits = 0;
    int reservoir_capacity = 0;
};

}  // namespace korb
