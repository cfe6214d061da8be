// The encoder's internal state: one block per encoder, owned by EncoderFlags.
// The configuration fields are set by derive_configuration; each stage of the
// encoder keeps its own fields in the sections below.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/ath_state.h"
#include "analysis/psy_state.h"
#include "bitstream/bit_buffer.h"
#include "common/owned_block.h"
#include "driver/second_thread_owner.h"
#include "intake/loudness_meter.h"
#include "korb.h"
#include "quantize/frame_records.h"
#include "quantize/vbr_tuning.h"
#include "tags/id3_settings.h"
#include "vector/vector_routines.h"

namespace korb {

constexpr uint32_t ENCODER_STATE_MAGIC = 0xFFF88E3Bu;
constexpr int FRAME_BUFFER_SAMPLES = 3984;
// The samples of each channel waiting to be coded, from the start of the next frame.
using FrameBuffer = std::array<std::array<float, FRAME_BUFFER_SAMPLES>, 2>;
// Frames in flight with the analysis on a second thread: one being coded, and
// up to two handed over, or being filled, for the analysis.
constexpr int FRAME_BUFFERS = 3;

// Processor features (cpu_features bits).
constexpr int CPU_X87 = 1 << 0;
constexpr int CPU_MMX = 1 << 1;
constexpr int CPU_3DNOW = 1 << 2;
constexpr int CPU_SSE = 1 << 3;
constexpr int CPU_SSE2 = 1 << 4;
constexpr int CPU_AVX2 = 1 << 5;

// Fixed tuning values that presets set and the analysis and rate control read.
struct PresetTune {
    int active = 0;
    // Attack intensities above which the tuned model switches to short
    // blocks: of the left, right and mid channels, and of the side channel.
    int attack_threshold = 0;
    int side_attack_threshold = 0;
    double mid_side_long_scale = 0;  // the mid/side masking fix's scale of the long-block thresholds
    // The NoiseComparison of the frame being analysed: noise_comparison for
    // long blocks, short_block_comparison for short ones, and
    // comparison_past_switch for long blocks once the threshold adjustment
    // reaches ath_adjust_switch (when not negative).
    int comparison = 0;
    // Noise allowances of LowerTotalAndPeak for short blocks.
    double short_total_allowance_db = 0;
    double short_peak_allowance_db = 0;
    double direct_log_slope = 0;  // the direct quantizer's slope, when above 0
    int short_block_comparison = 0;
    int comparison_past_switch = 0;
    double ath_adjust_switch = 0;
    double mid_side_fix_past_switch = 0;  // the mid/side masking fix once the adjustment reaches the switch
    // Whether the loudness at the last reset of the threshold adjustment,
    // lowered by reset_loudness_drop_db, stood above reset_loudness_floor.
    int loud_at_reset = 0;
    double reset_loudness_floor = 0;
    double reset_loudness_drop_db = 0;
};

struct EncoderState {
    // --- configuration (derive_configuration) ---
    uint32_t magic = 0;
    MessageSink message_sink = nullptr;
    MessageSink debug_sink = nullptr;
    MessageSink error_sink = nullptr;
    int cpu_features = 0;
    const VectorRoutines* routines = &vector_routines(0);  // chosen by cpu_features
    int channels_in = 0;
    int coded_channels = 0;
    int granules_per_frame = 0;
    float rate_ratio = 1.0f;
    int rate_index = 0;
    int bitrate_index = 0;
    int vbr_min_index = 1;
    int vbr_max_index = 13;
    int mid_side_frame = 0;  // mode extension of the frame being coded: 0 or 2
    double lowpass_lo = 0, lowpass_hi = 0, highpass_lo = 0, highpass_hi = 0;
    std::array<int, 23> long_band_start{};
    std::array<int, 14> short_band_start{};
    int side_info_bytes = 0;
    int mpeg1_stream = 0;
    int measure_top_band = 0;
    // quality switches
    int polyphase_filter_mode = 0;
    int quant_rounding = 0;  // 0 ISO, 1 xr^3/4
    int shaping_mode = 0;
    int shaping_amplify = 0;
    int psy_model_on = 0;
    int shaping_stop = 0;
    int huffman_search = 0;
    // tuned psychoacoustic variant
    int use_tuned_model = 0;
    int tuned_safe_joint = 0;
    std::array<float, 19> pe_history{};
    float tuned_gain_bass = 0, tuned_gain_alto = 0, tuned_gain_treble = 0, tuned_gain_band21 = 0;
    float ath_sensitivity = 0;
    CopiedBlock<AthState> ath;
    CopiedBlock<VbrTuning> vbr_tuning;
    CopiedBlock<PsyTuning> psy_tuning;
    PresetTune preset_tune;

    // --- sample intake ---
    // Frame buffers, filled in turn: while the intake fills one, the analysis
    // on a second thread may still read the frames handed over from the
    // others (second_thread.h). frame_buffer() gives the one filling.
    std::array<FrameBuffer, FRAME_BUFFERS> frame_buffers{};
    int filling_buffer = 0;
    int buffered_samples = 528;
    int samples_to_encode = 1728;
    int64_t input_samples_taken = 0;  // real input samples per channel since the last reset
    uint16_t music_crc = 0;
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
    int top_band = 32;
    int bottom_band = -1;
    int lp_fade_first = 0, lp_fade_last = -1, hp_fade_first = 0, hp_fade_last = -1;
    std::array<double, 32> lp_fade_gain{};
    std::array<double, 32> hp_fade_gain{};

    // --- frame driver ---
    // Whether the analysis may run on a second thread (second_thread.h),
    // and the thread once it runs.
    int parallel_analysis = 1;
    StageBlock<SecondThread, SecondThreadDeleter> second_thread;
    int driver_started = 0;    // the coding of the first frame has begun
    int analysis_started = 0;  // the analysis of the first frame has begun
    int padding_step = 0;
    int padding_lag = 0;
    int frame_padded = 0;
    std::array<double, 2> ms_ratio{};
    std::array<std::array<int, 5>, 16> bitrate_histogram{};

    // --- filterbank: [channel][half][slot][subband in transform order] ---
    std::array<std::array<std::array<std::array<double, 32>, 18>, 2>, 2> subband_history{};

    // --- psychoacoustic analysis ---
    PsyState psy;
    std::array<std::array<float, 2>, 2> loudness_sq{};  // [granule][channel], one granule late
    std::array<float, 2> loudness_sq_saved{};

    // --- quantization and rate control ---
    BandThresholds band_thresholds;  // set by derive_configuration
    AnalysedFrameValues analysed;    // of the frame being coded
    int quant_tables_ready = 0;
    ScaleFactors substep_flag{};
    double mask_scale = 1.0;  // of the granule being coded
    std::array<std::array<int, 2>, 577> region_split_table{};  // (region0, region1) by big-values length
    int reservoir_bits = 0;
    int reservoir_capacity = 0;
    std::array<int, 2> search_last_gain{180, 180};
    int search_step = 4;
    SideInfo side_info;

    // --- bitstream ---
    BitBuffer bit_buffer;
    HeaderRing header_ring;
    int ancillary_bit = 0;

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

// Message output of every encoder stage: through the state's sinks, or to
// standard error (flushed at once) when a sink is null.
void report_message(const EncoderState& state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void report_error(const EncoderState& state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace korb
