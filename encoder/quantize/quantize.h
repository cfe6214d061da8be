// Quantization of one granule and channel, the noise each scalefactor band may
// carry, the noise a quantization leaves, and the mid/side conversion.
#pragma once
#include <array>
#include <limits>

#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/frame_records.h"
#include "quantize/quant_tables.h"

namespace korb {

// Noise energy each band may carry (band total, in the squared units of xr).
struct AllowedNoise {
    std::array<double, LONG_BANDS> long_bands{};
    std::array<std::array<double, 3>, SHORT_BANDS> short_bands{};
};

// Measured noise divided by allowed noise per band; above 1.0 a band is distorted.
struct Distortion {
    std::array<double, LONG_BANDS> long_bands{};
    std::array<std::array<double, 3>, SHORT_BANDS> short_bands{};
};

// Summary of one noise measurement; dB values are 10 log10 of ratios, with
// ratios at or below 1e-20 taken as 1e-20.
struct NoiseResult {
    int distorted_bands = 0;
    double distorted_db_sum = 0;
    double total_db_sum = 0;
    double peak_db = 0;
    float perceptual_db = 0;
    double masked_sum = 0;  // the sum of the ratios themselves
};

// The dB value of each band's ratio (10 log10 of it), kept with the ratio:
// while a loop amplifies a few bands at a time, most ratios come again.
struct BandDecibels {
    BandDecibels() { ratio.fill(std::numeric_limits<double>::quiet_NaN()); }  // equal to no ratio
    std::array<double, 3 * SHORT_BANDS> ratio;  // long band b, or short band b window w at 3 b + w
    std::array<double, 3 * SHORT_BANDS> db{};
};

// One noise measurement whose dB values are worked out only when asked for
// (noise_peak_db and the others below): their logarithms cost more than the
// measurement itself, and a comparison of two quantizations mostly needs few
// of them. Each value, once asked for, is kept.
struct MeasuredNoise {
    Distortion ratios;  // of the measured bands; the others are left as they were
    int distorted_bands = 0;
    double largest = 1e-20;  // largest ratio, at least 1e-20
    bool short_block = false;
    int bands = 0;  // long bands, or short bands in all three windows, measured from band 0

