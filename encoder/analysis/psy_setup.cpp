// Partitions about a third of a critical band wide, the spreading of masking
// between them and everything else the models derive from the sample rate.
#include "analysis/psy_setup.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "analysis/analysis_state.h"
#include "analysis/ath.h"
#include "common/numeric.h"
#include "configuration/configuration.h"

namespace korb {

namespace {

// In Bark. At 44.1 kHz neighbouring long lines near 0 Hz already lie about 0.43 Bark apart, so the
// lowest partitions hold a single line each.
constexpr double PARTITION_WIDTH_BARK = 0.34;

double bark(double hz) {
    double khz = hz < 0 ? 0 : hz / 1000.0;
    return 13.0 * std::atan(0.76 * khz) + 3.5 * std::atan(khz * khz / 56.25);
}

// Partitions of lines 0..last_line of one FFT size, with their Bark centres
// and widths.
struct PartitionLayout {
    int count = 0;
    std::array<int, MAX_PARTITIONS> first_line{};
    std::array<double, MAX_PARTITIONS> centre{};
    std::array<double, MAX_PARTITIONS> width{};
    std::array<int, LONG_POWER_LINES> partition_of_line{};
};

// Greedy: each partition starts at line j and grows until the next line is at least
// PARTITION_WIDTH_BARK away from j. Line counts go to the caller's array, the rest into the
// returned layout.
PartitionLayout form_partitions(double line_hz, int last_line, std::array<int, MAX_PARTITIONS>& lines) {
    PartitionLayout p;
    int j = 0;
    while (p.count < MAX_PARTITIONS) {
        int k = std::min(j, last_line);
        while (k <= last_line && bark(k * line_hz) - bark(j * line_hz) < PARTITION_WIDTH_BARK) k++;
        p.first_line[p.count] = j;
        lines[p.count] = k - j;
        p.count++;
        // The lines have run out, so this last partition may be narrower than the others.
        if (k > last_line) break;
        j = k;
    }
    // Lines beyond the 64th partition (none at the standard rates) count as
    // part of the last one.
    p.partition_of_line.fill(p.count - 1);
    for (int b = 0; b < p.count; b++) {
        int a = p.first_line[b], e = a + lines[b] - 1;
        p.centre[b] = (bark(a * line_hz) + bark(e * line_hz)) / 2;
        // Measured half a line beyond both end lines, so that adjoining partitions meet without a
        // gap.
        p.width[b] = bark((e + 0.5) * line_hz) - bark((a - 0.5) * line_hz);
        for (int l = a; l <= e; l++) p.partition_of_line[l] = b;
    }
    return p;
}

// Masking that a partition at Bark distance d below (d > 0) or above the
// receiving partition spreads onto it, normalised to about 0 dB at d = 0.
double spreading(double d) {
    double x = d >= 0 ? 3.0 * d : 1.5 * d;
    // An extra dip for x between 0.5 and 2.5, deepest at x = 1.5 with -8 dB and zero at both ends,
    // so the curve has no step. It needs x before the shift below.
    double t = x >= 0.5 && x <= 2.5 ? 8.0 * ((x - 0.5) * (x - 0.5) - 2.0 * (x - 0.5)) : 0.0;
    // With this shift y comes out at about 0 dB for d = 0, which leaves just the constant factor
    // in the result.
    x += 0.474;
    double y = 15.811389 + 7.5 * x - 17.5 * std::sqrt(1.0 + x * x);
    // Cuts the curve off at roughly 2.3 Bark on either side. The exact zeros are what
    // spread_ranges trims away.
    if (y <= -60.0) return 0.0;
    return std::pow(10.0, (t + y) / 10.0) * 1.5130440282194817;
}

struct SpreadMatrix {
    int rows = 0;     // rows kept: the partitions the scalefactor bands use
    int columns = 0;  // all partitions
    std::array<std::array<double, MAX_PARTITIONS>, MAX_PARTITIONS> value{};
};

// Row i is the receiving partition, column j the spreading one, so the width factor is that of the
// source.
SpreadMatrix spreading_matrix(const PartitionLayout& p, int rows) {
    SpreadMatrix m;
    m.rows = rows;
    m.columns = p.count;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < p.count; j++) m.value[i][j] = spreading(p.centre[i] - p.centre[j]) * p.width[j];
    return m;
}

// Non-zero column range of each row; an all-zero row gets first > last.
void spread_ranges(const SpreadMatrix& m, std::array<std::array<int, 2>, MAX_PARTITIONS>& range) {
    for (int i = 0; i < m.rows; i++) {
        int first = 0;
        while (first < m.columns - 1 && m.value[i][first] == 0) first++;
        int last = m.columns - 1;
        while (last > 0 && m.value[i][last] == 0) last--;
        range[i] = {first, last};
    }
}

// The clamp makes an all-zero row count as 0, matching store_rows, whose loop then copies nothing;
// {3, 7} counts as 5.
int range_size(const std::array<int, 2>& r) { return std::max(0, r[1] - r[0] + 1); }

// Copies the rows' ranges one after another from position `next` on.
void store_rows(const SpreadMatrix& m, const std::array<std::array<int, 2>, MAX_PARTITIONS>& range,
                std::array<int, MAX_PARTITIONS>& offset, double* block, int& next) {
    for (int i = 0; i < m.rows; i++) {
        // An empty row gets an offset too, the same as that of the row after it.
        offset[i] = next;
        for (int j = range[i][0]; j <= range[i][1]; j++) block[next++] = m.value[i][j];
    }
}

// First and last partition of every scalefactor band, from the band's MDCT
// lines (granule of mdct_lines) mapped to FFT lines.
template <size_t BANDS, size_t BOUNDS>
void map_bands(const std::array<int, BOUNDS>& band_start, int fs, double mdct_lines, int fft_size,
               const PartitionLayout& p, std::array<int, BANDS>& first, std::array<int, BANDS>& last) {
    for (size_t sb = 0; sb < BANDS; sb++) {
        double lo_hz = (band_start[sb] - 0.5) * fs / mdct_lines;
        double hi_hz = (band_start[sb + 1] - 1 + 0.5) * fs / mdct_lines;
        int i0 = std::max(0, static_cast<int>(std::floor(lo_hz * fft_size / fs + 0.5)));
        int i1 = std::min(fft_size / 2, static_cast<int>(std::floor(hi_hz * fft_size / fs + 0.5)));
        first[sb] = p.partition_of_line[std::min(i0, fft_size / 2)];
        last[sb] = p.partition_of_line[std::max(i1, 0)];
    }
}

// Mid/side demasking factor: 10^-2.5 at 0 Bark rising to 1 at 15.5 Bark.
double stereo_demask(double hz) {
    // Without the limit the cosine would turn round above 15.5 Bark and the factor would fall
    // again.
    double z = std::min(bark(hz), 15.5);
    return std::pow(10.0, 1.25 * (1.0 - std::cos(std::numbers::pi * z / 15.5)) - 2.5);
}

// The granule before the first one counts as short, as the filterbank was
// primed; with short blocks dispensed it counts as normal, so that not even the
// first granule is short.
void set_start_values(AnalysisState& st, bool long_only) {
    PsyState& psy = st.psy;
    psy.prev_block_type = long_only ? std::array<int, 2>{Normal, Normal} : std::array<int, 2>{Short, Short};
    for (int c = 0; c < PSY_CHANNELS; c++) {
        psy.prev_part_energy_1[c].fill(1e20);
        psy.prev_part_energy_2[c].fill(1e20);
        PsyRatio& held = psy.held_ratio[c];
        for (BandLevels* levels : {&held.threshold, &held.energy}) {
            levels->long_bands.fill(1e20);
            for (auto& band : levels->short_bands) band.fill(1e20);
        }
        psy.held_pe[c] = 0;
        psy.held_total_energy[c] = 0;
    }
    psy.held_ms_ratio_long = 0;
    psy.held_ms_ratio_short = 0;
    st.loudness_sq_saved = {0, 0};
}

}  // namespace

