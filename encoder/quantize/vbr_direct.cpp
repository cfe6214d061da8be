#include "quantize/vbr_direct.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/huffman_count.h"
#include "quantize/outer_loop.h"
#include "quantize/quant_tables.h"
#include "quantize/scalefactors.h"
#include "quantize/vbr_tuning.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

constexpr int COARSEST_SEARCH_STEP = 45;  // global gain 255
// Steps estimated from the allowed noise stay within these bounds, so that no
// allowed noise (zero, or far above any signal) makes the arithmetic overflow.
constexpr int STEP_BOUND = 1000;
constexpr double DEFAULT_LOG_SLOPE = 5.799142446;
constexpr int SUBBLOCK_GAIN_RANGE = 56;  // 8 * 7, the most the subblock gain of a window adds

// Largest scalefactors of the long bands, and with the pre-emphasis (which
// MPEG-2/2.5 codes in a partition of smaller ranges).
int long_limit(int b) { return b <= 10 ? 15 : b <= 20 ? 7 : 0; }
int long_limit_preflag(const Configuration& cfg, int b) {
    if (cfg.mpeg1_stream) return long_limit(b);
    return b <= 5 ? 7 : b <= 10 ? 3 : 0;
}
int short_limit(int b) { return b <= 5 ? 15 : b <= 11 ? 7 : 0; }

double quant_factor(int k) { return k >= 0 && k < GAIN_STEPS ? quant_step[k] : std::pow(2.0, -0.1875 * (k - 210)); }
double dequant_factor(int k) { return k >= 0 && k < GAIN_STEPS ? dequant_step[k] : std::pow(2.0, 0.25 * (k - 210)); }

// Squared error of every line quantized at step s; false when a line would
// exceed the largest codable magnitude.
bool line_errors(const VectorRoutines& routines, const double* xr, const double* xr_pow34, int width, int s,
                 double* errors) {
    return routines.line_errors(xr, xr_pow34, width, quant_factor(210 + s), dequant_factor(210 + s), errors);
}

double sum_of(const double* values, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += values[i];
    return sum;
}

// The measure in use: the preset tuning's comparison picks it when a
// preset tuning is active.
int noise_measure(const Configuration& cfg, const CodingState& st) {
    if (cfg.preset_tune.active) return noise_measure_of(st.analysed.comparison);
    return cfg.vbr_tuning->quant_mode;
}

// The quantile measure's verdict without finding the quantile: its noise
// n e_k (the squared errors e in rising order, k = 13 n / 16) exceeds
// allowed exactly when at least n - k of the values n e_j do, since
// multiplying by n keeps their order.
int quantile_noise_exceeds(const VectorRoutines& routines, const double* xr, const double* xr_pow34, int n, int s,
                           double allowed) {
    std::array<double, GRANULE_LINES> e;
    if (!line_errors(routines, xr, xr_pow34, n, s, e.data())) return -1;
    const int k = 13 * n / 16;
    int above = 0;
    for (int i = 0; i < n; ++i) above += n * e[i] > allowed;
    return above >= n - k ? 1 : 0;
}

// The coarsest step whose noise stays within the allowed noise.
int band_step(const VectorRoutines& routines, int measure, double slope, const double* xr, const double* xr_pow34,
              int width, double allowed) {
    if (measure == LogEstimate)
        return std::clamp(round_even(slope * std::log10(allowed / width) - 0.5), -STEP_BOUND, STEP_BOUND);
    constexpr int none = COARSEST_SEARCH_STEP + 1;
    int s = -82, accepted = none;
    for (int step = 64; step >= 1; step /= 2) {
        const int verdict = band_noise_exceeds(measure, xr, xr_pow34, width, s, allowed, routines);
        if (verdict < 0) {
            s += step;  // the lines overflow: coarser
        } else if (verdict > 0) {
            s -= step;
        } else {
            accepted = s;
            s += step;
        }
    }
    return accepted <= COARSEST_SEARCH_STEP ? accepted : s;
}

// No step may exceed twice the k-th smallest less the smallest, so that a few
// outlying coarse bands do not set the global gain alone.
template <size_t N>
void limit_outliers(std::array<int, N>& steps, size_t k) {
    std::array<int, N> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const int limit = 2 * sorted[k] - sorted[0];
    for (int& s : steps) s = std::min(s, limit);
}

// The preset tuning lets the global gain move by the coarse scalefactor step
// while the threshold of hearing is not lowered.
bool coarse_step_allowed(const Configuration& cfg, const CodingState& st) {
    return cfg.shaping_mode == 2 && cfg.preset_tune.active && st.analysed.loud_at_reset == 0 &&
           st.analysed.ath_adjust >= 1.0;
}

