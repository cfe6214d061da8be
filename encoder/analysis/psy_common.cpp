// Pieces shared by the two psychoacoustic models.
#include "analysis/psy_common.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis_state.h"
#include "analysis/ath.h"
#include "analysis/fft.h"
#include "analysis/psy_setup.h"
#include "configuration/configuration.h"

namespace korb {

int psy_prepare(const Configuration& cfg, AnalysisState& st, void (*model_start_values)(PsyState&)) {
    PsyState& psy = st.psy;
    if (!st.ath || !st.psy_tuning || cfg.output_rate_hz <= 0) return -1;
    if (!psy.setup_done) {
        // A failed set-up leaves setup_done at 0, so the next call tries again. The model's start
        // values go in last, so that they stand over whatever the set-up left in the same fields.
        if (psy_setup(cfg, st) != 0) return -1;
        fft_setup(st.psy);
        model_start_values(psy);
        psy.setup_done = 1;
    }
    return 0;
}

int psy_analysed_channels(const Configuration& cfg) {
    return cfg.channel_mode == JointStereo ? PSY_CHANNELS : cfg.coded_channels;
}

// Must run before channel c is analysed in the same call, because the analysis overwrites
// held_ratio[c].
void return_held_ratio(const PsyState& psy, int c, int gr, FramePsyRatio& ratio_lr, FramePsyRatio& ratio_ms) {
    if (c < 2)
        ratio_lr[gr][c] = psy.held_ratio[c];
    else
        ratio_ms[gr][c - 2] = psy.held_ratio[c];
}

// Channels have to come in ascending order: c = 2 turns the stored left and right spectra into mid
// and side, and c = 3 relies on that having happened.
void channel_power_spectra(const Configuration& cfg, AnalysisState& st, int c, int gr, const ChannelSamples& samples,
                           LongPower& energy, ShortPower& short_energy) {
    PsyState& psy = st.psy;
    const int spectrum = c < 2 ? c : c - 2;
    if (c < 2) {
        long_transform(cfg, psy, psy.spectrum_long[c], samples[c]);
        short_transforms(cfg, psy, psy.spectrum_short[c], samples[c]);
    } else if (c == 2) {
        mid_side_spectra(psy);
    }
    power_spectrum(cfg, psy.spectrum_long[spectrum].data(), FFT_LONG_SIZE, energy.data());
    for (int b = 0; b < 3; b++)
        power_spectrum(cfg, psy.spectrum_short[spectrum][b].data(), FFT_SHORT_SIZE, short_energy[b].data());
    double total = energy[0];
    for (int k = 11; k < LONG_POWER_LINES; k++) total += energy[k];
    psy.held_total_energy[c] = static_cast<float>(total);

    if (cfg.ath_loudness_approx == 2 && c < 2) ath_update_loudness(cfg, st, gr, c, energy.data());
}

void short_spread(const PsyState& psy, const ShortPower& energy, ShortSpread& out) {
    // The three blocks' sums side by side, each in line order.
    int j = 0;
    for (int b = 0; b < psy.partitions_short_all; b++) {
        std::array<double, 3> e{};
        for (int n = 0; n < psy.lines_short[b]; n++, j++)
            for (int w = 0; w < 3; w++) e[w] += energy[w][j];
        for (int w = 0; w < 3; w++) out.eb[w][b] = e[w];
    }
    // A row reads eb over its whole range, not just at b, so the energies have to be complete
    // before this loop.
    for (int b = 0; b < psy.partitions_short; b++) {
        const auto e = spread_sums<3>(psy, psy.spread_range_short[b], psy.spread_offset_short[b],
                                      {&out.eb[0], &out.eb[1], &out.eb[2]});
        for (int w = 0; w < 3; w++) out.spread[w][b] = e[w];
    }
}

namespace {

// With first 4 and last 7, partitions 5 and 6 count in full, 4 and 7 by their weights. If a band
// starts and ends in the same partition, the loop adds nothing and that partition counts with the
// sum of both weights.
template <size_t BANDS>
double band_sum(const PartitionValues& v, const std::array<int, BANDS>& first, const std::array<int, BANDS>& last,
                const std::array<double, BANDS>& first_weight, const std::array<double, BANDS>& last_weight,
                int sb) {
    int p0 = first[sb], p1 = last[sb];
    double sum = first_weight[sb] * v[p0] + last_weight[sb] * v[p1];
    for (int p = p0 + 1; p < p1; p++) sum += v[p];
    return sum;
}

}  // namespace

double long_band_sum(const PsyState& psy, const PartitionValues& v, int sb) {
    return band_sum(v, psy.band_first_part_long, psy.band_last_part_long, psy.band_first_weight_long,
                    psy.band_last_weight_long, sb);
}

double short_band_sum(const PsyState& psy, const PartitionValues& v, int sb) {
    return band_sum(v, psy.band_first_part_short, psy.band_last_part_short, psy.band_first_weight_short,
                    psy.band_last_weight_short, sb);
}

void store_long_bands(const PsyState& psy, PsyRatio& held, const PartitionValues& eb, const PartitionValues& thr) {
    for (int sb = 0; sb < LONG_BANDS; sb++) {
        held.energy.long_bands[sb] = long_band_sum(psy, eb, sb);
        held.threshold.long_bands[sb] = long_band_sum(psy, thr, sb);
    }
}

// Call once per short block, in time order, since each call shifts the history. With value 100,
// prev1 10 and prev2 1 the result is 20, or 16 after a short granule; the history then holds 100
// and 10. It keeps the unlimited value, so one limit does not carry over into the next.
double limit_by_short_history(PsyState& psy, int c, int b, double value, int prev_type) {
    double& prev1 = psy.prev_short_energy_1[c][b];
    double& prev2 = psy.prev_short_energy_2[c][b];
    double thr = std::min(value, 2 * prev1);
    if (prev_type == Short) thr = std::min(thr, 16 * prev2);
    // Keeps the threshold above zero when the history is silent.
    thr = std::max(thr, 1e-37);
    prev2 = prev1;
    prev1 = value;
    return thr;
}

// Needs all four channels of this granule in held_ratio, so it runs after the channel loop.
void stereo_demasking(PsyState& psy) {
    auto demask = [](double t0, double t1, double& t2, double& t3, double e2, double e3, double d) {
        if (t0 > 1.58 * t1 || t1 > 1.58 * t0) return;
        // Copies, so that side is compared with mid as it was before being raised. With m = 1, s =
        // 8, d = 0.5, e2 = 4 and e3 = 6, mid rises to 3 and side stays 8.
        double m = t2, s = t3;
        t2 = std::max(m, std::min(s, d * e3));
        t3 = std::max(s, std::min(m, d * e2));
    };
    auto& r = psy.held_ratio;
    for (int sb = 0; sb < LONG_BANDS; sb++)
        demask(r[0].threshold.long_bands[sb], r[1].threshold.long_bands[sb], r[2].threshold.long_bands[sb],
               r[3].threshold.long_bands[sb], r[2].energy.long_bands[sb], r[3].energy.long_bands[sb],
               psy.stereo_demask_long[sb]);
    for (int sb = 0; sb < SHORT_BANDS; sb++)
        for (int w = 0; w < 3; w++)
            demask(r[0].threshold.short_bands[sb][w], r[1].threshold.short_bands[sb][w],
                   r[2].threshold.short_bands[sb][w], r[3].threshold.short_bands[sb][w],
                   r[2].energy.short_bands[sb][w], r[3].energy.short_bands[sb][w], psy.stereo_demask_short[sb]);
}

void mid_side_mask_fix(const Configuration& cfg, AnalysisState& st, double compare, double long_scale) {
    PsyState& psy = st.psy;
    const double drop = std::pow(10.0, -cfg.ath_drop_db / 10.0);
    auto limit = [compare](double scale, double ath, double t0, double t1, double& t2, double& t3) {
        double l = std::max(t0, ath), r = std::max(t1, ath);
        double m = std::max(t2, ath), s = std::max(t3, ath);
        // Here `side` is left, then right; the second pass starts from the values the first
        // scaled. One factor for both keeps the proportion of m to s. With l = 4, r = 6, m = 10, s
        // = 6 and both factors 1, the mean 8 gives f = 0.5, hence 5 and 3, and right changes
        // nothing.
        for (double side : {l, r}) {
            double mean = (m + s) * 0.5;
            if (side * compare < mean) {
                double f = side * scale / mean;
                m *= f;
                s *= f;
            }
        }
        // The minimum keeps the ATH floor from raising a threshold.
        t2 = std::min(t2, m);
        t3 = std::min(t3, s);
    };
    auto& r = psy.held_ratio;
    for (int sb = 0; sb < LONG_BANDS; sb++) {
        double ath = st.ath->partition[(psy.band_first_part_long[sb] + psy.band_last_part_long[sb]) / 2] * drop;
        limit(long_scale, ath, r[0].threshold.long_bands[sb], r[1].threshold.long_bands[sb],
              r[2].threshold.long_bands[sb], r[3].threshold.long_bands[sb]);
    }
    for (int sb = 0; sb < SHORT_BANDS; sb++) {
        // The short bands take the long-partition ATH at their partition index.
        double ath = st.ath->partition[(psy.band_first_part_short[sb] + psy.band_last_part_short[sb]) / 2] * drop;
        for (int w = 0; w < 3; w++)
            limit(compare, ath, r[0].threshold.short_bands[sb][w], r[1].threshold.short_bands[sb][w],
                  r[2].threshold.short_bands[sb][w], r[3].threshold.short_bands[sb][w]);
    }
}

namespace {

// From Normal, the wishes long, short, long, long return Normal, Start, Short, Stop. A granule
// held as Stop becomes Short if another short one follows.
int next_block_type(int& prev, int wants_long) {
    int old = prev;
    if (wants_long) {
        prev = old == Short ? Stop : Normal;
    } else {
        prev = Short;
        if (old == Normal) old = Start;
        if (old == Stop) old = Short;
    }
    return old;
}

}  // namespace

// Runs after the analysis, which still reads prev_block_type as the type of the granule before.
void decide_block_types(const Configuration& cfg, PsyState& psy, int coded, std::array<int, 2> wants_long,
                        PsyResult& result) {
    if (cfg.short_block_mode == ShortBlocksCoupled && coded == 2 && !(wants_long[0] && wants_long[1]))
        wants_long = {0, 0};
    for (int c = 0; c < coded; c++) result.block_type[c] = next_block_type(psy.prev_block_type[c], wants_long[c]);
}

}  // namespace korb
