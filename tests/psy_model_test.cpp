// The psychoacoustic set-up and the default psychoacoustic model on inputs
// whose outcome can be checked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "analysis/psy_model.h"
#include "analysis/psy_setup.h"
#include "korb.h"
#include "psy_harness.h"
#include "state.h"

namespace korb {
namespace {

using namespace korb::test;

// Runs the default psychoacoustic model and its set-up on silence, tones, noise and clicks and
// compares the outcome with values worked out by hand. An Encoder is built and configured from
// Settings; the set-up tests then call psy_setup and read the tables in PsyState, while the model
// tests send a signal through run and look at one Returned per granule. Results lag: call g gives
// the thresholds and block types of granule g - 1, and call 0 gives start values, so many loops
// begin at 1 or 2. Channels 0 to 3 are left, right, mid and side.
struct Settings {
    int rate = 44100;
    int channels = 2;
    int channel_mode = NotSet;  // 44100 Hz at 128 kbps becomes JointStereo
    int short_block_mode = ShortBlocksNotSet;
    int tonality_limit_hz = 0;
    int tuned = 0;
    double ms_mask_fix = 0;
};

// Owns the encoder it creates and closes it at the end, hence no copying: two owners would close
// it twice. Options left at 0 or NotSet are skipped so that the encoder's own defaults hold,
// except ms_mask_fix, which is passed on even when it is 0. psy() refers to live state, so it
// shows the latest call and must not outlive the Encoder.
struct Encoder {
    EncoderFlags* flags = encoder_new();
    explicit Encoder(const Settings& s) {
        set_input_rate_hz(*flags, s.rate);
        set_output_rate_hz(*flags, s.rate);
        set_input_channels(*flags, s.channels);
        if (s.channel_mode != NotSet) set_channel_mode(*flags, s.channel_mode);
        if (s.tonality_limit_hz) set_tonality_limit_hz(*flags, s.tonality_limit_hz);
        if (s.tuned) set_tuned_model(*flags, 1);
        set_ms_mask_fix(*flags, s.ms_mask_fix);
        if (s.short_block_mode == ShortBlocksDispensed) set_no_short_blocks(*flags, 1);
        if (s.short_block_mode == ShortBlocksForced) set_all_short_blocks(*flags, 1);
        EXPECT_EQ(derive_configuration(*flags), 0);
    }
    ~Encoder() { encoder_close(flags); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    EncoderState& state() { return *flags->state; }
    const PsyState& psy() { return flags->state->analysis.psy; }
};

std::vector<Returned> run(Encoder& e, const Signal& left, const Signal& right, int granules) {
    return run_model(psy_analyze, *e.flags, left, right, granules);
}

double sum(const std::array<double, LONG_BANDS>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

// --- set-up ---

struct PartitionCase {
    int rate, long_parts, short_parts, first_lines;
};

class Partitions : public ::testing::TestWithParam<PartitionCase> {};

// Each power line belongs to one partition, so the line counts must add up to exactly the size of
// the power spectrum. The partition counts with and without _all agree when the highest band
// reaches the last partition and leaves none unused.
TEST_P(Partitions, CoverAllLinesAndEveryBandEndsInTheLastOne) {
    Settings s;
    s.rate = GetParam().rate;
    Encoder e(s);
    ASSERT_EQ(psy_setup(e.flags->state->config, e.flags->state->analysis), 0);
    const PsyState& p = e.psy();
    EXPECT_EQ(p.partitions_long_all, GetParam().long_parts);
    EXPECT_EQ(p.partitions_short_all, GetParam().short_parts);
    EXPECT_EQ(p.partitions_long, p.partitions_long_all);
    EXPECT_EQ(p.partitions_short, p.partitions_short_all);
    int long_lines = 0, short_lines = 0;
    for (int b = 0; b < p.partitions_long_all; b++) long_lines += p.lines_long[b];
    for (int b = 0; b < p.partitions_short_all; b++) short_lines += p.lines_short[b];
    EXPECT_EQ(long_lines, LONG_POWER_LINES);
    EXPECT_EQ(short_lines, SHORT_POWER_LINES);
    // 0.34 Bark near 0 Hz is about 34 Hz: one line at 44100 Hz, five at 8000 Hz.
    EXPECT_EQ(p.lines_long[0], GetParam().first_lines);
    EXPECT_GT(p.lines_long[p.partitions_long_all - 2], p.lines_long[1]);
    for (int sb = 0; sb < LONG_BANDS; sb++) EXPECT_LE(p.band_first_part_long[sb], p.band_last_part_long[sb]);
    for (int sb = 0; sb < SHORT_BANDS; sb++) EXPECT_LE(p.band_first_part_short[sb], p.band_last_part_short[sb]);
    // Every row spreads at least onto its own partition.
    for (int i = 0; i < p.partitions_long; i++) {
        EXPECT_LE(p.spread_range_long[i][0], i);
        EXPECT_GE(p.spread_range_long[i][1], i);
    }
    for (int i = 0; i < p.partitions_short; i++) {
        EXPECT_LE(p.spread_range_short[i][0], i);
        EXPECT_GE(p.spread_range_short[i][1], i);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, Partitions,
                         ::testing::Values(PartitionCase{44100, 63, 40, 1}, PartitionCase{8000, 48, 39, 5},
                                           PartitionCase{48000, 62, 39, 1}));

// The limit is rounded to the nearest line and then clamped: 300 / 43.07 = 6.97 gives 7, 236 gives
// 5.48, so 5, raised to 6, and 21943 gives 509.5, so 510, lowered to 509.
TEST(PsySetup, TonalityRangeIsLimitedTo6Through509) {
    struct Case {
        int limit_hz, last_line;
    };
    // At 44100 Hz a line is 43.07 Hz; 0 selects the default of 8871.7 Hz.
    for (Case c : {Case{0, 206}, Case{300, 7}, Case{236, 6}, Case{100, 6}, Case{21800, 506}, Case{21943, 509},
                   Case{30000, 509}}) {
        Settings s;
        s.tonality_limit_hz = c.limit_hz;
        Encoder e(s);
        ASSERT_EQ(psy_setup(e.flags->state->config, e.flags->state->analysis), 0);
        EXPECT_EQ(e.psy().tonality_last_line, c.last_line) << c.limit_hz << " Hz";
    }
}

TEST(PsySetup, TunedModelFoldsTheShortSnrIntoTheShortRows) {
    Settings plain_settings, tuned_settings;
    tuned_settings.tuned = 1;
    Encoder plain(plain_settings), tuned(tuned_settings);
    ASSERT_EQ(psy_setup(plain.flags->state->config, plain.flags->state->analysis), 0);
    ASSERT_EQ(psy_setup(tuned.flags->state->config, tuned.flags->state->analysis), 0);
    const PsyState &p = plain.psy(), &t = tuned.psy();
    for (int i = 0; i < p.partitions_short; i++) {
        // The loop below pairs coefficient k of both rows, which makes sense only if both cover
        // the same partitions. The range includes both ends, so a row has last - first + 1
        // coefficients, stored from its own offset in one shared array.
        ASSERT_EQ(p.spread_range_short[i], t.spread_range_short[i]);
        for (int k = 0; k <= p.spread_range_short[i][1] - p.spread_range_short[i][0]; k++)
            EXPECT_DOUBLE_EQ(t.spread_block[t.spread_offset_short[i] + k],
                             p.spread_block[p.spread_offset_short[i] + k] * p.snr_short[i]);
    }
    EXPECT_EQ(p.spread_block[p.spread_offset_long[10]], t.spread_block[t.spread_offset_long[10]]);
}

// --- the model ---

TEST(PsyModel, FirstCallReturnsTheStartValues) {
    Encoder e(Settings{});
    Signal x = noise(1, 10000, 1);
    auto out = run(e, x, x, 1);
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(out[0].pe(c), 0);
        EXPECT_EQ(out[0].result.total_energy[c], 0);
        EXPECT_EQ(out[0].ratio(c).threshold.long_bands[7], 1e20);
        EXPECT_EQ(out[0].ratio(c).energy.short_bands[12][2], 1e20);
    }
    EXPECT_EQ(out[0].result.block_type[0], Short);
    EXPECT_EQ(out[0].result.block_type[1], Short);
}

// Zero energy is where a ratio could divide by zero; a NaN would fail these checks, as it equals
// nothing.
TEST(PsyModel, DigitalSilence) {
    Encoder e(Settings{});
    Signal x(length(8), 0.0f);
    auto out = run(e, x, x, 8);
    for (int g = 1; g < 8; g++) {
        for (int c = 0; c < 4; c++) {
            const PsyRatio& r = out[g].ratio(c);
            EXPECT_EQ(out[g].pe(c), 0);
            EXPECT_EQ(out[g].result.total_energy[c], 0);
            for (int sb = 0; sb < LONG_BANDS; sb++) {
                EXPECT_EQ(r.energy.long_bands[sb], 0);
                EXPECT_EQ(r.threshold.long_bands[sb], 0);
            }
            for (int sb = 0; sb < SHORT_BANDS; sb++)
                for (int w = 0; w < 3; w++) {
                    EXPECT_EQ(r.energy.short_bands[sb][w], 0);
                    // the 1e-6 floor per partition in constant-bitrate modes
                    EXPECT_GT(r.threshold.short_bands[sb][w], 0);
                    // A band adds up at most MAX_PARTITIONS partitions, each at the floor of 1e-6,
                    // which bounds its threshold from above.
                    EXPECT_LE(r.threshold.short_bands[sb][w], MAX_PARTITIONS * 1e-6);
                }
        }
    }
    // The start value Short is followed by Stop, then long blocks.
    EXPECT_EQ(out[1].result.block_type[0], Stop);
    for (int g = 2; g < 8; g++) {
        EXPECT_EQ(out[g].result.block_type[0], Normal);
        EXPECT_EQ(out[g].result.block_type[1], Normal);
    }
    for (int t = 0; t < LONG_POWER_LINES; t++) ASSERT_TRUE(e.psy().tonality[t] == 0 || e.psy().tonality[t] == 0.4f);
    // Despite its name, tonality measures unpredictability: 0 means fully predictable. Silence
    // must give 0 on the lines below tonality_last_line; from there on 0.4 is accepted too.
    for (int t = 0; t < e.psy().tonality_last_line; t++) ASSERT_EQ(e.psy().tonality[t], 0);
}

TEST(PsyModel, StationaryToneIsCodedLongWithAThresholdWellBelowIt) {
    Settings s;
    s.channels = 1;
    Encoder e(s);
    const double amplitude = 10000;
    Signal x = tone(10, amplitude);
    auto out = run(e, x, {}, 10);
    EXPECT_EQ(out[1].result.block_type[0], Stop);
    // Energy of the windowed tone by Parseval: N * (A^2 / 2) * sum(w^2) / 2 on one side.
    double w2 = 0;
    for (float w : e.psy().fft_window_long) w2 += static_cast<double>(w) * w;
    const double expected = FFT_LONG_SIZE * amplitude * amplitude / 2 * w2 / 2;
    for (int g = 2; g < 10; g++) {
        const Returned& r = out[g];
        EXPECT_EQ(r.result.block_type[0], Normal) << g;
        const PsyRatio& m = r.ratio(0);
        EXPECT_NEAR(sum(m.energy.long_bands), expected, 0.02 * expected);
        int loudest = 0;
        for (int sb = 0; sb < LONG_BANDS; sb++)
            if (m.energy.long_bands[sb] > m.energy.long_bands[loudest]) loudest = sb;
        // 918.75 Hz lies in long band 5 or 6 at 44100 Hz.
        EXPECT_TRUE(loudest == 5 || loudest == 6) << loudest;
        // A factor of 0.03 is about 15 dB below the tone: a tone masks far less than noise of the
        // same energy.
        EXPECT_LT(m.threshold.long_bands[loudest], 0.03 * m.energy.long_bands[loudest]);
        EXPECT_GT(m.threshold.long_bands[loudest], 0);
        EXPECT_GT(r.pe(0), 50);
        EXPECT_LT(r.pe(0), 1000);
    }
    // 918.75 Hz has a period of 48 samples, so a granule of 576 holds exactly 12 periods and
    // successive granules see the same input. Once the model has settled, the results must match
    // exactly.
    EXPECT_EQ(out[5].pe(0), out[6].pe(0));
    EXPECT_GT(e.state().analysis.loudness_sq[0][0], 0);  // the loudness estimate runs for channel 0
}

struct SteadySine {
    double hz, dbfs;
};
// GoogleTest finds this function through the parameter's type and uses it to describe the case in
// its messages, in place of a dump of bytes.
void PrintTo(const SteadySine& c, std::ostream* os) { *os << c.hz << " Hz at " << c.dbfs << " dB"; }

class SteadySineTonality : public ::testing::TestWithParam<SteadySine> {};

// The short spectra of a steady sine turn by the same phase from block to
// block, so each is predicted from the two before it: the unpredictability
// of the lines that carry the tone (weighted by their energy, as the masking
// ratio weighs them) stays near 0 at any frequency and level.
TEST_P(SteadySineTonality, IsPredictedFromTheShortBlocksBefore) {
    const SteadySine c = GetParam();
    Settings s;
    s.channels = 1;
    Encoder e(s);
    const int granules = 6;
    // Full scale is 32768, so -6 dB gives about 16423, -40 dB gives 327.68 and -70 dB only about
    // 10.4.
    const double amplitude = 32768 * std::pow(10.0, c.dbfs / 20);
    Signal x(length(granules));
    for (size_t n = 0; n < x.size(); n++)
        x[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * c.hz * n / 44100));
    run(e, x, {}, granules);

    const PsyState& p = e.psy();
    const FftLong& h = p.spectrum_long[0];
    const int line = static_cast<int>(std::lround(c.hz * FFT_LONG_SIZE / 44100));
    ASSERT_LT(line + 6, p.tonality_last_line);
    double weighted = 0, energy = 0;
    for (int j = std::max(line - 6, TONALITY_FIRST_LINE); j <= line + 6; j++) {
        // Entries j and FFT_LONG_SIZE - j together describe line j, and half the sum of their
        // squares is its energy whatever the phase.
        const double e_j = 0.5 * (static_cast<double>(h[j]) * h[j] + static_cast<double>(h[FFT_LONG_SIZE - j]) * h[FFT_LONG_SIZE - j]);
        weighted += p.tonality[j] * e_j;
        energy += e_j;
    }
    EXPECT_LE(p.tonality[line], 0.05);
    EXPECT_LE(weighted / energy, 0.05);
}

INSTANTIATE_TEST_SUITE_P(FrequenciesAndLevels, SteadySineTonality,
                         ::testing::Values(SteadySine{440, -6}, SteadySine{440, -40}, SteadySine{440, -70},
                                           SteadySine{1000, -6}, SteadySine{1000, -40}, SteadySine{1000, -70},
                                           SteadySine{3520, -6}, SteadySine{3520, -40}, SteadySine{3520, -70},
                                           SteadySine{7040, -6}, SteadySine{7040, -40}, SteadySine{7040, -70}));

// The right channel stays silent, so its switch can come only from the coupling of the two. The
// click starts at sample 576 * 6 + 700 = 4156 and alternates in sign, which puts its energy at
// high frequencies.
TEST(PsyModel, ClickInSilenceSwitchesToShortBlocksThroughStart) {
    Encoder e(Settings{});  // JointStereo: the two channels switch together
    const int granules = 12, click_granule = 6;
    Signal left(length(granules), 0.0f), right(length(granules), 0.0f);
    // Inside the last short block of granule 6 only.
    for (int n = 0; n < 8; n++) left[576 * click_granule + 700 + n] = n % 2 ? -30000.0f : 30000.0f;
    auto out = run(e, left, right, granules);
    // Call g returns the block type of granule g - 1.
    std::vector<int> types;
    // Starting at 1 shifts the list by one, so that types[g] belongs to granule g: types[6] comes
    // from call 7.
    for (int g = 1; g < granules; g++) {
        EXPECT_EQ(out[g].result.block_type[0], out[g].result.block_type[1]) << g;
        types.push_back(out[g].result.block_type[0]);
    }
    EXPECT_EQ(types[click_granule], Short);
    // A long block may not turn short directly. Granule 5 needs the Start window, which can be
    // chosen only once the attack in granule 6 is known; the delay of one granule makes that
    // possible.
    EXPECT_EQ(types[click_granule - 1], Start);
    EXPECT_EQ(types[click_granule - 2], Normal);
    EXPECT_EQ(types.back(), Normal);
    for (size_t g = 1; g < types.size(); g++) EXPECT_TRUE(valid_transition(types[g - 1], types[g])) << g;
    // The short blocks differ, so the entropy is at least the attack measure.
    EXPECT_GT(out[click_granule + 1].pe(0), 400 * std::log(1e6));
}

TEST(PsyModel, ResultsComeOneGranuleLate) {
    Settings s;
    s.channels = 1;
    Encoder a(s), b(s);
    const int granules = 6, changed = 3;
    // Granule g is analysed over 1024 samples from 576 * g. The first changed sample is 576 * 2 +
    // 1024 = 2176: granule 2 ends at 2175, while granule 3, from 1728 to 2751, mixes old and
    // negated samples. Negating all of them would leave its energy as it was.
    Signal x = noise(granules, 8000, 9), y = x;
    // Only samples that granule 3 and later analyse differ.
    for (size_t n = 576 * (changed - 1) + 1024; n < y.size(); n++) y[n] = -y[n];
    auto ra = run(a, x, {}, granules), rb = run(b, y, {}, granules);
    // Call 3 already receives changed samples but returns granule 2, so the calls up to and
    // including 3 must agree.
    for (int g = 0; g <= changed; g++) {
        EXPECT_EQ(ra[g].pe(0), rb[g].pe(0)) << g;
        EXPECT_EQ(ra[g].ratio(0).threshold.long_bands, rb[g].ratio(0).threshold.long_bands) << g;
        EXPECT_EQ(ra[g].result.total_energy[0], rb[g].result.total_energy[0]) << g;
    }
    EXPECT_NE(ra[changed + 1].pe(0), rb[changed + 1].pe(0));
    EXPECT_NE(ra[changed + 1].ratio(0).threshold.long_bands, rb[changed + 1].ratio(0).threshold.long_bands);
}

TEST(PsyModel, DispensedShortBlocksNeverAppear) {
    Settings s;
    s.short_block_mode = ShortBlocksDispensed;
    Encoder e(s);
    const int granules = 10;
    Signal left(length(granules), 0.0f);
    for (int g = 2; g < granules; g += 2) left[576 * g + 700] = 30000.0f;
    auto out = run(e, left, left, granules);
    // Call 0 counts as well: without short blocks even the start value is Normal, not Short.
    for (int g = 0; g < granules; g++)
        for (int c = 0; c < 2; c++) EXPECT_EQ(out[g].result.block_type[c], Normal) << g;
}

TEST(PsyModel, ForcedShortBlocksEvenInSilence) {
    Settings s;
    s.short_block_mode = ShortBlocksForced;
    Encoder e(s);
    Signal x(length(6), 0.0f);
    auto out = run(e, x, x, 6);
    for (int g = 0; g < 6; g++)
        for (int c = 0; c < 2; c++) EXPECT_EQ(out[g].result.block_type[c], Short) << g;
}

TEST(PsyModel, IdenticalChannelsGiveMidSideRatiosOfZero) {
    Encoder e(Settings{});
    ASSERT_EQ(e.flags->channel_mode, JointStereo);
    Signal x = noise(6, 8000, 5);
    auto out = run(e, x, x, 6);
    for (int g = 1; g < 6; g++) {
        // Equal samples cancel exactly in left minus right, so the comparisons with 0 need no
        // tolerance.
        EXPECT_EQ(out[g].result.ms_ratio, 0);
        EXPECT_EQ(out[g].result.ms_ratio_next, 0);
        EXPECT_GT(out[g].result.total_energy[2], 0);
        EXPECT_EQ(out[g].result.total_energy[3], 0);  // no side signal at all
    }
}

TEST(PsyModel, ChannelsFarApartGiveTheLargestMidSideRatio) {
    Encoder e(Settings{});
    Signal left = noise(6, 8000, 5), right(length(6), 0.0f);
    auto out = run(e, left, right, 6);
    // With the right channel silent, mid and side carry equal energy. The ratio found for the next
    // granule becomes the current one a call later, so both calls show 0.5.
    EXPECT_EQ(out[2].result.ms_ratio_next, 0.5);
    EXPECT_EQ(out[3].result.ms_ratio, 0.5);
}

TEST(PsyModel, SideThresholdFollowsTheMidOnlyWhenLeftAndRightAreMaskedAlike) {
    struct Case {
        double right_gain;
        bool follows;
    };
    // Masking grows with energy: a gain of 0.9 puts the left and right thresholds a factor of
    // about 1 / 0.81 = 1.23 apart, 0.5 a factor of about 4. With 0.5 the mid and side amplitudes
    // are as 1.5 to 0.5, so the side's own threshold is about a ninth of the mid's.
    for (Case c : {Case{0.9, true}, Case{0.5, false}}) {
        Encoder e(Settings{});
        Signal left = noise(4, 8000, 5), right = left;
        for (float& v : right) v = static_cast<float>(v * c.right_gain);
        auto out = run(e, left, right, 4);
        // From 3.4 kHz up (band 14 at 44100 Hz) the demasking factor is 1, so a
        // side threshold that follows the mid equals it.
        for (int sb = 14; sb < LONG_BANDS; sb++) {
            double mid = out[3].ratio(2).threshold.long_bands[sb], side = out[3].ratio(3).threshold.long_bands[sb];
            if (c.follows)
                EXPECT_EQ(side, mid) << sb;
            else
                EXPECT_LT(side, 0.5 * mid) << sb;
        }
    }
}

TEST(PsyModel, MidSideFixKeepsMidAndSideUnderTheQuieterChannel) {
    for (double fix : {1.0, -1.0}) {
        Settings s;
        s.ms_mask_fix = fix;
        Encoder e(s);
        Signal left = noise(5, 8000, 5), right = noise(5, 500, 8);
        auto out = run(e, left, right, 5);
        const AthState& ath = *e.state().analysis.ath;
        for (int g = 2; g < 5; g++) {
            for (int sb = 0; sb < LONG_BANDS; sb++) {
                double t0 = out[g].ratio(0).threshold.long_bands[sb], t1 = out[g].ratio(1).threshold.long_bands[sb];
                double t2 = out[g].ratio(2).threshold.long_bands[sb], t3 = out[g].ratio(3).threshold.long_bands[sb];
                ASSERT_GE(t2, 0);
                ASSERT_GE(t3, 0);
                // A negative fix would make the limit below negative as well, so for it only the
                // signs of the thresholds are checked.
                if (fix < 0) continue;
                // The floor from ath is taken at the band's middle partition and keeps the limit
                // up when the quieter channel's threshold is lower still. The factor 1 + 1e-12
                // allows for rounding.
                int p = (e.psy().band_first_part_long[sb] + e.psy().band_last_part_long[sb]) / 2;
                EXPECT_LE((t2 + t3) / 2, std::max(std::min(t0, t1), ath.partition[p]) * fix * (1 + 1e-12)) << sb;
            }
        }
    }
}

}  // namespace
}  // namespace korb