// The scalefactor that makes up a band's missing amplification (a negative
// step s, in gain steps) with f gain steps per scalefactor step.
int scalefactor_for(int s, int f, int limit) { return s < 0 ? std::min((-s + f - 1) / f, limit) : 0; }

void derive_long(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, ScaleFactors& sf, BandSteps& steps,
                 int& step_max) {
    int& M = step_max;
    const int bands = st.measure_top_band ? LONG_BANDS : LONG_BANDS - 1;
    // How far each choice of scale and pre-emphasis falls short of the
    // amplification the finest band needs.
    int o0 = 0, o1 = 0, o0p = 0, o1p = 0;
    for (int b = 0; b < bands; ++b) {
        const int v = M - steps.long_bands[b];
        const int limit = long_limit(b), limit_pre = long_limit_preflag(cfg, b) + pretab[b];
        o0 = std::max(o0, v - 2 * limit);
        o1 = std::max(o1, v - 4 * limit);
        o0p = std::max(o0p, v - 2 * limit_pre);
        o1p = std::max(o1p, v - 4 * limit_pre);
    }
    int r = std::min(o0, o0p);
    if (coarse_step_allowed(cfg, st)) r = std::min({r, o1, o1p});
    M -= r;
    gi.scalefac_scale = o0 <= r || o0p <= r ? 0 : 1;
    gi.preflag = o0 <= r ? 0 : o0p <= r ? 1 : o1 == r ? 0 : 1;
    gi.global_gain = std::clamp(M + 210, 0, LARGEST_GAIN);

    const int f = gi.scalefac_scale ? 4 : 2;
    for (int b = 0; b < LONG_BANDS; ++b) {
        int s = steps.long_bands[b] - M;
        if (gi.preflag) s += f * pretab[b];
        const int limit = gi.preflag && !cfg.mpeg1_stream ? long_limit_preflag(cfg, b) : long_limit(b);
        sf.long_bands[b] = b < LONG_BANDS - 1 ? scalefactor_for(s, f, limit) : 0;
    }
}

void derive_short(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, ScaleFactors& sf, BandSteps& steps,
                  int& step_max) {
    int& M = step_max;
    const int bands = st.measure_top_band ? SHORT_BANDS : SHORT_BANDS - 1;
    int o0 = 0, o1 = 0;
    for (int b = 0; b < bands; ++b)
        for (int w = 0; w < 3; ++w) {
            const int v = M - steps.short_bands[b][w] - SUBBLOCK_GAIN_RANGE;
            o0 = std::max(o0, v - 2 * short_limit(b));
            o1 = std::max(o1, v - 4 * short_limit(b));
        }
    int r = o0;
    if (coarse_step_allowed(cfg, st) && o1 < o0) r = o1;
    M -= r;
    gi.scalefac_scale = r == o0 ? 0 : 1;
    gi.global_gain = std::clamp(M + 210, 0, LARGEST_GAIN);
    for (auto& band : steps.short_bands)
        for (int& s : band) s -= M;

    const int f = gi.scalefac_scale ? 4 : 2;
    for (int w = 0; w < 3; ++w) {
        // a and b: the most amplification bands 0..5 and 6..11 need; c: what every band needs.
        int a = -steps.short_bands[0][w], b = -steps.short_bands[6][w], c = 1000;
        for (int band = 0; band < 6; ++band) a = std::max(a, -steps.short_bands[band][w]);
        for (int band = 6; band < 12; ++band) b = std::max(b, -steps.short_bands[band][w]);
        for (int band = 0; band < bands; ++band) c = std::min(c, -steps.short_bands[band][w]);
        const int x = std::max(b - 7 * f, a - 15 * f);  // what the scalefactors cannot reach
        int gain = c > 0 ? static_cast<int>(std::floor(0.125 * c + 0.001)) : 0;
        if (x > 0) gain = std::max(gain, (x + 7) / 8);
        gain = std::min(gain, 7);
        gi.subblock_gain[w] = gain;
        for (int band = 0; band < SHORT_BANDS; ++band) {
            const int s = steps.short_bands[band][w] + 8 * gain;
            sf.short_bands[band][w] = band < SHORT_BANDS - 1 ? scalefactor_for(s, f, short_limit(band)) : 0;
        }
    }
    // The part the three windows share belongs in the global gain.
    const int common = std::min({gi.subblock_gain[0], gi.subblock_gain[1], gi.subblock_gain[2], gi.global_gain / 8});
    for (int& gain : gi.subblock_gain) gain -= common;
    gi.global_gain -= 8 * common;
    M -= 8 * common;
}

