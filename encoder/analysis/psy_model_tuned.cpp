// The tuned psychoacoustic model. It shares the partitions, spreading rows,
// stereo handling and the one-granule delay with the default model, but
// estimates tonality from how peaky the spectrum is around each partition,
// adds up the masking of neighbouring partitions non-linearly (two maskers of
// similar level mask more than their sum), finds attacks as energy jumps of
// the high-passed time signal, pulls short-block thresholds towards the
// quieter neighbouring block around an attack, and estimates the perceptual
// entropy by a regression over the scalefactor bands.
#include "analysis/psy_model.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis_state.h"
#include "analysis/high_pass.h"
#include "analysis/level_index.h"
#include "analysis/psy_common.h"
#include "common/numeric.h"
#include "configuration/configuration.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

// Energy factor by tonality index 0..19 (0 a flat spectrum, 19 a peaky one):
// tonal maskers mask less.
constexpr std::array<double, 20> TONALITY_FACTOR{
    1.0,     0.79433, 0.63096, 0.63096, 0.63096, 0.63096, 0.63096, 0.25119, 0.11749, 0.11749,
    0.11749, 0.11749, 0.11749, 0.11749, 0.11749, 0.11749, 0.11749, 0.11749, 0.11749, 0.11749};

// Gain of adding two maskers whose levels differ by i/16 decades: for
// partitions close together, and further apart for loud and for quiet sums.
constexpr std::array<double, 9> COMBINE_NEAR{1.77827559,  1.846310264, 1.916951012, 1.945941301, 1.97537403,
                                             1.83250369,  1.699946592, 1.496242704, 1.316939856};
constexpr std::array<double, 25> COMBINE_LOUD{
    11.05296516, 10.48704026, 9.950050097, 9.024736974, 8.185492661, 7.044087565, 6.061887168,
    5.216656,    4.489271064, 3.86326887,  3.324605223, 2.861036932, 2.462106192, 2.150856896,
    1.878928148, 1.71704333,  1.56910697,  1.45559399,  1.350313721, 1.271594523, 1.197448718,
    1.13614281,  1.077983828, 1.038259103, 1.0};
constexpr std::array<double, 14> COMBINE_QUIET{5.53962125,  5.255968908, 4.986869597, 4.523065562, 4.102447703,
                                               3.530415524, 3.038153581, 2.614527303, 2.24997,     1.93621659,
                                               1.666242089, 1.433910452, 1.233965506, 1.077983828};
// Loudness (dB above the partition ATH) at or above which a sum counts as
// loud; at or below 0 dB it counts as quiet, between the two are blended.
constexpr double LOUD_LEVEL_DB = 15.0;
// Spread masking energy to threshold: -8 dB.
constexpr double MASKING_OFFSET = 0.158489319246111;

constexpr int SUBBLOCK_SAMPLES = 64;
constexpr int SUBBLOCKS = HIGHPASS_LENGTH / SUBBLOCK_SAMPLES;
constexpr float SUBBLOCK_FLOOR = 100.0f;

constexpr std::array<double, 10> PREECHO_WEIGHT_BY_QUALITY{1.0, 1.0, 1.0, 0.8, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1};

// Perceptual entropy regression: a constant, then one weight per band.
constexpr std::array<double, LONG_BANDS + 1> ENTROPY_WEIGHTS_LONG{
    1124.23, 10.0583, 10.7484, 7.29006, 16.2714, 6.2345,  4.09743, 3.05468, 3.33196, 2.54688, 3.68168, 5.83109,
    2.93817, -8.03277, -10.8458, 8.48777, 9.13182, 2.05212, 8.6674, 50.3937, 73.267,  97.5664, 0};
constexpr std::array<double, SHORT_BANDS + 1> ENTROPY_WEIGHTS_SHORT{
    1236.28, 0, 0, 0, 0.434542, 25.0738, 0, 0, 0, 19.5442, 19.7486, 60, 100, 0};

// Attack position per third of the signal (the three short blocks of this
// granule and the first of the next): 0 none, 1..3 the third of it.
using AttackPositions = std::array<int, 4>;

void start_values(PsyState& psy) {
    for (int c = 0; c < PSY_CHANNELS; c++) {
        psy.prev_subblock_energy[c].fill(SUBBLOCK_FLOOR);
        psy.prev_attack_position[c].fill(0);
        for (auto& band : psy.prev_short_threshold[c]) band.fill(1e20f);
        psy.held_pe_long[c] = 0;
        psy.held_pe_short[c] = 0;
    }
}

