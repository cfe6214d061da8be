// Threshold of hearing: formulas, band tables and the automatic adjustment.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/ath.h"
#include "korb.h"
#include "state.h"

namespace korb {
namespace {

// Owns one encoder, closed in the destructor, so an instance must not be copied.
// derive_configuration runs in the constructor, before a test overrides fields through the
// accessors.
struct Configured {
    EncoderFlags* flags = encoder_new();
    explicit Configured(int formula, int vbr_mode = Cbr) {
        set_ath_formula(*flags, formula);
        set_vbr_mode(*flags, vbr_mode);
        EXPECT_EQ(derive_configuration(*flags), 0);
    }
    ~Configured() { encoder_close(flags); }
    Configuration& cfg() { return flags->state->config; }
    AnalysisState& analysis() { return flags->state->analysis; }
    AthState& ath() { return *flags->state->analysis.ath; }
    BandThresholds& bands() { return flags->state->config.band_thresholds; }
};

TEST(Ath, MostSensitiveFrequencyPerFormula) {
    Configured curve(2), measured(1), segment(5);
    // A frequency of -1 asks for the formula's most sensitive point, which the curve has at 3410
    // Hz and the table at 3758 Hz. Formula 5 is checked against the value itself.
    EXPECT_DOUBLE_EQ(ath_db(-1, curve.cfg()), ath_db(3410, curve.cfg()));
    EXPECT_DOUBLE_EQ(ath_db(-1, measured.cfg()), ath_db(3758, measured.cfg()));
    EXPECT_DOUBLE_EQ(ath_db(-1, segment.cfg()), -5.2);
}

TEST(Ath, CurveAndTableAreFlatOutsideTheirRange) {
    Configured curve(0), measured(1), segment(5);
    // Frequencies outside the range take the value at its edge. On the table's grid of 10 *
    // 10^(i/40) Hz the upper edge, 29853 Hz, is about entry 139.
    EXPECT_DOUBLE_EQ(ath_db(1, curve.cfg()), ath_db(10, curve.cfg()));
    EXPECT_DOUBLE_EQ(ath_db(20000, curve.cfg()), ath_db(18000, curve.cfg()));
    EXPECT_DOUBLE_EQ(ath_db(2, measured.cfg()), ath_db(10, measured.cfg()));
    EXPECT_DOUBLE_EQ(ath_db(40000, measured.cfg()), ath_db(29853, measured.cfg()));
    EXPECT_DOUBLE_EQ(ath_db(22000, segment.cfg()), 80.5);
    // Formula 2 is the curve with curvature 0; at 1 kHz f = 1 and f^4 = 1.
    Configured flat(2);
    // At f = 1 the exponents hold the squared distances to 3.4 and 8.7 kHz, and the last term is
    // 0.6 * 0.001 * f^4.
    double expected = 3.64 - 6.8 * std::exp(-0.6 * 2.4 * 2.4) + 6.0 * std::exp(-0.15 * 7.7 * 7.7) + 0.0006;
    EXPECT_NEAR(ath_db(1000, flat.cfg()), expected, 1e-12);
    // Formula 0 adds curvature 9: 0.04 * 9 * 0.001 more at 1 kHz.
    EXPECT_NEAR(ath_db(1000, curve.cfg()) - expected, 0.00036, 1e-12);
}

TEST(Ath, MeasuredTableInterpolatesLinearly) {
    Configured measured(1);
    // At 10 * 10^(i/40) Hz the table's own entries come back: 1 kHz is entry 80, 100 Hz entry 40.
    EXPECT_NEAR(ath_db(1000, measured.cfg()), 3.12, 1e-4);
    EXPECT_NEAR(ath_db(100, measured.cfg()), 26.58, 1e-4);
    // Entry 80.5 lies halfway on the logarithmic frequency scale, not in Hz, so the expected value
    // is the plain mean of entries 80 and 81, 3.065.
    double mid = 10 * std::pow(10.0, 80.5 / 40);
    EXPECT_NEAR(ath_db(mid, measured.cfg()), (3.12 + 3.01) / 2, 1e-4);
}

TEST(Ath, SegmentFormulaPassesThroughItsEntries) {
    Configured segment(5);
    EXPECT_NEAR(ath_db(1000, segment.cfg()), 3.2, 1e-6);   // entry 1 of the 500 Hz steps
    EXPECT_NEAR(ath_db(3500, segment.cfg()), -5.2, 1e-6);  // entry 6
    EXPECT_NEAR(ath_db(200, segment.cfg()), 13.4, 1e-6);   // entry 1 of the 100 Hz steps
}

TEST(Ath, BandTablesAndAthOff) {
    Configured c(2);
    ath_tables(c.cfg());
    for (double v : c.bands().band_long) EXPECT_GT(v, 0);
    // The most sensitive region lies far below the low-frequency bands.
    EXPECT_LT(c.bands().band_long[15], c.bands().band_long[0]);
    double floor_db = c.bands().floor_db;
    EXPECT_NEAR(floor_db, ath_db(3410, c.cfg()) - 114, 1e-9);

    // The tables are stored values, so they are computed again after the switch. Bands then get
    // 1e-37, tiny but still above zero, while floor_db keeps the value saved above.
    c.cfg().ath_off = 1;
    ath_tables(c.cfg());
    for (double v : c.bands().band_long) EXPECT_EQ(v, 1e-37);
    for (double v : c.bands().band_short) EXPECT_EQ(v, 1e-37);
    EXPECT_DOUBLE_EQ(c.bands().floor_db, floor_db);
}

std::array<std::array<double, 4>, 2> no_energy{};

TEST(AthAdjust, SchemeThreeSettlesAtSilenceAndClimbsToTheLimit) {
    Configured c(2);
    c.cfg().ath_loudness_approx = 1;
    c.ath().adjust_type = 3;
    c.ath().adjust = 0.01;
    c.ath().adjust_limit = 1.0;
    // The silent frames bring the adjustment down from 0.01 and leave adjust_limit low as well,
    // which the first loud frame below still runs into.
    for (int i = 0; i < 400; ++i) ath_adjust(c.cfg(), c.analysis(), no_energy);
    EXPECT_NEAR(c.ath().adjust, 0.000625, 1e-9);
    // Loud music again: the adjustment only rises to the limit of the frame before.
    std::array<std::array<double, 4>, 2> loud{};
    loud[0][0] = loud[1][1] = 1e14;
    ath_adjust(c.cfg(), c.analysis(), loud);
    EXPECT_NEAR(c.ath().adjust, 0.000625, 1e-9);
    EXPECT_EQ(c.ath().adjust_limit, 1.0);
    ath_adjust(c.cfg(), c.analysis(), loud);
    EXPECT_EQ(c.ath().adjust, 1.0);
}

TEST(AthAdjust, SchemeOneHasItsFloors) {
    Configured c(2);
    c.cfg().ath_loudness_approx = 1;
    c.ath().adjust_type = 1;
    c.ath().adjust = 1;
    for (int i = 0; i < 200; ++i) ath_adjust(c.cfg(), c.analysis(), no_energy);
    EXPECT_DOUBLE_EQ(c.ath().adjust, 0.01);
    std::array<std::array<double, 4>, 2> medium{};
    // Dividing by the scale factor cancels it, leaving p = 0.16. One call then lifts the
    // adjustment from the silent floor of 0.01 to 0.3.
    medium[0][0] = 0.16 / 4.464285714285715e-15;  // sqrt(p) = 0.4
    ath_adjust(c.cfg(), c.analysis(), medium);
    EXPECT_DOUBLE_EQ(c.ath().adjust, 0.3);
}

TEST(AthAdjust, NoSchemeMeansNoLowering) {
    Configured c(2);
    // Starts low and feeds silence, so the 1.0 expected below can only come from the call itself.
    c.ath().adjust_type = 0;
    c.ath().adjust = 0.2;
    ath_adjust(c.cfg(), c.analysis(), no_energy);
    EXPECT_EQ(c.ath().adjust, 1.0);
}

}  // namespace
}  // namespace korb
