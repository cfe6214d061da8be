// The encoder's internal state: one block per encoder, owned by EncoderFlags.
// It owns the settled configuration (derive_configuration), the analysis'
// state, the coding's state, and the fields of the intake, the frame driver,
// the bitstream and the tags in the sections below.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/analysis_state.h"
#include "bitstream/bit_buffer.h"
#include "common/messages.h"
#include "common/owned_block.h"
#include "configuration/configuration.h"
#include "driver/second_thread_owner.h"
#include "intake/loudness_meter.h"
#include "korb.h"
#include "quantize/coding_state.h"
#include "quantize/frame_records.h"
#include "tags/id3_settings.h"

namespace korb {

constexpr uint32_t ENCODER_STATE_MAGIC = 0xFFF88E3Bu;
constexpr int FRAME_BUFFER_SAMPLES = 3984;
// The samples of each channel waiting to be coded, from the start of the next frame.
using FrameBuffer = std::array<std::array<float, FRAME_BUFFER_SAMPLES>, 2>;
// Frames in flight with the analysis on a second thread: one being coded, and
// up to two handed over, or being filled, for the analysis.
constexpr int FRAME_BUFFERS = 3;

struct EncoderState {
    uint32_t magic = 0;  // ENCODER_STATE_MAGIC once configured
    Configuration config;    // set by derive_configuration, read-only after it
    AnalysisState analysis;  // the analysis' own (analysis/analysis_state.h)

    // --- sample intake ---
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

    // --- resampling and filters ---
    int resampler_ready = 0;
    std::array<std::vector<float>, 2> resample_history;
    std::vector<std::vector<float>> resample_filters;
    std::array<double, 2> resample_time{};

    // --- frame driver ---
    // Whether the analysis may run on a second thread (second_thread.h),
    // and the thread once it runs.
    int parallel_analysis = 1;
    StageBlock<SecondThread, SecondThreadDeleter> second_thread;
    int driver_started = 0;  // the coding of the first frame has begun
    std::array<std::array<int, 5>, 16> bitrate_histogram{};

    CodingState coding;  // the coding's own (quantize/coding_state.h)

    StreamOutput output;  // what the bitstream writes into (bitstream/bit_buffer.h)

    // --- stream tags ---
    Id3Settings id3;
    // VBR header frame log: cumulative kbps sums, one entry per log_step
    // frames. 64-bit, so that streams of any length cannot overflow the sums.
    StageBlock<int64_t[]> frame_log;
    int log_size = 0;
    int log_count = 0;
    int log_step = 1;
    int log_pending = 0;
    int64_t log_sum = 0;
};

// The frame buffer the intake fills.
inline FrameBuffer& frame_buffer(EncoderState& st) { return st.frame_buffers[st.filling_buffer]; }

}  // namespace korb
