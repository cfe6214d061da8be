#include "quantize/quantize.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "quantize/quant_tables.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

// Step size of a gain in the xr domain; gains below the table occur only with
// a low global gain and large scalefactors or subblock gains.
double step_size(int gain) {
    // Both paths follow the same formula. Global gain 20 with scalefactor 15 at four steps each
    // gives 20 - 60 = -40, which would index before the table.
    if (gain >= 0 && gain < GAIN_STEPS) return dequant_step[gain];
    return std::pow(2.0, 0.25 * (gain - 210));
}

// Squared quantization error of line i at step size `step`.
inline double line_noise(const GranuleLines& xr, const QuantizedLines& ix, int i, double step) {
    // ix holds magnitudes without sign, so the error is taken against |xr|. The magnitude is also
    // a table index and must stay below POW43_ENTRIES.
    const double d = pow_four_thirds[ix[i]] * step - std::fabs(xr[i]);
    return d * d;
}

// One band's noise: the sum over lines begin..end of their squared errors,
// added in line order.
struct BandSum {
    // An empty range is allowed and yields a noise of zero. The result goes through the pointer,
    // so its target must outlive the call to band_noises.
    int begin, end;
    double step;
    double* noise;
};

// The sums of n bands. Four bands at a time go through their lines side by
// side: four additions that do not wait for each other, each band's own
// still in line order.
void band_noises(const GranuleLines& xr, const QuantizedLines& ix, const BandSum* bands, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const BandSum* b = bands + k;
        // The side-by-side loop can run only as far as the shortest of the four bands. With widths
        // 4, 4, 6 and 8 it covers 4 lines of each, and the loop after it adds the remaining 0, 0,
        // 2 and 4.
        const int common = std::min({b[0].end - b[0].begin, b[1].end - b[1].begin, b[2].end - b[2].begin,
                                     b[3].end - b[3].begin});
        double a[4] = {0, 0, 0, 0};
        for (int t = 0; t < common; ++t) {
            a[0] += line_noise(xr, ix, b[0].begin + t, b[0].step);
            a[1] += line_noise(xr, ix, b[1].begin + t, b[1].step);
            a[2] += line_noise(xr, ix, b[2].begin + t, b[2].step);
            a[3] += line_noise(xr, ix, b[3].begin + t, b[3].step);
        }
        for (int l = 0; l < 4; ++l) {
            for (int i = b[l].begin + common; i < b[l].end; ++i) a[l] += line_noise(xr, ix, i, b[l].step);
            *b[l].noise = a[l];
        }
    }
    // Up to three bands are left over when n is not a multiple of four.
    for (; k < n; ++k) {
        double a = 0;
        for (int i = bands[k].begin; i < bands[k].end; ++i) a += line_noise(xr, ix, i, bands[k].step);
        *bands[k].noise = a;
    }
}

double band_energy(const GranuleLines& xr, int begin, int end) {
    double e = 0;
    for (int i = begin; i < end; ++i) e += xr[i] * xr[i];
    return e;
}

// dB value of a ratio, with ratios at or below 1e-20 taken as 1e-20.
double ratio_db(double r) { return 10 * std::log10(std::max(r, 1e-20)); }

// Visits the measured ratios in band order (short bands window by window)
// with their band: long band b, or short band b window w at 3 b + w.
template <typename Visit>
void for_each_ratio(const MeasuredNoise& m, Visit visit) {
    // The index passed to visit is the one measure_noise_ratios uses for its bands, so values kept
    // per band line up between the two.
    if (!m.short_block) {
        for (int b = 0; b < m.bands; ++b) visit(b, m.ratios.long_bands[b]);
    } else {
        for (int b = 0; b < m.bands; ++b)
            for (int w = 0; w < 3; ++w) visit(3 * b + w, m.ratios.short_bands[b][w]);
    }
}

// ratio_db of ratio r of band k, from the values kept where the ratio is the same.
double band_db(const MeasuredNoise& m, int k, double r) {
    BandDecibels* kept = m.decibels;
    if (!kept) return ratio_db(r);
    // The comparison is exact, so a kept value is returned only for the identical ratio. A NaN
    // never equals itself and is computed anew each time.
    if (kept->ratio[k] != r) {
        kept->ratio[k] = r;
        kept->db[k] = ratio_db(r);
    }
    return kept->db[k];
}

}  // namespace