int psy_setup(const Configuration& cfg, AnalysisState& st) {
    PsyState& psy = st.psy;
    const int fs = cfg.output_rate_hz;
    const double long_line_hz = static_cast<double>(fs) / FFT_LONG_SIZE;
    const double short_line_hz = static_cast<double>(fs) / FFT_SHORT_SIZE;

    set_start_values(st, cfg.short_block_mode == ShortBlocksDispensed);

    psy.tonality_last_line = std::max(
        TONALITY_FIRST_LINE,
        std::min(509, round_even(static_cast<double>(st.psy_tuning->tonality_limit_hz) * FFT_LONG_SIZE / fs)));
    psy.tonality.fill(0.4f);

    PartitionLayout lp = form_partitions(long_line_hz, LONG_POWER_LINES - 1, psy.lines_long);
    PartitionLayout sp = form_partitions(short_line_hz, SHORT_POWER_LINES - 1, psy.lines_short);
    psy.partitions_long_all = lp.count;
    psy.partitions_short_all = sp.count;

    for (int b = 0; b < lp.count; b++) {
        double ath = 1e37;
        for (int j = lp.first_line[b]; j < lp.first_line[b] + psy.lines_long[b]; j++)
            ath = std::min(ath, psy.lines_long[b] * ath_partition_energy(j * long_line_hz, cfg));
        st.ath->partition[b] = ath;
        double min_db = lp.centre[b] > 10 ? 0.0 : 2.0 * lp.centre[b] - 20.0;
        psy.min_ratio[b] = std::pow(10.0, min_db / 10.0);
        st.psy_tuning->last_ratio[b] = psy.min_ratio[b];
    }
    for (int b = 0; b < sp.count; b++) {
        double z = sp.centre[b];
        double snr_db = z < 13 ? -8.25 : -4.5 * (z - 13) / 11 + 8.25 * (z - 24) / 11;
        psy.snr_short[b] = std::pow(10.0, snr_db / 10.0);
    }

    map_bands(cfg.long_band_start, fs, 1152.0, FFT_LONG_SIZE, lp, psy.band_first_part_long, psy.band_last_part_long);
    map_bands(cfg.short_band_start, fs, 384.0, FFT_SHORT_SIZE, sp, psy.band_first_part_short, psy.band_last_part_short);
    psy.band_first_weight_long.fill(0.5);
    psy.band_last_weight_long.fill(0.5);
    psy.band_first_weight_short.fill(0.5);
    psy.band_last_weight_short.fill(0.5);
    psy.partitions_long = psy.band_last_part_long[LONG_BANDS - 1] + 1;
    psy.partitions_short = psy.band_last_part_short[SHORT_BANDS - 1] + 1;

    SpreadMatrix spread_long = spreading_matrix(lp, psy.partitions_long);
    SpreadMatrix spread_short = spreading_matrix(sp, psy.partitions_short);
    // The tuned model folds the short-block SNR offsets into the short rows.
    if (cfg.use_tuned_model)
        for (int i = 0; i < spread_short.rows; i++)
            for (int j = 0; j < spread_short.columns; j++) spread_short.value[i][j] *= psy.snr_short[i];
    spread_ranges(spread_long, psy.spread_range_long);
    spread_ranges(spread_short, psy.spread_range_short);
    int total = 0;
    for (int i = 0; i < spread_long.rows; i++) total += range_size(psy.spread_range_long[i]);
    for (int i = 0; i < spread_short.rows; i++) total += range_size(psy.spread_range_short[i]);
    psy.spread_block.reset(new (std::nothrow) double[std::max(total, 1)]);
    if (!psy.spread_block) return -1;
    int next = 0;
    store_rows(spread_long, psy.spread_range_long, psy.spread_offset_long, psy.spread_block.get(), next);
    store_rows(spread_short, psy.spread_range_short, psy.spread_offset_short, psy.spread_block.get(), next);

    for (int sb = 0; sb < SHORT_BANDS; sb++)
        psy.stereo_demask_short[sb] = stereo_demask(cfg.short_band_start[sb] * static_cast<double>(fs) / 384.0);
    for (int sb = 0; sb < LONG_BANDS; sb++)
        psy.stereo_demask_long[sb] = stereo_demask(cfg.long_band_start[sb] * static_cast<double>(fs) / 1152.0);

    psy.temporal_decay = std::exp(-std::log(10.0) / (0.01 * fs / 192.0));
    return 0;
}

}  // namespace korb
