// The settled configuration of one encoder: the settings as derive_configuration
// leaves them and what it derives from them. Every stage reads it and none
// writes it once the configuration is done.
#pragma once
#include <array>

#include "common/owned_block.h"
#include "korb.h"

namespace korb {

struct VectorRoutines;
const VectorRoutines& vector_routines(int cpu_features);  // vector/vector_routines.h

// Tuning block of the variable-bitrate quantizer.
struct VbrTuning {
    int quant_mode = 0;
    double mask_adjust_db = 0;
    // The default model's long blocks: the most noise a band may hold, as a
    // share of its own energy (0: no limit but the model's).
    double band_noise_share = 0;
    int smooth = 0;
    int enabled = 0;
};

// Fixed tuning values that presets set and the analysis and rate control read.
struct PresetTune {
    int active = 0;
    // Attack intensities above which the tuned model switches to short
    // blocks: of the left, right and mid channels, and of the side channel.
    int attack_threshold = 0;
    int side_attack_threshold = 0;
    double mid_side_long_scale = 0;  // the mid/side masking fix's scale of the long-block thresholds
    // Noise allowances of LowerTotalAndPeak for short blocks.
    double short_total_allowance_db = 0;
    double short_peak_allowance_db = 0;
    double direct_log_slope = 0;  // the direct quantizer's slope, when above 0
    // The NoiseComparison of a frame (AnalysisState::comparison):
    // noise_comparison for long blocks, short_block_comparison for short ones,
    // and comparison_past_switch for long blocks once the threshold
    // adjustment reaches ath_adjust_switch (when not negative).
    int short_block_comparison = 0;
    int comparison_past_switch = 0;
    double ath_adjust_switch = 0;
    double mid_side_fix_past_switch = 0;  // the mid/side masking fix once the adjustment reaches the switch
    // Whether the loudness at the last reset of the threshold adjustment,
    // lowered by reset_loudness_drop_db, stood above reset_loudness_floor
    // (AnalysisState::loud_at_reset).
    double reset_loudness_floor = 0;
    double reset_loudness_drop_db = 0;
};

// The threshold of hearing per scalefactor band, from which the quantizer's
// allowed noise starts, and its level at the most sensitive frequency.
struct BandThresholds {
    double floor_db = 0;
    std::array<double, 22> band_long{};
    std::array<double, 13> band_short{};
};

struct Configuration : EncoderSettings {
    int mpeg_version = 0;  // 1 MPEG-1, 0 MPEG-2 or MPEG-2.5
    int samples_per_frame = 0;
    int cpu_features = 0;
    const VectorRoutines* routines = &vector_routines(0);  // chosen by cpu_features
    int channels_in = 0;
    int coded_channels = 0;
    int granules_per_frame = 0;
    float rate_ratio = 1.0f;
    int rate_index = 0;
    int vbr_min_index = 1;
    int vbr_max_index = 13;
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
    // Bands amplified per step: 0 every distorted band (else those near the
    // largest ratio), 1 those above the root of the largest ratio, 2 the first
    // at the largest ratio, 3 as 2 with substeps, 4 as 0 with substeps.
    int shaping_amplify = 0;
    int psy_model_on = 0;
    int shaping_stop = 0;
    int huffman_search = 0;
    int shaping_comparison = 0;  // NoiseComparison of the outer loop where no preset tuning sets one
    // tuned psychoacoustic variant
    int use_tuned_model = 0;
    int tuned_safe_joint = 0;
    float tuned_gain_bass = 0, tuned_gain_alto = 0, tuned_gain_treble = 0, tuned_gain_band21 = 0;
    float ath_sensitivity = 0;
    CopiedBlock<VbrTuning> vbr_tuning;
    PresetTune preset_tune;
    BandThresholds band_thresholds;
    // The lowpass and highpass: the subbands coded (bottom_band..top_band - 1)
    // and the gains of the subbands in their transition bands.
    int top_band = 32;
    int bottom_band = -1;
    int lp_fade_first = 0, lp_fade_last = -1, hp_fade_first = 0, hp_fade_last = -1;
    std::array<double, 32> lp_fade_gain{};
    std::array<double, 32> hp_fade_gain{};
};

// The factor by which the variable-bitrate modes scale a granule's masking
// thresholds: the quality's mask adjustment, and with the tuned model's
// search also one by the granule's pe and block type. The coding scales the
// granule it codes by it; the tuned model the pe of its next granule.
double masking_scale(const Configuration& config, double pe, int block_type);

}  // namespace korb