void quantize_lines_portable(const double* xr_pow34, int n, double istep, int rounding, int* ix) {
    // Mode 0 subtracts one fixed offset whatever the magnitude; it has the size of
    // rounding_offsets[1]. The other mode leaves the choice of threshold to
    // quantize_pow34_nearest.
    if (rounding == 0) {
        for (int i = 0; i < n; ++i) ix[i] = round_by_float_store(istep * xr_pow34[i] - 0.0946);
    } else {
        for (int i = 0; i < n; ++i) ix[i] = quantize_pow34_nearest(istep * xr_pow34[i]);
    }
}

// Writes the squared error of each line, unsummed. istep and step must belong to the same gain. At
// gain 210 both are 1: a line of 3 quantized to 2 is rebuilt as 2^(4/3), about 2.52, and leaves an
// error of about 0.23. On a false return the errors of the earlier lines have already been
// written.
bool line_errors_portable(const double* xr, const double* xr_pow34, int n, double istep, double step,
                          double* errors) {
    for (int i = 0; i < n; ++i) {
        const double x = istep * xr_pow34[i];
        // Written as a negation so that a NaN is rejected too, and tested before the value is used
        // to pick a table entry.
        if (!(x <= LARGEST_MAGNITUDE)) return false;
        const double d = std::fabs(xr[i]) - pow_four_thirds[quantize_pow34_nearest(x)] * step;
        errors[i] = d * d;
    }
    return true;
}

void pow34_lines_portable(const double* x, int n, double* pow34, bool& above, bool& nan) {
    above = nan = false;
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(x[i]);
        pow34[i] = std::sqrt(a * std::sqrt(a));
        above = above || a > 1e-20;
        nan = nan || a != a;
    }
}

int granule_quant_init(const Configuration& cfg, CodingState& st, GranuleInfo& gi, ScaleFactors& sf,
                       const GranuleLines& xr, GranuleLines& xr_pow34) {
    gi.part2_3_length = 0;
    gi.big_values = 0;
    gi.count1 = 0;
    gi.global_gain = 210;
    gi.scalefac_compress = 0;
    gi.table_select = {};
    gi.subblock_gain = {};
    gi.region0_count = 0;
    gi.region1_count = 0;
    gi.preflag = 0;
    gi.scalefac_scale = 0;
    gi.count1table_select = 0;
    gi.part2_bits = 0;
    gi.count1_region_bits = 0;
    gi.partition_row = {6, 5, 5, 5};
    gi.slen = {};
    if (gi.block_type != Short) {
        gi.long_band_limit = 21;
        gi.short_band_first = 12;
    } else if (gi.mixed_block_flag) {
        gi.long_band_limit = cfg.mpeg1_stream ? 8 : 6;
        gi.short_band_first = 3;
    } else {
        gi.long_band_limit = 0;
        gi.short_band_first = 0;
    }
    sf = ScaleFactors{};
    st.substep_flag = ScaleFactors{};

    // Whether the sum of |xr| exceeds 1e-20: it does when one line does, since
    // adding magnitudes never makes the sum smaller; it does not when one is
    // NaN; only otherwise is the sum itself needed.
    // Lines from the zero tail on (above the lowpass) are zero in xr_pow34 too.
    bool above = false, nan = false;
    const int end = cfg.routines->zero_tail_lines(xr.data(), GRANULE_LINES);
    cfg.routines->pow34_lines(xr.data(), end, xr_pow34.data(), above, nan);
    std::fill(xr_pow34.begin() + end, xr_pow34.end(), 0.0);
    if (nan) return 0;
    if (above) return 1;
    double sum = 0;
    for (double x : xr) sum += std::fabs(x);
    return sum > 1e-20;
}

int zero_tail_lines_portable(const double* x, int n) {
    while (n > 0 && x[n - 1] == 0) --n;
    return n;
}

int zero_tail_values_portable(const int* x, int n) {
    while (n > 0 && x[n - 1] == 0) --n;
    return n;
}

bool all_at_most_portable(const double* x, int n, double limit) {
    bool all = true;
    for (int i = 0; i < n; ++i) all &= x[i] <= limit;
    return all;
}

int largest_value_portable(const int* begin, const int* end) {
    int m = 0;
    for (const int* p = begin; p < end; ++p) m = std::max(m, std::min(*p, 32767));
    return m;
}

void copy_signs_portable(const double* xr, int n, int* ix) {
    for (int i = 0; i < n; ++i) {
        const int negative = -static_cast<int>(xr[i] < 0);  // all ones or zero
        ix[i] = (ix[i] ^ negative) - negative;
    }
}

