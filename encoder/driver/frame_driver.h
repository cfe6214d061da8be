// Codes one MPEG frame from the start of the frame buffer: analysis, block
// types, transform, mid/side decision, rate control, formatting, copy-out.
//
// A frame goes through two stages: the analysis (model, threshold
// adjustment, filterbank, mid/side decision), which reads only the samples,
// the configuration and its own AnalysisState, and the coding (rate control,
// formatting), which reads only what the analysis hands over in a
// FrameAnalysis and the coding's own state. So the analysis of the next
// frame may run while this one is coded (second_thread.h).
#pragma once
#include <array>
#include <cstdint>

#include "quantize/frame_records.h"

namespace korb {

struct AnalysisState;
struct Configuration;
struct EncoderFlags;

// What the analysis of one frame hands to its coding.
struct FrameAnalysis {
    int result = 0;  // 0, or -4 when the psychoacoustic model failed
    FramePsyRatio ratio_lr, ratio_ms;
    std::array<std::array<double, 2>, 2> pe{}, pe_ms{};  // the chosen set smoothed where the tuned model does
    std::array<double, 2> ms_energy_ratio{0.5, 0.5};
    FrameSpectrum xr;
    std::array<std::array<int, 2>, 2> block_type{};
    int mid_side_frame = 0;
    AnalysedFrameValues values;
};

// The analysis of the frame at left/right (the channel buffers at offset 0).
// Returns FrameAnalysis::result.
int analyse_frame(const Configuration& cfg, AnalysisState& st, const float* left, const float* right,
                  FrameAnalysis& analysis);

// The same analysis in steps that run one after the other on the analysis'
// state (the model for each granule, then the rest), so that a thread can
// do other work between them. The record carries the working values from
// step to step; a fresh one starts a frame.
struct AnalysisSteps {
    int next = 0;  // the step to run next
    bool check_ms = false;
    std::array<std::array<double, 4>, 2> energy{};
    double ms_ratio_prev = 0, ms_ratio_next = 0;
};

// Runs the next step of the analysis of the frame at left/right; true once
// the analysis of the frame has ended, as FrameAnalysis::result tells.
bool analyse_frame_step(const Configuration& cfg, AnalysisState& st, const float* left, const float* right,
                        FrameAnalysis& analysis, AnalysisSteps& steps);

// The coding of an analysed frame: bytes copied out (>= 0), -1 when the
// output buffer is too small, -4 when the psychoacoustic model failed.
int code_frame(EncoderFlags& flags, FrameAnalysis& analysis, uint8_t* out, int capacity);

// Both stages, one after the other.
int encode_frame(EncoderFlags& flags, const float* left, const float* right, uint8_t* out, int capacity);

}  // namespace korb
