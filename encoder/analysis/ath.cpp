// The absolute threshold of hearing and its automatic adjustment.
#include "analysis/ath.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis_state.h"
#include "common/numeric.h"
#include "configuration/configuration.h"

namespace korb {

namespace {

// Measured threshold in dB, four steps per third of an octave from 10 Hz.
constexpr std::array<float, 140> measured_db = {
    96.69f, 96.69f, 96.26f, 95.12f, 93.53f, 91.13f, 88.82f, 86.76f, 84.69f, 82.43f, 79.97f, 77.48f,
    74.92f, 72.39f, 70.00f, 67.62f, 65.29f, 63.02f, 60.84f, 59.00f, 57.17f, 55.34f, 53.51f, 51.67f,
    50.04f, 48.12f, 46.38f, 44.66f, 43.10f, 41.73f, 40.50f, 39.22f, 37.23f, 35.77f, 34.51f, 32.81f,
    31.32f, 30.36f, 29.02f, 27.60f, 26.58f, 25.91f, 24.41f, 23.01f, 22.12f, 21.25f, 20.18f, 19.00f,
    17.70f, 16.82f, 15.94f, 15.12f, 14.30f, 13.41f, 12.60f, 11.98f, 11.36f, 10.57f, 9.98f,  9.43f,
    8.87f,  8.46f,  7.44f,  7.12f,  6.93f,  6.68f,  6.37f,  6.06f,  5.80f,  5.55f,  5.29f,  5.02f,
    4.75f,  4.48f,  4.22f,  3.98f,  3.75f,  3.51f,  3.27f,  3.22f,  3.12f,  3.01f,  2.91f,  2.68f,
    2.46f,  2.15f,  1.82f,  1.46f,  1.07f,  0.61f,  0.13f,  -0.35f, -0.96f, -1.56f, -1.79f, -2.35f,
    -2.95f, -3.50f, -4.01f, -4.21f, -4.46f, -4.99f, -5.32f, -5.35f, -5.13f, -4.76f, -4.31f, -3.13f,
    -1.79f, 0.08f,  2.03f,  4.03f,  5.80f,  7.36f,  8.81f,  10.22f, 11.54f, 12.51f, 13.48f, 14.21f,
    14.79f, 13.99f, 12.85f, 11.93f, 12.87f, 15.19f, 19.14f, 23.69f, 33.52f, 48.65f, 59.42f, 61.77f,
    63.85f, 66.04f, 68.33f, 70.09f, 70.66f, 71.27f, 71.91f, 72.60f};

// Tabulated segments: entry j lies at (j + 1) * step Hz.
constexpr std::array<float, 6> segment_low = {74.0f, 47.9f, 35.2f, 28.1f, 23.5f, 20.4f};  // step 20
// segment_db uses this table below 500 Hz only; the sixth entry, at 600 Hz, is there because
// parabola reads t[k + 1] when k is 4.
constexpr std::array<float, 6> segment_mid = {23.5f, 13.4f, 9.4f, 6.9f, 5.9f, 5.0f};     // step 100
constexpr std::array<float, 45> segment_high = {                                         // step 500
    5.9f,  3.2f,  1.6f,  -0.7f, -2.7f, -4.5f, -5.2f, -4.8f, -3.7f, -1.6f, 1.5f,  3.8f,
    5.3f,  6.8f,  8.2f,  9.5f,  10.5f, 11.3f, 11.8f, 12.1f, 12.2f, 12.4f, 12.4f, 12.4f,
    12.8f, 13.5f, 14.9f, 16.8f, 19.0f, 23.0f, 27.0f, 33.0f, 36.5f, 39.5f, 43.5f, 51.5f,
    58.5f, 65.0f, 71.5f, 78.0f, 79.5f, 80.0f, 80.5f, 80.5f, 80.5f};

double curve_db(double frequency, double curvature) {
    if (frequency < -0.3) frequency = 3410;
    // In kHz from here on. The lower bound keeps the f^-0.8 term finite at 0 Hz, and the upper one
    // holds the level constant above 18 kHz.
    double f = std::clamp(frequency * 0.001, 0.01, 18.0);
    return 3.64 * std::pow(f, -0.8) - 6.8 * std::exp(-0.6 * (f - 3.4) * (f - 3.4)) +
           6.0 * std::exp(-0.15 * (f - 8.7) * (f - 8.7)) + (0.6 + 0.04 * curvature) * 0.001 * f * f * f * f;
}

double measured_table_db(double frequency) {
    if (frequency < -0.3) frequency = 3758;
    frequency = std::clamp(frequency, 10.0, 29853.0);
    double l = 40.0 * std::log10(0.1 * frequency);
    // There are 40 entries per decade: 1000 Hz gives l = 80 and so measured_db[80] = 3.12 dB. The
    // cap at 138 keeps i + 1 inside the table.
    int i = std::min(static_cast<int>(l), 138);
    return measured_db[i] * (1 + i - l) + measured_db[i + 1] * (l - i);
}

// Interpolates between the entries at k * step and (k + 1) * step, t[k - 1] and t[k]. The bend a
// is the mean of those of the two parabolas through three neighbouring entries, and b makes the
// curve meet both ends. At 1250 Hz with step 500, k = 2 and x = 0.5, so a = 0.1, b = -1.7 and the
// result is 2.375 dB.
template <size_t N>
double parabola(const std::array<float, N>& t, double frequency, int n, int step) {
    int k = n / step;
    if (k >= 2) {
        double x = (frequency - k * step) / step;
        double a = 0.25 * (t[k - 2] - t[k - 1] - t[k] + t[k + 1]);
        double b = t[k] - t[k - 1] - a;
        return t[k - 1] + (a * x + b) * x;
    }
    // No entry lies to the left of the first interval, so one parabola through the first three
    // entries serves up to 2 * step; below step, x is negative and the curve is extrapolated.
    double x = (frequency - step) / step;
    double a = 0.5 * (t[0] + t[2]) - t[1];
    double b = t[1] - t[0] - a;
    return t[0] + (a * x + b) * x;
}

double segment_db(double frequency) {
    if (frequency < -0.5) return -5.2;
    if (frequency >= 22000) return 80.5;
    int n = round_even(frequency);
    // The tables hold equal values where they meet, 23.5 dB at 100 Hz and 5.9 dB at 500 Hz, so a
    // change to one of these entries must be made in both tables.
    if (n < 100) return parabola(segment_low, frequency, n, 20);
    if (n < 500) return parabola(segment_mid, frequency, n, 100);
    return parabola(segment_high, frequency, n, 500);
}

void update_loudness_weights(const Configuration& cfg, AthState& ath) {
    if (ath.loudness_weights_formula == cfg.ath_formula) return;
    // Whole Hz: 44100 gives 43, not 43.07. Each weight is the inverse of the threshold's power, so
    // lines the ear hears best count most, and the division below makes the weights sum to 1.
    int step = cfg.output_rate_hz / 1024;
    double sum = 0;
    for (int i = 0; i < 512; ++i) {
        ath.loudness_weights[i] = static_cast<float>(1.0 / std::pow(10.0, ath_db((i + 1) * step, cfg) / 10));
        sum += ath.loudness_weights[i];
    }
    for (float& w : ath.loudness_weights) w = static_cast<float>(w / sum);
    ath.loudness_weights_formula = cfg.ath_formula;
}

}  // namespace

double ath_db(double frequency, const Configuration& cfg) {
    switch (cfg.ath_formula) {
        case 0: return curve_db(frequency, 9);
        case 1: return measured_table_db(frequency);
        case 2: return curve_db(frequency, 0);
        case 3: return curve_db(frequency, 1) + 6;
        case 4:
            if (cfg.vbr_mode == Cbr || cfg.vbr_mode == Abr) return segment_db(frequency);
            return curve_db(frequency, cfg.vbr_quality);
        case 5: return segment_db(frequency);
        default: return curve_db(frequency, 0);
    }
}

double ath_energy(double frequency, const Configuration& cfg) {
    double offset = cfg.use_tuned_model ? -100.0 : -114.0;
    return std::pow(10.0, (ath_db(frequency, cfg) + offset - cfg.ath_drop_db) / 10);
}

void ath_tables(Configuration& cfg) {
    BandThresholds& ath = cfg.band_thresholds;
    double rate = cfg.output_rate_hz;
    for (int sb = 0; sb < LONG_BANDS; ++sb) {
        // A band gets the lowest threshold of its lines, so the most sensitive line decides. Line
        // j lies at j * rate / 1152 Hz in a long block and j * rate / 384 in a short one, about
        // 38.3 and 114.8 Hz apart at 44100.
        ath.band_long[sb] = 1e99;
        for (int j = cfg.long_band_start[sb]; j < cfg.long_band_start[sb + 1]; ++j)
            ath.band_long[sb] = std::min(ath.band_long[sb], ath_energy(j * rate / 1152, cfg));
    }
    for (int sb = 0; sb < SHORT_BANDS; ++sb) {
        ath.band_short[sb] = 1e99;
        for (int j = cfg.short_band_start[sb]; j < cfg.short_band_start[sb + 1]; ++j)
            ath.band_short[sb] = std::min(ath.band_short[sb], ath_energy(j * rate / 384, cfg));
    }
    // Tiny but still positive, so a logarithm or a division by these values stays finite. floor_db
    // below does not follow this switch.
    if (cfg.ath_off) {
        ath.band_long.fill(1e-37);
        ath.band_short.fill(1e-37);
    }
    ath.floor_db = 10 * std::log10(ath_energy(-1, cfg));
}

// Unlike ath_energy, this leaves out ath_drop_db and does not depend on which model is in use.
double ath_partition_energy(double frequency, const Configuration& cfg) {
    return std::pow(10.0, (ath_db(frequency, cfg) - 20) / 10);
}

double loudness_estimate(const float* energy, const Configuration& cfg, AthState& ath) {
    update_loudness_weights(cfg, ath);
    float sum = 0;
    for (int i = 0; i < 512; ++i) sum += energy[i] * ath.loudness_weights[i];
    return sum * (1.0f / 512) * 4.595134e-9f;
}

// Must run once per granule and channel, in granule order: granule 0 receives the estimate saved
// by the last granule of the frame before. ath_adjust reads the result when ath_loudness_approx is
// 2.
void ath_update_loudness(const Configuration& cfg, AnalysisState& st, int gr, int ch, const float* energy) {
    st.loudness_sq[gr][ch] = st.loudness_sq_saved[ch];
    st.loudness_sq_saved[ch] = static_cast<float>(loudness_estimate(energy, cfg, *st.ath));
}

void ath_adjust(const Configuration& cfg, AnalysisState& st, const std::array<std::array<double, 4>, 2>& total_energy) {
    AthState& ath = *st.ath;
    if (ath.adjust_type == 0) {
        ath.adjust = 1;
        return;
    }
    const int granules = cfg.granules_per_frame;
    double loudness;
    if (cfg.ath_loudness_approx == 1) {
        double peak = 0;
        for (int gr = 0; gr < granules; ++gr)
            for (int ch = 0; ch < cfg.coded_channels; ++ch) peak = std::max(peak, total_energy[gr][ch]);
        loudness = peak * 4.464285714285715e-15;
    } else if (cfg.ath_loudness_approx == 2) {
        const auto& l = st.loudness_sq;
        // One channel counts twice, so that after the halving below mono and stereo of equal
        // loudness agree: 0.3 alone and 0.2 with 0.4 both give 0.3. The louder granule decides.
        double a = cfg.coded_channels == 2 ? l[0][0] + l[0][1] : 2.0 * l[0][0];
        double b = cfg.coded_channels == 2 ? l[1][0] + l[1][1] : 2.0 * l[1][0];
        loudness = (granules == 2 ? std::max(a, b) : a) * 0.5;
    } else {
        // Makes p about 1, which every scheme below treats as loud.
        loudness = 1.0 / cfg.ath_sensitivity;
    }
    const float p = static_cast<float>(loudness) * cfg.ath_sensitivity;

    switch (ath.adjust_type) {
        case 1: {
            double m = std::sqrt(p);
            // The factor returns to 1 at once when p exceeds 0.25. At p up to 0.09 it falls 7% per
            // frame, down to 0.01; in between it falls 4.5%, and a factor already under 0.3 is
            // lifted to 0.3.
            if (m > 0.5)
                ath.adjust = 1;
            else if (m <= 0.3)
                ath.adjust = std::max(ath.adjust * 0.93, 0.01);
            else
                ath.adjust = std::max(ath.adjust * 0.955, 0.3);
            break;
        }
        case 2: {
            double m = std::min<double>(p, 1.0);
            // Rounds the loudness to steps of 1/1024, with one step as the minimum: p = 0.1 gives
            // q = 3264, or about 0.0996. The factor rises to this at once but falls only by decay
            // per frame.
            int q = std::max(32 * round_even(m * 32768 * 0.03125), 32);
            ath.adjust = std::max(ath.adjust * ath.decay, q / 32768.0);
            break;
        }
        case 3:
            if (p <= 0.03125f) {
                // Runs from 0.000625 at silence to 1 at p = 0.03125, so it meets the loud branch
                // without a jump.
                double target = 31.98 * p + 0.000625;
                // Falling is gradual, by at most 7.5% per frame and not below target. Rising waits
                // for a second frame, since adjust_limit still holds the target of the frame
                // before: with both at 0.1 and a target of 0.5, this frame stays at 0.1 and the
                // next equal one reaches 0.5.
                if (ath.adjust >= target)
                    ath.adjust = std::max(ath.adjust * (0.075 * target + 0.925), target);
                else if (ath.adjust_limit >= target)
                    ath.adjust = target;
                else
                    ath.adjust = std::max(ath.adjust, ath.adjust_limit);
                ath.adjust_limit = target;
            } else {
                // Taken before the next two lines overwrite both values. From adjust 0.2 and limit
                // 0.4, the first loud frame gives 0.4 and the second, with the limit now 1, gives
                // 1.
                bool reset = ath.adjust >= 1 || ath.adjust < ath.adjust_limit;
                ath.adjust = ath.adjust >= 1 ? 1.0 : std::max(ath.adjust, ath.adjust_limit);
                ath.adjust_limit = 1;
                const PresetTune& tune = cfg.preset_tune;
                if (reset && tune.active) {
                    // Compares the loudness itself, without ath_sensitivity, lowered by the
                    // preset's dB: a drop of 10 dB divides it by 10. Between resets loud_at_reset
                    // keeps its last value.
                    double loud_alt = loudness * std::pow(10.0, -tune.reset_loudness_drop_db / 10);
                    st.loud_at_reset = loud_alt > tune.reset_loudness_floor ? 1 : 0;
                }
            }
            break;
        default:
            ath.adjust = 1;
            break;
    }
}

}  // namespace korb