void scale_lines(const GranuleLines& from, GranuleLines& to, int begin, int end, int amplification) {
    if (amplification == 0) {
        std::copy(from.begin() + begin, from.begin() + end, to.begin() + begin);
        return;
    }
    const double factor = 210 + amplification < GAIN_STEPS ? quant_step_inverse[210 + amplification]
                                                          : std::pow(2.0, 0.1875 * amplification);
    for (int i = begin; i < end; ++i) to[i] = from[i] * factor;
}

}  // namespace

double band_noise_at_step(int measure, const double* xr, const double* xr_pow34, int width, int s,
                          const VectorRoutines& routines) {
    std::array<double, GRANULE_LINES> e;
    const int n = std::clamp(width, 0, GRANULE_LINES);
    if (n == 0) return 0;
    switch (measure) {
        case TripleNoise: {
            // The worst of the step and its two neighbours; the finest one overflows first.
            double worst = 0;
            for (int d = -1; d <= 1; ++d) {
                if (!line_errors(routines, xr, xr_pow34, n, s + d, e.data())) return -1;
                worst = std::max(worst, sum_of(e.data(), n));
            }
            return worst;
        }
        case QuantileNoise: {
            if (!line_errors(routines, xr, xr_pow34, n, s, e.data())) return -1;
            const int k = 13 * n / 16;
            std::nth_element(e.begin(), e.begin() + k, e.begin() + n);
            return n * e[k];
        }
        case UpperMeanNoise: {
            if (!line_errors(routines, xr, xr_pow34, n, s, e.data())) return -1;
            const double mean = sum_of(e.data(), n) / n;
            double largest = 0, above = 0;
            int count = 0;
            for (int i = 0; i < n; ++i) {
                largest = std::max(largest, e[i]);
                if (e[i] > mean) {
                    above += e[i];
                    ++count;
                }
            }
            return n * (largest + above) / (1 + count);
        }
        default:  // PlainNoise
            if (!line_errors(routines, xr, xr_pow34, n, s, e.data())) return -1;
            return sum_of(e.data(), n);
    }
}

int band_noise_exceeds(int measure, const double* xr, const double* xr_pow34, int width, int s, double allowed,
                       const VectorRoutines& routines) {
    const int n = std::clamp(width, 0, GRANULE_LINES);
    if (measure == QuantileNoise && n > 0) return quantile_noise_exceeds(routines, xr, xr_pow34, n, s, allowed);
    const double noise = band_noise_at_step(measure, xr, xr_pow34, width, s, routines);
    return noise < 0 ? -1 : noise > allowed ? 1 : 0;
}

void band_step_search(const Configuration& cfg, const CodingState& st, const GranuleInfo& gi, const GranuleLines& xr,
                      const GranuleLines& xr_pow34, const AllowedNoise& allowed, BandSteps& steps) {
    const int measure = noise_measure(cfg, st);
    const double slope = cfg.preset_tune.direct_log_slope > 0 ? cfg.preset_tune.direct_log_slope : DEFAULT_LOG_SLOPE;
    const bool smooth = cfg.vbr_tuning->smooth == 1;

    if (gi.block_type != Short) {
        for (int b = 0; b < LONG_BANDS; ++b) {
            const int begin = cfg.long_band_start[b], width = cfg.long_band_start[b + 1] - begin;
            steps.long_bands[b] =
                band_step(*cfg.routines, measure, slope, &xr[begin], &xr_pow34[begin], width, allowed.long_bands[b]);
        }
        if (smooth) limit_outliers(steps.long_bands, 11);
        const auto [lo, hi] = std::minmax_element(steps.long_bands.begin(), steps.long_bands.end());
        steps.step_min = *lo;
        steps.step_max = *hi;
        return;
    }

    for (int b = 0; b < SHORT_BANDS; ++b) {
        const int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        for (int w = 0; w < 3; ++w) {
            const int begin = short_window_start(cfg, b, w);
            steps.short_bands[b][w] = band_step(*cfg.routines, measure, slope, &xr[begin], &xr_pow34[begin], width,
                                                allowed.short_bands[b][w]);
        }
    }
    steps.step_min = steps.step_max = steps.short_bands[0][0];
    for (int w = 0; w < 3; ++w) {
        std::array<int, SHORT_BANDS> window;
        for (int b = 0; b < SHORT_BANDS; ++b) window[b] = steps.short_bands[b][w];
        if (smooth) limit_outliers(window, 7);
        for (int b = 0; b < SHORT_BANDS; ++b) {
            steps.short_bands[b][w] = window[b];
            steps.step_min = std::min(steps.step_min, window[b]);
            steps.step_max = std::max(steps.step_max, window[b]);
        }
    }
}

