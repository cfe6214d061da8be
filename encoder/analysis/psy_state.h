// State of the psychoacoustic analysis: FFT tables and spectra, the partition
// set-up and what the model carries from granule to granule.
#pragma once
#include <array>
#include <memory>

#include "common/owned_block.h"
#include "quantize/frame_records.h"

namespace korb {

constexpr int FFT_LONG_SIZE = 1024;
constexpr int FFT_SHORT_SIZE = 256;
constexpr int LONG_POWER_LINES = FFT_LONG_SIZE / 2 + 1;    // 513
constexpr int SHORT_POWER_LINES = FFT_SHORT_SIZE / 2 + 1;  // 129
constexpr int MAX_PARTITIONS = 64;
constexpr int PSY_CHANNELS = 4;  // left, right, mid, side
// Long lines below this get their tonality from the long spectra of three
// granules; the lines above it (up to tonality_last_line) from the short ones.
constexpr int TONALITY_FIRST_LINE = 6;
// The tuned model's attack detection looks at sub-blocks of 64 samples, nine
// per granule.
constexpr int TUNED_SUBBLOCKS_PER_GRANULE = 9;

using FftLong = std::array<float, FFT_LONG_SIZE>;
using FftShort = std::array<std::array<float, FFT_SHORT_SIZE>, 3>;
using PartitionValues = std::array<double, MAX_PARTITIONS>;

// Tuning block of the psychoacoustic model.
struct PsyTuning {
    int tonality_reduction = 0;
    float tonality_limit_hz = 0;
    std::array<double, 64> last_ratio{};  // masking ratio last computed per long partition
};

// One long FFT line of an earlier granule: H[k], H[N - k] (H[0] for k = 0) and the magnitude.
struct TonalityLine {
    float a = 0, b = 0, r = 0;
};

struct PsyState {
    // --- FFT (fft_setup) ---
    std::array<float, FFT_LONG_SIZE> fft_window_long{};
    std::array<float, FFT_SHORT_SIZE / 2> fft_window_short{};  // first half; the window is symmetric
    // Twiddles of the Hartley passes: the pass that joins transforms of
    // length 2 m finds cos and sin of pi k / (2 m), k = 0..m - 1, at m - 2 + k.
    std::array<float, FFT_LONG_SIZE / 2> hartley_cos{};
    std::array<float, FFT_LONG_SIZE / 2> hartley_sin{};
    // Transforms of the granule being analysed; index 0 left or mid, 1 right or side.
    std::array<FftLong, 2> spectrum_long{};
    std::array<FftShort, 2> spectrum_short{};

    // --- partitions and spreading (psy_setup) ---
    int setup_done = 0;
    std::array<int, MAX_PARTITIONS> lines_long{};
    std::array<int, MAX_PARTITIONS> lines_short{};
    int partitions_long_all = 0;
    int partitions_short_all = 0;
    int partitions_long = 0;   // partitions used by the scalefactor bands
    int partitions_short = 0;
    std::array<int, LONG_BANDS> band_first_part_long{};
    std::array<int, LONG_BANDS> band_last_part_long{};
    std::array<int, SHORT_BANDS> band_first_part_short{};
    std::array<int, SHORT_BANDS> band_last_part_short{};
    std::array<double, LONG_BANDS> band_first_weight_long{};
    std::array<double, LONG_BANDS> band_last_weight_long{};
    std::array<double, SHORT_BANDS> band_first_weight_short{};
    std::array<double, SHORT_BANDS> band_last_weight_short{};
    // Spreading matrices in compact form: row i holds columns first..last
    // (spread_range_*[i]), stored from spread_offset_*[i] in spread_block.
    std::array<std::array<int, 2>, MAX_PARTITIONS> spread_range_long{};
    std::array<std::array<int, 2>, MAX_PARTITIONS> spread_range_short{};
    std::array<int, MAX_PARTITIONS> spread_offset_long{};
    std::array<int, MAX_PARTITIONS> spread_offset_short{};
    StageBlock<double[]> spread_block;  // built by the model's set-up
    PartitionValues min_ratio{};  // per long partition
    PartitionValues snr_short{};  // per short partition
    std::array<double, LONG_BANDS> stereo_demask_long{};
    std::array<double, SHORT_BANDS> stereo_demask_short{};
    double temporal_decay = 0;  // per short window
    // The masking scale of the last granule and channel of the frame before,
    // which the tuned model's pe takes (set by the frame driver).
    double mask_scale = 1.0;
    int tonality_last_line = 0;
    std::array<float, LONG_POWER_LINES> tonality{};  // unpredictability per long line

    // --- carried from granule to granule, per analysis channel ---
    std::array<PartitionValues, PSY_CHANNELS> prev_part_energy_1{};
    std::array<PartitionValues, PSY_CHANNELS> prev_part_energy_2{};
    std::array<PartitionValues, PSY_CHANNELS> prev_short_energy_1{};
    std::array<PartitionValues, PSY_CHANNELS> prev_short_energy_2{};
    // [channel][0 last granule, 1 the one before][line]
    std::array<std::array<std::array<TonalityLine, TONALITY_FIRST_LINE>, 2>, PSY_CHANNELS>
        tonality_history{};
    // Results of the last call, returned by the next one.
    std::array<PsyRatio, PSY_CHANNELS> held_ratio{};
    std::array<double, PSY_CHANNELS> held_pe{};
    std::array<float, PSY_CHANNELS> held_total_energy{};
    std::array<int, 2> prev_block_type{};  // BlockType chosen for the granule held back
    double held_ms_ratio_long = 0;
    double held_ms_ratio_short = 0;

    // --- carried by the tuned model, per analysis channel ---
    // Energies of the 64-sample sub-blocks 0..8 of the high-passed signal.
    std::array<std::array<float, TUNED_SUBBLOCKS_PER_GRANULE>, PSY_CHANNELS> prev_subblock_energy{};
    // Attack position (0 none, 1..3 the third) of the three short blocks.
    std::array<std::array<int, 3>, PSY_CHANNELS> prev_attack_position{};
    // Final short-block band thresholds [band][window].
    std::array<std::array<std::array<float, 3>, SHORT_BANDS>, PSY_CHANNELS> prev_short_threshold{};
    std::array<float, PSY_CHANNELS> held_pe_long{};
    std::array<float, PSY_CHANNELS> held_pe_short{};
};

}  // namespace korb