void quantize_granule(const Configuration& cfg, const CodingState& st, const GranuleLines& xr_pow34, QuantizedLines& ix,
                      const GranuleInfo& gi) {
    quantize_granule_below(cfg, st, xr_pow34, cfg.routines->zero_tail_lines(xr_pow34.data(), GRANULE_LINES), ix, gi);
}

void quantize_granule_below(const Configuration& cfg, const CodingState& st, const GranuleLines& xr_pow34, int end,
                            QuantizedLines& ix, const GranuleInfo& gi) {
    cfg.routines->quantize_lines(xr_pow34.data(), end, quant_step[gi.global_gain], cfg.quant_rounding, ix.data());
    std::fill(ix.begin() + end, ix.end(), 0);

    if (!substep_shaping(cfg)) return;
    // Substep shaping: in bands marked by the outer loop, lines below the
    // reduced threshold are dropped.
    const double r = 0.634521682242439 / quant_step[gi.global_gain + gi.scalefac_scale];
    for (int b = 0; b < gi.long_band_limit; ++b) {
        if (!st.substep_flag.long_bands[b]) continue;
        for (int i = cfg.long_band_start[b]; i < cfg.long_band_start[b + 1]; ++i)
            if (xr_pow34[i] < r) ix[i] = 0;
    }
    for (int b = gi.short_band_first; b < 12; ++b) {
        int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        for (int w = 0; w < 3; ++w) {
            if (!st.substep_flag.short_bands[b][w]) continue;
            int begin = short_window_start(cfg, b, w);
            for (int i = begin; i < begin + width; ++i)
                if (xr_pow34[i] < r) ix[i] = 0;
        }
    }
}

// A band whose masking the model puts within 5 dB of its own energy (or
// above it) is masked mostly by its neighbours: the band beside a strong tone
// that holds the tone's own spread in the transform.
constexpr double MASKED_BY_NEIGHBOURS = 0.31622776601683794;  // -5 dB

int allowed_noise(const Configuration& cfg, const CodingState& st, const GranuleLines& xr, const PsyRatio& ratio,
                  const GranuleInfo& gi, AllowedNoise& allowed, double band_noise_share) {
    const BandThresholds& ath = cfg.band_thresholds;
    const double adjust = st.analysed.ath_adjust;
    const bool vbr_ath = cfg.vbr_mode == VbrSearch || cfg.vbr_mode == VbrDirect;
    // The variable-bitrate modes lower the threshold of hearing in the dB domain.
    double k = 0;
    const double adjust_sq = adjust * adjust;
    if (vbr_ath && adjust_sq > 1e-20) k = std::max(0.0, 1 + 10 * std::log10(adjust_sq) * 0.011073126151982022);
    auto hearing = [&](double band_ath) {
        if (!vbr_ath) return adjust * band_ath;
        return std::pow(10.0, (-4.515715010000008 + ath.floor_db + k * (10 * std::log10(band_ath) - ath.floor_db)) / 10);
    };
    const bool tuned = cfg.use_tuned_model != 0;
    const double tuned_extra = (cfg.vbr_mode == Cbr || cfg.vbr_mode == Abr) && cfg.quality_level < 2 ? 0.001 : 1.0;
    int count = 0;

    if (gi.block_type != Short) {
        for (int b = 0; b < LONG_BANDS; ++b) {
            int begin = cfg.long_band_start[b], end = cfg.long_band_start[b + 1];
            int width = end - begin;
            double a = hearing(ath.band_long[b]);
            double e = band_energy(xr, begin, end);
            if (!tuned) e /= width;
            double x = 0;
            if (ratio.energy.long_bands[b] > 0)
                x = e * ratio.threshold.long_bands[b] * st.mask_scale / ratio.energy.long_bands[b];
            if (band_noise_share > 0 && x > e * MASKED_BY_NEIGHBOURS) x = std::min(x, e * band_noise_share);
            x = std::max(x, a);
            if (cfg.ath_alone) x = a;
            if (!tuned) {
                allowed.long_bands[b] = x * width;
            } else {
                double gain = b <= 6    ? cfg.tuned_gain_bass
                              : b <= 13 ? cfg.tuned_gain_alto
                              : b <= 20 ? cfg.tuned_gain_treble
                                        : cfg.tuned_gain_band21;
                allowed.long_bands[b] = x * gain * tuned_extra;
            }
            if (e > a) ++count;
        }
        return count;
    }

    for (int b = 0; b < SHORT_BANDS; ++b) {
        int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
        double a = hearing(ath.band_short[b]);
        for (int w = 0; w < 3; ++w) {
            int begin = short_window_start(cfg, b, w);
            double e = band_energy(xr, begin, begin + width) / width;
            double x = 0;
            if (ratio.energy.short_bands[b][w] > 0)
                x = e * ratio.threshold.short_bands[b][w] * st.mask_scale / ratio.energy.short_bands[b][w];
            x = std::max(x, a);
            if (cfg.ath_alone || cfg.ath_alone_short) x = a;
            double value = x * width;
            if (tuned) {
                double gain = b <= 5 ? cfg.tuned_gain_bass : b <= 10 ? cfg.tuned_gain_alto : cfg.tuned_gain_treble;
                value *= gain * tuned_extra;
            }
            allowed.short_bands[b][w] = value;
            if (e > a) ++count;
        }
    }
    if (cfg.temporal_masking) {
        // Masking carries over from one short window into the next.
        const double decay = st.analysed.temporal_decay;
        for (auto& band : allowed.short_bands)
            for (int w = 1; w < 3; ++w)
                band[w] = std::max(band[w], decay * band[w - 1] + (1 - decay) * band[w]);
    }
    return count;
}

