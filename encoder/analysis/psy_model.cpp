// The default psychoacoustic model. Per granule and analysis channel it
// measures the tonality of the spectrum (how well each line is predicted from
// the granules or short blocks before), spreads the partition energies with a
// tonality-dependent masking ratio, limits the thresholds against pre-echo,
// sums the perceptual entropy and looks for attacks in the short spectra.
// Every result is held back and returned by the next call, so that the block
// type of a granule can still turn into Start when the next one is short.
#include "analysis/psy_model.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis_state.h"
#include "analysis/psy_common.h"
#include "configuration/configuration.h"

namespace korb {

namespace {

// Masking ratios of a pure tone (18 dB) and of noise (6 dB), and the ratios of
// tonality-weighted to plain energy at which the model reaches them.
const double TONE_RATIO = std::exp(-4.1446531674);
const double NOISE_RATIO = std::exp(-1.3815510558);
const double TONE_LIMIT = std::exp(-3.0209302325581393);
const double NOISE_LIMIT = std::exp(-0.6953488372093023);

// Unpredictability of a line: the distance of the current value (an, bn, rn)
// from the one extrapolated in magnitude and phase out of the two before
// ((a1, b1, r1) the nearer, (a2, b2, r2) the farther), relative to the two
// magnitudes. a and b are H[k] and H[N - k], so (a + b)/2 and (a - b)/2 are
// the real and (negated) imaginary part of the Fourier coefficient.
float unpredictability(double a1, double b1, double r1, double a2, double b2, double r2, double an,
                       double bn, double rn) {
    double re = 1, im = 0, den = 1;
    if (r1 != 0) {  // twice the phase of the nearer value
        re = a1 * b1;
        im = (a1 * a1 - b1 * b1) * 0.5;
        den = r1 * r1;
    }
    if (r2 != 0) {  // minus the phase of the farther one
        double s = (im + re) * (a2 + b2) * 0.5;
        double t = -a2 * re + s;
        re = -b2 * im + s;
        im = t;
        den *= r2;
    }
    double f = (2 * r1 - r2) / den;
    re *= f;
    im *= f;
    double d = rn + std::fabs(2 * r1 - r2);
    if (d == 0) return 0;
    re = (an + bn) * 0.5 - re;
    im = (an - bn) * 0.5 - im;
    return static_cast<float>(std::sqrt(re * re + im * im) / d);
}

// Lines below TONALITY_FIRST_LINE: predicted from the last two granules.
void tonality_from_granules(PsyState& psy, int c, const FftLong& h, const LongPower& energy) {
    auto& history = psy.tonality_history[c];
    for (int j = 0; j < TONALITY_FIRST_LINE; j++) {
        TonalityLine now{h[j], j == 0 ? h[0] : h[FFT_LONG_SIZE - j], std::sqrt(energy[j])};
        const TonalityLine& last = history[0][j];
        const TonalityLine& before = history[1][j];
        psy.tonality[j] =
            unpredictability(last.a, last.b, last.r, before.a, before.b, before.r, now.a, now.b, now.r);
        history[1][j] = history[0][j];
        history[0][j] = now;
    }
}

// Lines 6, 10, 14, ... below tonality_last_line, four at a time: the last
// short block predicted from the two before it at the same frequency, block
// 1 the nearer and block 0 the farther, in time order as for the granules.
void tonality_from_short_blocks(PsyState& psy, const FftShort& h, const ShortPower& energy) {
    for (int j = TONALITY_FIRST_LINE; j < psy.tonality_last_line; j += 4) {
        int k = (j + 2) / 4;
        float t = unpredictability(h[1][k], h[1][FFT_SHORT_SIZE - k], std::sqrt(energy[1][k]), h[0][k],
                                   h[0][FFT_SHORT_SIZE - k], std::sqrt(energy[0][k]), h[2][k],
                                   h[2][FFT_SHORT_SIZE - k], std::sqrt(energy[2][k]));
        for (int l = j; l < j + 4; l++) psy.tonality[l] = t;
    }
}

double masking_ratio(double ecb, double ctb) {
    if (ecb == 0) return 0;
    double x = ctb / ecb;
    if (x <= TONE_LIMIT) return TONE_RATIO;
    if (x >= NOISE_LIMIT) return NOISE_RATIO;
    double tonality = -0.299 - 0.43 * std::log(x);  // 1 tone, 0 noise
    return std::pow(10.0, -(6.0 + 12.0 * tonality) / 10.0);
}

struct ChannelResult {
    double pe = 0;
    int wants_long = 1;
};

// Long partitions: masking thresholds, perceptual entropy and the long bands.
double long_block_analysis(const Configuration& cfg, AnalysisState& st, int c, const LongPower& energy, int prev_type) {
    PsyState& psy = st.psy;
    PsyTuning& tuning = *st.psy_tuning;
    PartitionValues eb{}, cb{}, thr{};
    int j = 0;
    for (int b = 0; b < psy.partitions_long_all; b++) {
        int first = j;
        double e = 0, weighted = 0;
        for (int n = 0; n < psy.lines_long[b]; n++, j++) {
            e += energy[j];
            weighted += static_cast<double>(psy.tonality[j]) * energy[j];
        }
        eb[b] = e;
        cb[b] = first < psy.tonality_last_line ? weighted : 0.4 * e;
    }

    const bool vbr_limits = cfg.vbr_mode == VbrSearch || cfg.vbr_mode == VbrDirect;
    double pe = 0;
    for (int b = 0; b < psy.partitions_long; b++) {
        const auto [ecb, ctb] = spread_sums<2>(psy, psy.spread_range_long[b], psy.spread_offset_long[b], {&eb, &cb});
        double r = std::min(masking_ratio(ecb, ctb), psy.min_ratio[b]);
        if (tuning.tonality_reduction) {
            // last_ratio[b / 2] was already updated for this granule and channel.
            if (b > 5) r = std::min(r, 1.8699422 * tuning.last_ratio[b / 2]);
            tuning.last_ratio[b] = r;
        }
        double m = r * ecb;
        double& prev1 = psy.prev_part_energy_1[c][b];
        double& prev2 = psy.prev_part_energy_2[c][b];
        thr[b] = prev_type == Short ? m : std::min({m, 2 * prev1, 16 * prev2});
        double q = std::max(thr[b], st.ath->partition[b]);
        if (q < eb[b]) pe += psy.lines_long[b] * std::log(eb[b] / q);
        if (vbr_limits) {
            thr[b] = std::min(m, 2 * prev1);
            if (prev_type != Short) thr[b] = std::min(thr[b], 16 * prev2);
            thr[b] = std::max(thr[b], 1e-37);
        }
        prev2 = prev1;
        prev1 = m;
    }

    store_long_bands(psy, psy.held_ratio[c], eb, thr);
    return pe;
}

// Short partitions of the three blocks: thresholds and the short bands.
void short_block_analysis(const Configuration& cfg, AnalysisState& st, int c, const ShortPower& energy, int prev_type) {
    PsyState& psy = st.psy;
    PsyRatio& held = psy.held_ratio[c];
    const bool floor_only = cfg.vbr_mode == Cbr || cfg.vbr_mode == Abr;
    ShortSpread spread;
    short_spread(psy, energy, spread);
    for (int w = 0; w < 3; w++) {
        const PartitionValues& eb = spread.eb[w];
        PartitionValues thr{};
        for (int b = 0; b < psy.partitions_short; b++) {
            double e = spread.spread[w][b] * psy.snr_short[b];
            thr[b] = floor_only ? std::max(e, 1e-6) : limit_by_short_history(psy, c, b, e, prev_type);
        }
        for (int sb = 0; sb < SHORT_BANDS; sb++) {
            held.energy.short_bands[sb][w] = short_band_sum(psy, eb, sb);
            held.threshold.short_bands[sb][w] = short_band_sum(psy, thr, sb);
        }
    }
}

ChannelResult analyse_channel(const Configuration& cfg, AnalysisState& st, int c, int gr,
                              const ChannelSamples& samples) {
    PsyState& psy = st.psy;
    LongPower energy;
    ShortPower short_energy;
    channel_power_spectra(cfg, st, c, gr, samples, energy, short_energy);
    const int spectrum = c < 2 ? c : c - 2;
    const FftLong& h = psy.spectrum_long[spectrum];
    const FftShort& hs = psy.spectrum_short[spectrum];

    tonality_from_granules(psy, c, h, energy);
    tonality_from_short_blocks(psy, hs, short_energy);

    // Mid and side follow the block type of left and right.
    const int prev_type = psy.prev_block_type[spectrum];
    ChannelResult result;
    result.pe = long_block_analysis(cfg, st, c, energy, prev_type);

    // Attack measure: the high half of the three short spectra.
    std::array<double, 3> high{};
    for (int b = 0; b < 3; b++)
        for (int k = SHORT_POWER_LINES / 2; k < SHORT_POWER_LINES; k++) high[b] += short_energy[b][k];
    double mn = std::min({high[0], high[1], high[2]});
    double mx = std::max({high[0], high[1], high[2]});
    if (mx > mn) result.pe = std::max(result.pe, 400.0 * std::log(mx / (mn + 1e-12)));

    if (result.pe > 3000 || mx > 30 * mn || (mx > 10 * mn && result.pe > 1000)) result.wants_long = 0;
    if (cfg.short_block_mode == ShortBlocksDispensed) result.wants_long = 1;
    if (cfg.short_block_mode == ShortBlocksForced) result.wants_long = 0;

    short_block_analysis(cfg, st, c, short_energy, prev_type);
    psy.held_pe[c] = result.pe;
    return result;
}

// How much the left and right thresholds differ (log10 per band, 3 at most),
// averaged: 0 for identical channels.
double threshold_difference(double t0, double t1) {
    double lo = std::min(t0, t1), hi = std::max(t0, t1);
    return hi >= 1000 * lo ? 3.0 : std::log10(hi / lo);
}

void mid_side_ratios(const PsyState& psy, double& ratio_long, double& ratio_short) {
    const auto& r = psy.held_ratio;
    double sum = 0;
    for (int sb = 5; sb < LONG_BANDS; sb++)
        sum += threshold_difference(r[0].threshold.long_bands[sb], r[1].threshold.long_bands[sb]);
    ratio_long = std::min(0.7 * sum / (LONG_BANDS - 5), 0.5);
    sum = 0;
    for (int sb = 3; sb < SHORT_BANDS; sb++)
        for (int w = 0; w < 3; w++)
            sum += threshold_difference(r[0].threshold.short_bands[sb][w], r[1].threshold.short_bands[sb][w]);
    ratio_short = std::min(0.7 * sum / (3 * (SHORT_BANDS - 3)), 0.5);
}

// The short-block histories start at 1 for this model.
void start_values(PsyState& psy) {
    for (int c = 0; c < PSY_CHANNELS; c++) {
        psy.prev_short_energy_1[c].fill(1.0);
        psy.prev_short_energy_2[c].fill(1.0);
    }
}

}  // namespace

int psy_analyze(const Configuration& cfg, AnalysisState& st, const float* buf0, const float* buf1, int gr,
                FramePsyRatio& ratio_lr, FramePsyRatio& ratio_ms, PsyResult& result) {
    if (psy_prepare(cfg, st, start_values) != 0) return -1;
    PsyState& psy = st.psy;
    const bool joint = cfg.channel_mode == JointStereo;
    const int coded = cfg.coded_channels;
    const int analysed = psy_analysed_channels(cfg);
    const ChannelSamples samples{buf0, buf1};

    for (int c = 0; c < analysed; c++) result.total_energy[c] = psy.held_total_energy[c];

    std::array<int, 2> wants_long{1, 1};
    for (int c = 0; c < analysed; c++) {
        (c < 2 ? result.pe[c] : result.pe_ms[c - 2]) = psy.held_pe[c];
        return_held_ratio(psy, c, gr, ratio_lr, ratio_ms);
        ChannelResult r = analyse_channel(cfg, st, c, gr, samples);
        if (c < 2) wants_long[c] = r.wants_long;
    }

    double ratio_long = 0, ratio_short = 0;
    if (joint) {
        stereo_demasking(psy);
        // A negative factor would make the thresholds negative: only a
        // positive one limits them.
        if (cfg.ms_mask_fix > 0) mid_side_mask_fix(cfg, st, cfg.ms_mask_fix, cfg.ms_mask_fix);
        mid_side_ratios(psy, ratio_long, ratio_short);
    }

    decide_block_types(cfg, psy, coded, wants_long, result);

    bool both_short = result.block_type[0] == Short && (coded == 1 || result.block_type[1] == Short);
    result.ms_ratio = both_short ? psy.held_ms_ratio_short : psy.held_ms_ratio_long;
    psy.held_ms_ratio_short = ratio_short;
    psy.held_ms_ratio_long = ratio_long;
    result.ms_ratio_next = ratio_long;
    return 0;
}

}  // namespace korb