// How far the thresholds follow the granule or block before (1) rather than
// the current masking (0): in CBR by the fill of the bit reservoir, in VBR
// by the quality, fully in ABR.
double preecho_weight(const Configuration& cfg, const AnalysisState& st) {
    switch (cfg.vbr_mode) {
        case VbrDirectAlias:
        case VbrSearch:
        case VbrDirect: return PREECHO_WEIGHT_BY_QUALITY[std::clamp(cfg.vbr_quality, 0, 9)];
        case Abr: return 1.0;
        default:
            if (st.reservoir_capacity == 0) return 0.0;
            // A reservoir overdrawn or overfull for a moment must not turn the
            // interpolation into an extrapolation.
            return std::clamp(0.5 * st.reservoir_bits / st.reservoir_capacity, 0.0, 1.0);
    }
}

// Energy factor of partition b from the peak-to-mean ratio of it and its
// neighbours, per line.
double tonality_factor(const PsyState& psy, const PartitionValues& peak, const PartitionValues& mean, int b) {
    int n = 0, lines = 0;
    double mean_sum = 0, top = 0;
    for (int k = std::max(b - 1, 0); k <= std::min(b + 1, psy.partitions_long_all - 1); k++) {
        n++;
        lines += psy.lines_long[k];
        mean_sum += mean[k];
        top = std::max(top, peak[k]);
    }
    double average = mean_sum / n;
    double t = average == 0 || lines < 2 ? 0.0 : (top / average - 1) / (lines - 1);
    return TONALITY_FACTOR[std::clamp(round_even(20 * t), 0, 19)];
}

// 10^1.5: a sum this far above the ATH is loud.
const double LOUD_RATIO = std::pow(10.0, LOUD_LEVEL_DB / 10);
constexpr double CROSSING_MARGIN = LEVEL_INDEX_MARGIN;

// Adds masker v from partition k to the running masking s of a partition d
// partitions away.
double combine(double s, double v, double ath, int d) {
    int i = level_index_without_log(v / s);
    if (i < 0) {
        double r = 10 * std::log10(v / s) * 0.1;
        i = round_even(std::fabs(16 * r));
    }
    double q = s + v;
    if (d <= 3) return i < static_cast<int>(COMBINE_NEAR.size()) ? q * COMBINE_NEAR[i] : q;
    // Only a level between quiet and loud is needed as a number; the two
    // ends follow from comparisons with the margin of level_index_without_log.
    if (i >= static_cast<int>(COMBINE_LOUD.size())) return q;
    const double z = q / ath;
    if (z >= LOUD_RATIO * (1 + CROSSING_MARGIN)) return q * COMBINE_LOUD[i];
    if (z <= 1 - CROSSING_MARGIN) return i < static_cast<int>(COMBINE_QUIET.size()) ? q * COMBINE_QUIET[i] : q;
    double level = 10 * std::log10(q / ath);
    if (level >= LOUD_LEVEL_DB) return q * COMBINE_LOUD[i];
    if (level <= 0) return i < static_cast<int>(COMBINE_QUIET.size()) ? q * COMBINE_QUIET[i] : q;
    if (i >= static_cast<int>(COMBINE_LOUD.size())) return q;
    double quiet = i < static_cast<int>(COMBINE_QUIET.size()) ? COMBINE_QUIET[i] : 1.0;
    double w = level / LOUD_LEVEL_DB;
    return q * (quiet * (1 - w) + w * COMBINE_LOUD[i]);
}

// a^w b^(1 - w). At w = 1 and w = 0 the powers are exact (x^1 = x, x^0 = 1),
// so the product is a or b themselves.
double geometric_blend(double a, double b, double w) {
    if (w == 1) return a * 1.0;
    if (w == 0) return 1.0 * b;
    return std::pow(a, w) * std::pow(b, 1 - w);
}