void measure_noise_ratios(const Configuration& cfg, const CodingState& st, const GranuleLines& xr,
                          const QuantizedLines& ix, const GranuleInfo& gi, const AllowedNoise& allowed,
                          const ScaleFactors& sf, MeasuredNoise& m, NoiseMemo* memo) {
    m.short_block = gi.block_type == Short;
    m.decibels = memo ? &memo->decibels : nullptr;
    m.distorted_bands = 0;
    m.largest = 1e-20;
    m.known = 0;
    auto add = [&m](double noise, double allowed_noise) {
        const double r = noise / allowed_noise;
        m.largest = std::max(m.largest, r);
        if (r > 1.0) m.distorted_bands += 1;
        return r;
    };
    const bool recall = memo && memo->valid && memo->short_block == m.short_block;
    const int gain_steps = 1 << (gi.scalefac_scale + 1);  // global gain steps per scalefactor step
    // Lines where both xr and ix are zero add no noise.
    int xr_zero_from =
        memo && memo->valid ? memo->xr_zero_from : cfg.routines->zero_tail_lines(xr.data(), GRANULE_LINES);
    const int silent_from = std::max(xr_zero_from, cfg.routines->zero_tail_values(ix.data(), GRANULE_LINES));
    // The noise of every band (window) k in measuring order: recalled, or
    // to be summed over its lines below silent_from.
    std::array<double, 3 * SHORT_BANDS> noise;
    std::array<BandSum, 3 * SHORT_BANDS> sums;
    int pending = 0;
    auto band = [&](int k, int begin, int end, int g) {
        if (recall && memo->gain[k] == g && std::equal(&ix[begin], &ix[begin] + (end - begin), &memo->ix[begin])) {
            noise[k] = memo->noise[k];
            return;
        }
        sums[pending++] = {begin, std::max(begin, std::min(end, silent_from)), step_size(g), &noise[k]};
        if (memo) {
            // A recalled band's values equal the memo's already.
            memo->gain[k] = g;
            std::copy(&ix[begin], &ix[begin] + (end - begin), &memo->ix[begin]);
        }
    };
    if (!m.short_block) {
        m.bands = st.measure_top_band ? 22 : 21;
        for (int b = 0; b < m.bands; ++b) {
            int g = gi.global_gain - (sf.long_bands[b] + (gi.preflag ? pretab[b] : 0)) * gain_steps;
            band(b, cfg.long_band_start[b], cfg.long_band_start[b + 1], g);
        }
    } else {
        m.bands = st.measure_top_band ? 13 : 12;
        for (int b = 0; b < m.bands; ++b) {
            int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
            for (int w = 0; w < 3; ++w) {
                int g = gi.global_gain - (sf.short_bands[b][w] * gain_steps + 8 * gi.subblock_gain[w]);
                int begin = short_window_start(cfg, b, w);
                band(3 * b + w, begin, begin + width, g);
            }
        }
    }
    band_noises(xr, ix, sums.data(), pending);
    const int measured = m.short_block ? 3 * m.bands : m.bands;
    for (int k = 0; k < measured; ++k) {
        const double r = add(noise[k], m.short_block ? allowed.short_bands[k / 3][k % 3] : allowed.long_bands[k]);
        if (m.short_block)
            m.ratios.short_bands[k / 3][k % 3] = r;
        else
            m.ratios.long_bands[k] = r;
        if (memo) memo->noise[k] = noise[k];
    }
    if (memo) {
        // A band not measured now cannot be recalled next time.
        std::fill(memo->gain.begin() + (m.short_block ? 3 * m.bands : m.bands), memo->gain.end(), INT_MIN);
        memo->xr_zero_from = xr_zero_from;
        memo->short_block = m.short_block;
        memo->valid = true;
    }
}