void derive_scalefactors(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, ScaleFactors& sf,
                         BandSteps steps, int& step_max) {
    if (gi.block_type == Short)
        derive_short(cfg, st, gi, sf, steps, step_max);
    else
        derive_long(cfg, st, gi, sf, steps, step_max);
}

void amplify_lines(const Configuration& cfg, const GranuleInfo& gi, const ScaleFactors& sf,
                   const GranuleLines& xr_pow34, GranuleLines& amplified) {
    const int f = gi.scalefac_scale ? 4 : 2;
    if (gi.block_type != Short) {
        for (int b = 0; b < LONG_BANDS; ++b) {
            const int a = f * sf.long_bands[b] + (gi.preflag ? f * pretab[b] : 0);
            scale_lines(xr_pow34, amplified, cfg.long_band_start[b], cfg.long_band_start[b + 1], a);
        }
        return;
    }
    for (int b = 0; b < SHORT_BANDS; ++b) {
        const int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        for (int w = 0; w < 3; ++w) {
            const int begin = short_window_start(cfg, b, w);
            scale_lines(xr_pow34, amplified, begin, begin + width, f * sf.short_bands[b][w] + 8 * gi.subblock_gain[w]);
        }
    }
}

int quantize_direct(const Configuration& cfg, const CodingState& st, GranuleInfo& gi, ScaleFactors& sf,
                    const GranuleLines& amplified, QuantizedLines& ix) {
    if (scalefactor_bits(cfg, sf, gi) != 0) return -1;
    const int bits = price_granule(cfg, st, ix, amplified, gi);
    if (bits >= UNCODABLE_BITS) {
        gi.part2_3_length = bits;
        return -2;
    }
    gi.part2_3_length = bits + gi.part2_bits;
    return 0;
}

int direct_granule(const Configuration& cfg, CodingState& st, const GranuleLines& xr, const GranuleLines& xr_pow34,
                   QuantizedLines& ix, int lowest, int highest, ScaleFactors& sf, const AllowedNoise& allowed, int gr,
                   int ch) {
    GranuleInfo& gi = st.side_info.granules[gr][ch];
    BandSteps found;
    band_step_search(cfg, st, gi, xr, xr_pow34, allowed, found);
    const int m0 = found.step_min, M0 = found.step_max;

    // Too few bits: pull the coarse bands towards the finest; too many: lift
    // the fine bands towards the coarsest, a sixth of the way more each pass.
    // The seventh pass has every step equal (m = M) and ends the loop.
    BandSteps steps = found;
    int m = m0, M = M0;
    GranuleLines amplified;
    int result;
    for (int count = 5;; --count) {
        derive_scalefactors(cfg, st, gi, sf, steps, M);
        amplify_lines(cfg, gi, sf, xr_pow34, amplified);
        result = quantize_direct(cfg, st, gi, sf, amplified, ix);
        if (result == -1 || m == M || count < 0) break;
        if (gi.part2_3_length < lowest) {
            M = m0 + (M0 - m0) * count / 6;
            m = m0;
            steps = found;
            for (int& s : steps.long_bands) s = std::min(s, M);
            for (auto& band : steps.short_bands)
                for (int& s : band) s = std::min(s, M);
        } else if (gi.part2_3_length > highest) {
            m = M0 + (m0 - M0) * count / 6;
            M = M0;
            steps = found;
            for (int& s : steps.long_bands) s = std::max(s, m);
            for (auto& band : steps.short_bands)
                for (int& s : band) s = std::max(s, m);
        } else {
            break;
        }
    }
    if (result == -1) return -1;

    // The last correction moves the global gain alone.
    if (gi.part2_3_length < lowest) {
        const int bits = gain_search(cfg, st, gi, lowest - gi.part2_bits, st.search_last_gain[ch], amplified, ix);
        st.search_last_gain[ch] = gi.global_gain;
        gi.part2_3_length = bits + gi.part2_bits;
    }
    if (gi.part2_3_length > highest) {
        const int target = std::max(0, highest - gi.part2_bits);
        int bits = gain_search(cfg, st, gi, target, st.search_last_gain[ch], amplified, ix);
        st.search_last_gain[ch] = gi.global_gain;
        if (bits > target) bits = fit_gain(cfg, st, gi, target, amplified, ix);
        if (bits >= UNCODABLE_BITS) return -2;
        gi.part2_3_length = bits + gi.part2_bits;
    }
    return gi.part2_bits >= UNCODABLE_BITS ? -2 : 0;
}

}  // namespace korb
