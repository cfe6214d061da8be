// Pieces shared by the default and the tuned psychoacoustic model: the
// one-time set-up, the power spectra of an analysis channel, spreading and
// band sums, stereo demasking, the mid/side threshold limit and the choice of
// block types.
#pragma once
#include <array>

#include "analysis/psy_model.h"
#include "analysis/psy_state.h"

namespace korb {

using LongPower = std::array<float, LONG_POWER_LINES>;
using ShortPower = std::array<std::array<float, SHORT_POWER_LINES>, 3>;
using ChannelSamples = std::array<const float*, 2>;

// Checks that the model can run and, on its first call, runs the partition
// and FFT set-up followed by the model's own start values. Returns 0, or -1
// when the model cannot run.
int psy_prepare(const Configuration& cfg, AnalysisState& st, void (*model_start_values)(PsyState&));

// Left and right (or the single channel), plus mid and side in joint stereo.
int psy_analysed_channels(const Configuration& cfg);

// Hands the masking record held for channel c to the frame's records.
void return_held_ratio(const PsyState& psy, int c, int gr, FramePsyRatio& ratio_lr, FramePsyRatio& ratio_ms);

// Transforms channel c (for c = 2 mid and side are formed from the stored
// left and right transforms), turns them into power spectra, keeps the
// channel's total energy and updates the loudness estimate.
void channel_power_spectra(const Configuration& cfg, AnalysisState& st, int c, int gr, const ChannelSamples& samples,
                           LongPower& energy, ShortPower& short_energy);

// Sums over the non-zero range of one row of a compact spreading matrix, of
// N sets of partition values at once (each sum in its own, unchanged order:
// the N sums only overlap in time).
template <size_t N>
std::array<double, N> spread_sums(const PsyState& psy, const std::array<int, 2>& range, int offset,
                                  const std::array<const PartitionValues*, N>& values) {
    const double* row = psy.spread_block.get() + offset;
    std::array<double, N> sums{};
    for (int k = range[0]; k <= range[1]; k++) {
        const double weight = row[k - range[0]];
        for (size_t i = 0; i < N; i++) sums[i] += weight * (*values[i])[k];
    }
    return sums;
}

// The energies of all short partitions of the three short blocks, and their
// spreading over each of the first partitions_short rows.
struct ShortSpread {
    std::array<PartitionValues, 3> eb{};
    std::array<PartitionValues, 3> spread{};
};
void short_spread(const PsyState& psy, const std::array<std::array<float, SHORT_POWER_LINES>, 3>& energy,
                  ShortSpread& out);

// Band value from partition values: half of the first and of the last
// partition (shared with the neighbouring bands), all of those between.
double long_band_sum(const PsyState& psy, const PartitionValues& v, int sb);
double short_band_sum(const PsyState& psy, const PartitionValues& v, int sb);

// Long band energies and thresholds of the held record from partition values.
void store_long_bands(const PsyState& psy, PsyRatio& held, const PartitionValues& eb, const PartitionValues& thr);

// Short-block threshold of partition b limited by the values of the two
// short blocks before; keeps `value` as the newest of them.
double limit_by_short_history(PsyState& psy, int c, int b, double value, int prev_type);

// Raises the mid and side thresholds towards the other channel's energy where
// left and right are masked alike (within 2 dB).
void stereo_demasking(PsyState& psy);

// Keeps the mean of the mid and side thresholds from exceeding `compare`
// times the left or the right one (all floored at the ATH). Where it does,
// mid and side are scaled down to `long_scale` (long bands) or `compare`
// (short bands) times that channel's threshold.
void mid_side_mask_fix(const Configuration& cfg, AnalysisState& st, double compare, double long_scale);

// Block types of the coded channels: returns in `result` the type of the
// granule held back (Normal turns into Start before a short granule) and
// remembers the one chosen for this granule.
void decide_block_types(const Configuration& cfg, PsyState& psy, int coded, std::array<int, 2> wants_long,
                        PsyResult& result);

}  // namespace korb