// Long partitions: tonality-weighted spread masking, thresholds limited
// against pre-echo, and the long bands.
void long_block_analysis(AnalysisState& st, int c, const LongPower& energy, int prev_type, double weight) {
    PsyState& psy = st.psy;
    PartitionValues eb{}, peak{}, mean{}, weighted{}, thr{};
    int j = 0;
    for (int b = 0; b < psy.partitions_long_all; b++) {
        double e = 0, top = 0;
        for (int n = 0; n < psy.lines_long[b]; n++, j++) {
            e += energy[j];
            top = std::max(top, static_cast<double>(energy[j]));
        }
        eb[b] = e;
        peak[b] = top;
        mean[b] = e / psy.lines_long[b];
    }
    for (int b = 0; b < psy.partitions_long_all; b++) weighted[b] = eb[b] * tonality_factor(psy, peak, mean, b);

    // The spread masking of each partition is a chain of combinations, one
    // after the other; two partitions' chains run side by side, so that
    // one's division and look-ups need not wait for the other's.
    PartitionValues spread{};
    auto step = [&](int b, int k, double& s) {
        const double v = psy.spread_block[psy.spread_offset_long[b] + k - psy.spread_range_long[b][0]] * weighted[k];
        s = s == 0 ? v : combine(s, v, st.ath->partition[k], std::abs(k - b));
    };
    for (int b = 0; b < psy.partitions_long; b += 2) {
        const int b1 = std::min(b + 1, psy.partitions_long - 1);
        const auto [first0, last0] = psy.spread_range_long[b];
        const auto [first1, last1] = psy.spread_range_long[b1];
        double s0 = 0, s1 = 0;
        const int n0 = last0 - first0 + 1, n1 = b1 > b ? last1 - first1 + 1 : 0;
        for (int t = 0; t < std::max(n0, n1); t++) {
            if (t < n0) step(b, first0 + t, s0);
            if (t < n1) step(b1, first1 + t, s1);
        }
        spread[b] = s0;
        if (b1 > b) spread[b1] = s1;
    }
    for (int b = 0; b < psy.partitions_long; b++) {
        double m = spread[b] * MASKING_OFFSET;
        double& prev1 = psy.prev_part_energy_1[c][b];
        double& prev2 = psy.prev_part_energy_2[c][b];
        if (prev_type == Short) {
            thr[b] = m;
        } else {
            double limited = std::min({m, 2 * prev1, 16 * prev2});
            thr[b] = geometric_blend(limited, m, weight);
        }
        prev2 = prev1;
        prev1 = m;
    }
    store_long_bands(psy, psy.held_ratio[c], eb, thr);
}

struct AttackResult {
    AttackPositions position{};
    int wants_long = 1;
};

// Energy jumps of a 64-sample sub-block over the one two before it (with
// compare_span 4, over the loudest of the four from two to five before), at
// most one attack per third and none right after another. The wider span
// keeps a periodic signal rich in harmonics, whose high-passed waveform peaks
// once a period, from counting each of its periods as an attack: its peaks
// come back at the same level within 256 samples (pitches above 172 Hz),
// where a real attack rises above everything before it.
AttackResult detect_attacks(const Configuration& cfg, PsyState& psy, int c, const HighPassed& hp, int compare_span) {
    // Every sub-block's sum runs in sample order, the sub-blocks side by side.
    std::array<double, SUBBLOCKS> sums{};
    for (int n = 0; n < SUBBLOCK_SAMPLES; n++)
        for (int j = 0; j < SUBBLOCKS; j++) {
            const double x = hp[SUBBLOCK_SAMPLES * j + n];
            sums[j] += x * x;
        }
    std::array<float, SUBBLOCKS> subblock_energy{};
    for (int j = 0; j < SUBBLOCKS; j++)
        subblock_energy[j] = static_cast<float>(std::max(sums[j], static_cast<double>(SUBBLOCK_FLOOR)));
    std::array<float, SUBBLOCKS> attack_intensity{};
    const auto& prev_energy = psy.prev_subblock_energy[c];
    // Sub-block j of this call, or of the granule before for j < 0.
    auto energy_at = [&](int j) { return j >= 0 ? subblock_energy[j] : prev_energy[TUNED_SUBBLOCKS_PER_GRANULE + j]; };
    for (int j = 0; j < SUBBLOCKS; j++) {
        float before = energy_at(j - 2);
        for (int k = 3; k < 2 + compare_span; k++) before = std::max(before, energy_at(j - k));
        attack_intensity[j] = subblock_energy[j] / before;
    }

    const bool side = c == 3;
    const PresetTune& tune = cfg.preset_tune;
    const double threshold = tune.active ? (side ? tune.side_attack_threshold : tune.attack_threshold) : (side ? 300.0 : 150.0);

    AttackResult result;
    AttackPositions& position = result.position;
    for (int j = 0; j < SUBBLOCKS; j++)
        if (position[j / 3] == 0 && threshold < attack_intensity[j]) position[j / 3] = j % 3 + 1;
    // One short block after an attack is enough to hold it.
    const auto& prev_position = psy.prev_attack_position[c];
    if (position[0] != 0 && prev_position[2] != 0) position[0] = 0;
    for (int q = 1; q < 4; q++)
        if (position[q - 1] != 0) position[q] = 0;

    bool any = std::any_of(position.begin(), position.end(), [](int a) { return a != 0; });
    result.wants_long = prev_position[2] == 3 || any ? 0 : 1;
    std::copy_n(subblock_energy.begin(), TUNED_SUBBLOCKS_PER_GRANULE, psy.prev_subblock_energy[c].begin());
    return result;
}