double noise_peak_db(const MeasuredNoise& m) {
    if (!(m.known & MeasuredNoise::PEAK)) {
        m.peak_db = 10 * std::log10(m.largest);
        m.known |= MeasuredNoise::PEAK;
    }
    return m.peak_db;
}

// Adds up only the bands above their limit: ratios 2, 0.5 and 10 give 3 + 10, about 13 dB. The
// result is kept in m until the next measurement.
double noise_distorted_db_sum(const MeasuredNoise& m) {
    if (!(m.known & MeasuredNoise::DISTORTED_SUM)) {
        double sum = 0;
        for_each_ratio(m, [&](int k, double r) {
            if (r > 1.0) sum += band_db(m, k, r);
        });
        m.distorted_db_sum = sum;
        m.known |= MeasuredNoise::DISTORTED_SUM;
    }
    return m.distorted_db_sum;
}

// Here bands below their limit count against the others: ratios 2, 0.5 and 10 give 3 - 3 + 10,
// about 10 dB. A ratio of 0 contributes -200 dB through the floor in ratio_db.
double noise_total_db_sum(const MeasuredNoise& m) {
    if (!(m.known & MeasuredNoise::TOTAL_SUM)) {
        double sum = 0;
        for_each_ratio(m, [&](int k, double r) { sum += band_db(m, k, r); });
        m.total_db_sum = sum;
        m.known |= MeasuredNoise::TOTAL_SUM;
    }
    return m.total_db_sum;
}

float noise_perceptual_db(const MeasuredNoise& m) {
    if (!(m.known & MeasuredNoise::PERCEPTUAL)) {
        double sum = 1e-37;
        // A band exactly at its limit adds 0, a noiseless one about -1, and a ratio of 2 about
        // 1.69. The cube makes large excesses dominate.
        for_each_ratio(m, [&sum](int, double r) { sum += std::log(0.368 + 0.632 * r * r * r); });
        // The sum can be negative when quiet bands prevail; the floor then turns it into -200 dB.
        m.perceptual_db = static_cast<float>(10 * std::log10(std::max(sum, 1e-20)));
        m.known |= MeasuredNoise::PERCEPTUAL;
    }
    return m.perceptual_db;
}

double noise_masked_sum(const MeasuredNoise& m) {
    if (!(m.known & MeasuredNoise::MASKED_SUM)) {
        double sum = 0;
        for_each_ratio(m, [&sum](int, double r) { sum += r; });
        m.masked_sum = sum;
        m.known |= MeasuredNoise::MASKED_SUM;
    }
    return m.masked_sum;
}

int measure_noise(const Configuration& cfg, const CodingState& st, const GranuleLines& xr, const QuantizedLines& ix,
                  const GranuleInfo& gi, const AllowedNoise& allowed, const ScaleFactors& sf, Distortion& distortion,
                  NoiseResult& result) {
    MeasuredNoise m;
    measure_noise_ratios(cfg, st, xr, ix, gi, allowed, sf, m);
    for (int b = 0; b < m.bands; ++b) {
        if (!m.short_block)
            distortion.long_bands[b] = m.ratios.long_bands[b];
        else
            distortion.short_bands[b] = m.ratios.short_bands[b];
    }
    result.distorted_bands = m.distorted_bands;
    result.distorted_db_sum = noise_distorted_db_sum(m);
    result.total_db_sum = noise_total_db_sum(m);
    result.peak_db = noise_peak_db(m);
    result.perceptual_db = noise_perceptual_db(m);
    result.masked_sum = noise_masked_sum(m);
    return result.distorted_bands;
}

// Converts in place, so both inputs are read before either is written. The factor 1/sqrt(2)
// preserves energy: 3 and 1 become about 2.83 and 1.41, with squares 8 + 2 = 9 + 1. A second call
// restores the input up to rounding.
void mid_side_convert(GranuleLines& left_mid, GranuleLines& right_side) {
    for (int i = 0; i < GRANULE_LINES; ++i) {
        double l = left_mid[i], r = right_side[i];
        left_mid[i] = (l + r) * 0.7071067811865476;
        right_side[i] = (l - r) * 0.7071067811865476;
    }
}

}  // namespace korb