    enum Known { PEAK = 1, DISTORTED_SUM = 2, TOTAL_SUM = 4, PERCEPTUAL = 8, MASKED_SUM = 16 };
    mutable int known = 0;
    mutable double peak_db = 0, distorted_db_sum = 0, total_db_sum = 0, masked_sum = 0;
    mutable float perceptual_db = 0;
    BandDecibels* decibels = nullptr;  // dB values to reuse and keep, if any
};

// Pre-emphasis added to the long scalefactors when preflag is set.
constexpr std::array<int, LONG_BANDS> pretab = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// Whether the outer loop's substeps drop the smallest lines of marked bands.
inline bool substep_shaping(const Configuration& cfg) { return cfg.shaping_amplify == 3 || cfg.shaping_amplify == 4; }

// First line of short band b, window w, in the band-by-band order of short granules.
inline int short_window_start(const Configuration& cfg, int b, int w) {
    int width = cfg.short_band_start[b + 1] - cfg.short_band_start[b];
    return 3 * cfg.short_band_start[b] + w * width;
}

// 2^23: a float of this magnitude has no fraction bits, so storing a sum with
// it rounds to the nearest integer, ties to even. For x from 0 to 2^23.
inline int round_by_float_store(double x) {
    constexpr int bias = 1 << 23;
    return static_cast<int>(static_cast<float>(x + bias)) - bias;
}

// The "xr^3/4" rounding of one product x of step and xr_pow34 (0 to
// LARGEST_MAGNITUDE): the decision thresholds sit at the midpoints of the
// reconstructed amplitudes.
inline int quantize_pow34_nearest(double x) {
    return round_by_float_store(x + rounding_offsets[round_by_float_store(x)]);
}

// The forms of VectorRoutines::quantize_lines, pow34_lines, line_errors, the
// zero tails, all_at_most, largest_value and copy_signs
// (vector/vector_routines.h); each SSE2 and AVX2 form gives the results of
// the portable one.
void quantize_lines_portable(const double* xr_pow34, int n, double istep, int rounding, int* ix);
void quantize_lines_avx2(const double* xr_pow34, int n, double istep, int rounding, int* ix);
void pow34_lines_portable(const double* x, int n, double* pow34, bool& above, bool& nan);
void pow34_lines_sse2(const double* x, int n, double* pow34, bool& above, bool& nan);
void pow34_lines_avx2(const double* x, int n, double* pow34, bool& above, bool& nan);
int zero_tail_lines_portable(const double* x, int n);
int zero_tail_lines_sse2(const double* x, int n);
int zero_tail_values_portable(const int* x, int n);
int zero_tail_values_sse2(const int* x, int n);
bool all_at_most_portable(const double* x, int n, double limit);
bool all_at_most_sse2(const double* x, int n, double limit);
int largest_value_portable(const int* begin, const int* end);
int largest_value_sse2(const int* begin, const int* end);
void copy_signs_portable(const double* xr, int n, int* ix);
void copy_signs_sse2(const double* xr, int n, int* ix);
bool line_errors_portable(const double* xr, const double* xr_pow34, int n, double istep, double step,
                          double* errors);
bool line_errors_avx2(const double* xr, const double* xr_pow34, int n, double istep, double step, double* errors);

// Resets the granule's quantization fields and scalefactors, clears the
// substep flags and fills xr_pow34 = |xr|^(3/4). Returns nonzero when the
// granule holds anything to quantize.
int granule_quant_init(const Configuration& cfg, CodingState& st, GranuleInfo& gi, ScaleFactors& sf,
                       const GranuleLines& xr, GranuleLines& xr_pow34);

// Quantizes all 576 lines at gi.global_gain (magnitudes). The caller makes
// sure no product of step and xr_pow34 exceeds LARGEST_MAGNITUDE.
void quantize_granule(const Configuration& cfg, const CodingState& st, const GranuleLines& xr_pow34, QuantizedLines& ix,
                      const GranuleInfo& gi);
// The same when xr_pow34 is zero from line `end` on: those lines quantize to
// zero at every gain.
void quantize_granule_below(const Configuration& cfg, const CodingState& st, const GranuleLines& xr_pow34, int end,
                            QuantizedLines& ix, const GranuleInfo& gi);

// Fills the allowed noise of every band; returns the number of bands (band
// windows for short granules) whose energy lies above the threshold of hearing.
// With a band_noise_share above 0, a long-block band whose masking the model
// puts within 5 dB of the band's own energy, or above it, may hold no more
// noise than that share of its energy (VbrTuning::band_noise_share).
int allowed_noise(const Configuration& cfg, const CodingState& st, const GranuleLines& xr, const PsyRatio& ratio,
                  const GranuleInfo& gi, AllowedNoise& allowed, double band_noise_share = 0);

// Measures the noise of the quantization ix; returns the number of distorted bands.
// The NoiseResult values are those that the noise_*_db functions give for the
// same measurement.
int measure_noise(const Configuration& cfg, const CodingState& st, const GranuleLines& xr, const QuantizedLines& ix,
                  const GranuleInfo& gi, const AllowedNoise& allowed, const ScaleFactors& sf, Distortion& distortion,
                  NoiseResult& result);

// The band noises of the last measurement of one granule's lines xr: a band
// whose quantized values and gain are the same again has the same noise.
struct NoiseMemo {
    bool valid = false;
    bool short_block = false;
    QuantizedLines ix;                        // each band's values when it was measured last
    int xr_zero_from = 0;                     // xr is zero from this line on
    std::array<int, 3 * SHORT_BANDS> gain{};  // long band b, or short band b window w at 3 b + w
    std::array<double, 3 * SHORT_BANDS> noise{};
    BandDecibels decibels;  // for the measurements made with the memo
};

// Measures the noise ratios of the quantization ix and counts the distorted
// bands. With a memo (kept for the same xr from one measurement to the next)
// unchanged bands take their noise from it.
void measure_noise_ratios(const Configuration& cfg, const CodingState& st, const GranuleLines& xr,
                          const QuantizedLines& ix, const GranuleInfo& gi, const AllowedNoise& allowed,
                          const ScaleFactors& sf, MeasuredNoise& m, NoiseMemo* memo = nullptr);
// The NoiseResult values of a measurement.
double noise_peak_db(const MeasuredNoise& m);
double noise_distorted_db_sum(const MeasuredNoise& m);
double noise_total_db_sum(const MeasuredNoise& m);
float noise_perceptual_db(const MeasuredNoise& m);
double noise_masked_sum(const MeasuredNoise& m);

// Left/right to mid/side, in place.
void mid_side_convert(GranuleLines& left_mid, GranuleLines& right_side);

}  // namespace korb

