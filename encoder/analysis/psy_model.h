// The psychoacoustic models, default and tuned: masking thresholds,
// perceptual entropy, block types and the mid/side ratio, one granule late.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct AnalysisState;
struct Configuration;

struct PsyResult {
    double ms_ratio = 0;       // ratio for this granule
    double ms_ratio_next = 0;  // newly computed long-block ratio
    std::array<double, 2> pe{};
    std::array<double, 2> pe_ms{};
    std::array<double, 4> total_energy{};  // left, right, mid, side
    std::array<int, 2> block_type{};
};

// Analyses granule gr; buf0/buf1 point at the psychoacoustic sample pointer of
// each channel (576 * gr + 304 into the channel buffers). Writes ratio_lr[gr]
// and ratio_ms[gr]. Returns 0, non-zero on failure.
int psy_analyze(const Configuration& cfg, AnalysisState& st, const float* buf0, const float* buf1, int gr,
                FramePsyRatio& ratio_lr, FramePsyRatio& ratio_ms, PsyResult& result);

// The tuned variant, used instead of psy_analyze when use_tuned_model is set:
// same arguments and the same one-granule delay. It leaves ms_ratio and
// ms_ratio_next alone and, with a preset tuning active, writes the
// analysis' comparison. Returns 0, non-zero on failure.
int psy_analyze_tuned(const Configuration& cfg, AnalysisState& st, const float* buf0, const float* buf1, int gr,
                      FramePsyRatio& ratio_lr, FramePsyRatio& ratio_ms, PsyResult& result);

}  // namespace korb
