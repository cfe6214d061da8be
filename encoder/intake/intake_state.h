// The intake's own state: the frame buffers it fills, the samples it has
// taken and measured, and the resampler's memory.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "common/owned_block.h"
#include "intake/loudness_meter.h"

namespace korb {

constexpr int FRAME_BUFFER_SAMPLES = 3984;
// The samples of each channel waiting to be coded, from the start of the next frame.
using FrameBuffer = std::array<std::array<float, FRAME_BUFFER_SAMPLES>, 2>;
// Frames in flight with the analysis on a second thread: one being coded, and
// up to two handed over, or being filled, for the analysis.
constexpr int FRAME_BUFFERS = 3;

struct IntakeState {
    // Frame buffers, filled in turn: while the intake fills one, the analysis
    // on a second thread may still read the frames handed over from the
    // others (second_thread.h). frame_buffer() gives the one filling.
    std::array<FrameBuffer, FRAME_BUFFERS> frame_buffers{};
    int filling_buffer = 0;
    int buffered_samples = 528;
    int samples_to_encode = 1728;
    int64_t input_samples_taken = 0;  // real input samples per channel since the last reset
    std::vector<float> intake_left, intake_right;  // int32 samples converted to float
    // The ReplayGain measurement (null when off), and the output samples of
    // the stream it has measured since the last reset.
    StageBlock<LoudnessMeter, LoudnessMeterDeleter> loudness;
    int64_t measured_samples = 0;

    // The resampler's tables and history.
    int resampler_ready = 0;
    std::array<std::vector<float>, 2> resample_history;
    std::vector<std::vector<float>> resample_filters;
    std::array<double, 2> resample_time{};
};

// The frame buffer the intake fills.
inline FrameBuffer& frame_buffer(IntakeState& intake) { return intake.frame_buffers[intake.filling_buffer]; }

}  // namespace korb