// Geometric interpolation from the threshold t towards a neighbour's n.
double towards(double n, double t, double r, double weight) {
    return std::pow(n, r * weight) * std::pow(t, 1 - r * weight);
}

// Short partitions of the three blocks: thresholds, the short bands, and the
// pre-echo limit of the blocks around an attack.
void short_block_analysis(const Configuration& cfg, PsyState& psy, int c, const ShortPower& energy, int prev_type,
                          const AttackPositions& position, double weight) {
    PsyRatio& held = psy.held_ratio[c];
    auto& final_threshold = held.threshold.short_bands;
    const auto& prev_threshold = psy.prev_short_threshold[c];
    const int prev_last_position = psy.prev_attack_position[c][2];
    const bool history = cfg.vbr_mode == VbrDirect;
    ShortSpread spread;
    short_spread(psy, energy, spread);
    for (int w = 0; w < 3; w++) {
        const PartitionValues& eb = spread.eb[w];
        PartitionValues thr{};
        for (int b = 0; b < psy.partitions_short; b++) {
            // The rows already carry the short-block SNR offsets.
            double e = spread.spread[w][b];
            double floored = e >= 1e-6 ? e : 1e-6;
            thr[b] = history ? limit_by_short_history(psy, c, b, floored, prev_type) : floored;
        }
        const int attack = position[w];
        const int attack_before = w == 0 ? prev_last_position : position[w - 1];
        for (int sb = 0; sb < SHORT_BANDS; sb++) {
            held.energy.short_bands[sb][w] = short_band_sum(psy, eb, sb);
            double t = 0.8 * short_band_sum(psy, thr, sb);
            double before = w == 0 ? prev_threshold[sb][2] : final_threshold[sb][w - 1];
            if (attack >= 2 || position[w + 1] == 1) t = std::min(t, towards(before, t, 0.6, weight));
            if (attack == 1) {
                t = std::min(t, towards(before, t, 0.3, weight));
            } else if (attack_before == 3) {
                double after = w < 2 ? prev_threshold[sb][w + 1] : final_threshold[sb][0];
                t = std::min(t, towards(after, t, 0.3, weight));
            }
            final_threshold[sb][w] = t;
        }
    }
    for (int sb = 0; sb < SHORT_BANDS; sb++)
        for (int w = 0; w < 3; w++) psy.prev_short_threshold[c][sb][w] = static_cast<float>(final_threshold[sb][w]);
    std::copy_n(position.begin(), 3, psy.prev_attack_position[c].begin());
}

// The mid/side limit factor: 3.5, 1 for safe joint stereo, the setting when
// given, and the preset's value while the ATH is not lowered much.
double mid_side_fix_factor(const Configuration& cfg, const AnalysisState& st) {
    const PresetTune& tune = cfg.preset_tune;
    double fix = 3.5;
    if (cfg.tuned_safe_joint) fix = 1.0;
    // A negative factor would make the thresholds negative: only a positive
    // setting counts.
    if (cfg.ms_mask_fix > 0) fix = cfg.ms_mask_fix;
    if (tune.active && st.ath->adjust >= tune.ath_adjust_switch && tune.mid_side_fix_past_switch > 0) fix = tune.mid_side_fix_past_switch;
    return fix;
}

double entropy_term(double energy, double threshold, double mask_scale) {
    double masked = threshold * mask_scale;
    if (masked == 0) return 0;
    double ratio = energy / masked;
    return ratio > 1 ? std::log(ratio) : 0;
}

void perceptual_entropy(PsyState& psy, int c, double mask_scale) {
    const PsyRatio& r = psy.held_ratio[c];
    double pe_long = 0.25 * ENTROPY_WEIGHTS_LONG[0];
    for (int sb = 0; sb < LONG_BANDS; sb++)
        pe_long += ENTROPY_WEIGHTS_LONG[sb + 1] *
                   entropy_term(r.energy.long_bands[sb], r.threshold.long_bands[sb], mask_scale);
    double pe_short = 0.25 * ENTROPY_WEIGHTS_SHORT[0];
    for (int sb = 0; sb < SHORT_BANDS; sb++)
        for (int w = 0; w < 3; w++)
            pe_short += ENTROPY_WEIGHTS_SHORT[sb + 1] *
                        entropy_term(r.energy.short_bands[sb][w], r.threshold.short_bands[sb][w], mask_scale);
    psy.held_pe_long[c] = static_cast<float>(pe_long);
    psy.held_pe_short[c] = static_cast<float>(pe_short);
}

// The noise comparison of the quantization loops for the preset
// tunings; the last coded channel decides.
void choose_comparison(const Configuration& cfg, AnalysisState& st, const PsyResult& result, int coded) {
    const PresetTune& tune = cfg.preset_tune;
    if (!tune.active) return;
    for (int c = 0; c < coded; c++) {
        const bool normal = result.block_type[c] == Normal;
        st.comparison = normal ? cfg.noise_comparison : tune.short_block_comparison;
        if (st.ath->adjust >= tune.ath_adjust_switch && normal && tune.comparison_past_switch >= 0)
            st.comparison = tune.comparison_past_switch;
    }
}

}  // namespace

int psy_analyze_tuned(const Configuration& cfg, AnalysisState& st, const float* buf0, const float* buf1, int gr,
                      FramePsyRatio& ratio_lr, FramePsyRatio& ratio_ms, PsyResult& result) {
    if (psy_prepare(cfg, st, start_values) != 0) return -1;
    PsyState& psy = st.psy;
    const int coded = cfg.coded_channels;
    const int analysed = psy_analysed_channels(cfg);
    const ChannelSamples samples{buf0, buf1};

    const double weight = preecho_weight(cfg, st);
    std::array<HighPassed, PSY_CHANNELS> hp_signal;
    for (int c = 0; c < coded; c++) cfg.routines->high_pass(samples[c], hp_signal[c]);
    if (analysed == PSY_CHANNELS) {
        for (int i = 0; i < HIGHPASS_LENGTH; i++) {
            hp_signal[2][i] = hp_signal[0][i] + hp_signal[1][i];
            hp_signal[3][i] = hp_signal[0][i] - hp_signal[1][i];
        }
    }

    for (int c = 0; c < analysed; c++) {
        result.total_energy[c] = psy.held_total_energy[c];
        return_held_ratio(psy, c, gr, ratio_lr, ratio_ms);
    }

    // The variable-bitrate modes compare over the wider span; the constant
    // and average bitrates keep the neighbour two sub-blocks back.
    const int attack_span = cfg.vbr_mode == VbrSearch || cfg.vbr_mode == VbrDirect ? 4 : 1;
    std::array<int, 2> wants_long{1, 1};
    for (int c = 0; c < analysed; c++) {
        LongPower energy;
        ShortPower short_energy;
        channel_power_spectra(cfg, st, c, gr, samples, energy, short_energy);
        // Mid and side follow the block type of left and right.
        const int prev_type = psy.prev_block_type[c < 2 ? c : c - 2];
        long_block_analysis(st, c, energy, prev_type, weight);

        AttackResult attacks = detect_attacks(cfg, psy, c, hp_signal[c], attack_span);
        if (cfg.short_block_mode == ShortBlocksDispensed) {
            if (c < 2) wants_long[c] = 1;
        } else if (cfg.short_block_mode == ShortBlocksForced) {
            if (c < 2) wants_long[c] = 0;
        } else if (c < 2) {
            wants_long[c] = attacks.wants_long;
        } else if (!attacks.wants_long) {
            // An attack in mid or side needs short blocks in both channels.
            wants_long = {0, 0};
        }

        short_block_analysis(cfg, psy, c, short_energy, prev_type, attacks.position, weight);
    }

    if (analysed == PSY_CHANNELS) {
        stereo_demasking(psy);
        const double fix = mid_side_fix_factor(cfg, st);
        mid_side_mask_fix(cfg, st, fix, cfg.preset_tune.active ? cfg.preset_tune.mid_side_long_scale : fix);
    }

    decide_block_types(cfg, psy, coded, wants_long, result);
    choose_comparison(cfg, st, result, coded);

    // The entropies of the granule held back, then those of this one.
    for (int c = 0; c < analysed; c++) {
        const bool short_blocks = result.block_type[c < 2 ? c : 0] == Short;
        (c < 2 ? result.pe[c] : result.pe_ms[c - 2]) = short_blocks ? psy.held_pe_short[c] : psy.held_pe_long[c];
        perceptual_entropy(psy, c, psy.mask_scale);
    }
    return 0;
}

}  // namespace korb
