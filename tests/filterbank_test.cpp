// The hybrid analysis filterbank: its transforms against direct evaluation,
// the band limits, and the scale through the standard's decoder structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "analysis/analysis_state.h"
#include "analysis/analysis_window.h"
#include "analysis/filterbank.h"
#include "configuration/configuration.h"

namespace korb {
namespace {

// Tests the polyphase and MDCT analysis in stages: the single transforms against direct sums,
// whole frames against a plain chain written from the definition, and finally the lines decoded
// back to samples. The plain chain and the decoder both carry history from one granule to the
// next, as the tested state does, so granules have to be fed in time order, with one history per
// channel. Sample buffers extend 480 past the last granule because its final slot still reads a
// full 512-sample window. Further tests cover the band limits, the fades, and frames of one
// granule against frames of two.
constexpr double PI = 3.14159265358979323846;

std::vector<float> random_samples(size_t n, uint32_t seed, double amplitude = 20000.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = static_cast<float>(d(rng));
    return v;
}

// The phase counts from start, so after the leading zeros the tone begins at sin 0 without a jump.
std::vector<float> sine(size_t n, double cycles_per_sample, double amplitude, size_t start = 0) {
    std::vector<float> v(n, 0.0f);
    for (size_t i = start; i < n; ++i)
        v[i] = static_cast<float>(amplitude * std::sin(2 * PI * cycles_per_sample * (i - start)));
    return v;
}

// What the filterbank reads: the configuration and the analysis' state.
struct FilterbankState {
    Configuration config;
    AnalysisState analysis;
};

// Sets the block type for all granules and channels the state has room for, whatever counts are
// configured. Tests that switch types overwrite it before each frame.
std::unique_ptr<FilterbankState> analysis_state(int granules, int channels, int block_type = Normal) {
    auto st = std::make_unique<FilterbankState>();
    st->config.granules_per_frame = granules;
    st->config.coded_channels = channels;
    for (auto& gr : st->analysis.block_type) gr.fill(block_type);
    return st;
}

double max_abs(const double* v, int n) {
    double m = 0;
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
    return m;
}

// ---- Direct evaluation of the standard's analysis ----

// Subband samples of one slot in subband order, input scale 1/32768.
std::array<double, 32> direct_slot(const float* in) {
    std::array<double, 32> s{};
    for (int k = 0; k < 32; ++k) {
        double sum = 0;
        for (int i = 0; i < 512; ++i)
            sum += std::cos((2 * k + 1) * (i % 64 - 16) * PI / 64) * analysis_window(i) * in[511 - i];
        s[k] = sum / 32768;
    }
    return s;
}

// Turns n inputs into n / 2 lines without window or scale, which the callers apply beforehand. The
// stride leaves room for interleaving: with stride 3 and out + w, line k of short window w lands
// at 3 * k + w.
void direct_mdct(const double* z, int n, double* out, int stride) {
    for (int k = 0; k < n / 2; ++k) {
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += z[i] * std::cos(PI / (2 * n) * (2 * i + 1 + n / 2) * (2 * k + 1));
        out[stride * k] = sum;
    }
}

// The start window rises as a sine over 18 slots, holds 1 for 6, falls over 6 with the short
// window's slope and is 0 for the last 6. The stop window is the same curve read backwards, so i =
// 0 gives start(35) = 0. Any other type gets the plain sine, so callers have to handle Short
// themselves.
double long_window(int block_type, int i) {
    auto start = [](int t) {
        if (t < 18) return std::sin(PI / 36 * (t + 0.5));
        if (t < 24) return 1.0;
        if (t < 30) return std::sin(PI / 12 * (t - 18 + 0.5));
        return 0.0;
    };
    if (block_type == Start) return start(i);
    if (block_type == Stop) return start(35 - i);
    return std::sin(PI / 36 * (i + 0.5));
}

// With cs = 1 / sqrt(1 + c * c) and ca = c * cs, cs * cs + ca * ca is 1, so each butterfly is a
// rotation that the decoder can undo exactly. For c = -0.6, cs is about 0.857 and ca about -0.514.
const double alias_c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// The whole analysis chain written out from its definition, one channel.
struct DirectAnalysis {
    // The 18 slots of the last granule, with their sign changes already applied. It starts as
    // zeros, so the first granule is analysed as if silence came before it.
    std::array<std::array<double, 32>, 18> previous{};  // subband order

    void granule(const float* samples, int block_type, double* lines) {
        std::array<std::array<double, 32>, 18> fresh;
        for (int s = 0; s < 18; ++s) {
            // Slot s starts 32 * s samples in and reads 512, so the last one ends at 32 * 17 + 512
            // = 1056, which is 480 past the granule.
            fresh[s] = direct_slot(samples + 32 * s);
            // Odd subbands come out of the polyphase filter with their frequencies reversed.
            // Negating every other slot turns them round, and this has to happen before the MDCT.
            if (s % 2)
                for (int sb = 1; sb < 32; sb += 2) fresh[s][sb] = -fresh[s][sb];
        }
        for (int sb = 0; sb < 32; ++sb) {
            double x[36];
            for (int i = 0; i < 18; ++i) {
                // Each transform spans 36 slots, the old granule first and the new one second, so
                // successive transforms overlap by half.
                x[i] = previous[i][sb];
                x[i + 18] = fresh[i][sb];
            }
            double* out = lines + 18 * sb;
            if (block_type == Short) {
                for (int w = 0; w < 3; ++w) {
                    double z[12];
                    // The three short windows cover slots 6 to 17, 12 to 23 and 18 to 29 of the
                    // 36; the outer six on each side are not used. Transforming 12 slots forward
                    // and back without scaling gains 12 / 4 = 3, so the division belongs here.
                    for (int i = 0; i < 12; ++i) z[i] = x[6 + 6 * w + i] * std::sin(PI / 12 * (i + 0.5)) / 3;
                    direct_mdct(z, 12, out + w, 3);
                }
            } else {
                double z[36];
                // The same rule as for the short windows gives 36 / 4 = 9. The decoder below
                // applies no scale of its own in the MDCT.
                for (int i = 0; i < 36; ++i) z[i] = x[i] * long_window(block_type, i) / 9;
                direct_mdct(z, 36, out, 1);
            }
        }
        if (block_type != Short)
            for (int sb = 1; sb < 32; ++sb)
                for (int i = 0; i < 8; ++i) {
                    double cs = 1 / std::sqrt(1 + alias_c[i] * alias_c[i]), ca = alias_c[i] * cs;
                    double& lo = lines[18 * sb - 1 - i];
                    double& hi = lines[18 * sb + i];
                    // lo and hi are references into the output, so both old values are needed
                    // before the first is overwritten.
                    double l = lo, h = hi;
                    lo = l * cs + h * ca;
                    hi = h * cs - l * ca;
                }
        previous = fresh;
    }
};

// ---- The standard's decoder side: IMDCT, overlap-add, synthesis ----

struct ReferenceDecoder {
    // For each subband, the second half of the last granule's inverse transform, waiting to be
    // added to the next one.
    std::array<std::array<double, 18>, 32> overlap{};
    // The last 16 vectors of 64 values in the synthesis filter, newest first.
    std::array<double, 1024> v{};
    std::vector<double> out;  // 16-bit units

    // Undoes the analysis steps in reverse order: butterflies, MDCT with window and overlap, sign
    // changes, then the polyphase filter. The block type has to be the one the granule was
    // analysed with, or the overlapping halves do not cancel their aliasing.
    void granule(const GranuleLines& xr, int block_type) {
        GranuleLines x = xr;
        if (block_type != Short)
            for (int sb = 1; sb < 32; ++sb)
                for (int i = 0; i < 8; ++i) {
                    double cs = 1 / std::sqrt(1 + alias_c[i] * alias_c[i]), ca = alias_c[i] * cs;
                    double l = x[18 * sb - 1 - i], h = x[18 * sb + i];
                    // The ca terms have the opposite sign to the analysis, which turns the
                    // rotation back: the h parts cancel and l * (cs * cs + ca * ca) = l remains.
                    x[18 * sb - 1 - i] = l * cs - h * ca;
                    x[18 * sb + i] = h * cs + l * ca;
                }
        std::array<std::array<double, 32>, 18> subbands{};
        for (int sb = 0; sb < 32; ++sb) {
            double raw[36] = {};
            const double* X = &x[18 * sb];
            if (block_type == Short) {
                for (int w = 0; w < 3; ++w)
                    for (int i = 0; i < 12; ++i) {
                        double sum = 0;
                        for (int k = 0; k < 6; ++k)
                            sum += X[3 * k + w] * std::cos(PI / 24 * (2 * i + 1 + 6) * (2 * k + 1));
                        // Adds rather than assigns, because neighbouring short windows share six
                        // slots: slots 12 to 17 get a share from windows 0 and 1.
                        raw[6 + 6 * w + i] += sum * std::sin(PI / 12 * (i + 0.5));
                    }
            } else {
                for (int i = 0; i < 36; ++i) {
                    double sum = 0;
                    for (int k = 0; k < 18; ++k) sum += X[k] * std::cos(PI / 72 * (2 * i + 1 + 18) * (2 * k + 1));
                    raw[i] = sum * long_window(block_type, i);
                }
            }
            for (int s = 0; s < 18; ++s) {
                // The saved half has to be used before the next line replaces it with the second
                // half of this granule.
                subbands[s][sb] = raw[s] + overlap[sb][s];
                overlap[sb][s] = raw[18 + s];
                // The signs are changed back only after the overlap-add, and the saved half stays
                // unchanged, because the analysis negated the slots before its MDCT.
                if (sb % 2 && s % 2) subbands[s][sb] = -subbands[s][sb];
            }
        }
        // A slot needs its sample from all 32 subbands, so synthesis waits until the loop over the
        // subbands is done.
        for (const auto& slot : subbands) synthesis(slot);
    }

    void synthesis(const std::array<double, 32>& s) {
        // Moves the history up by 64 and drops the oldest vector. The ranges overlap with the
        // target to the right, so the copy has to run from the end.
        std::copy_backward(v.begin(), v.end() - 64, v.end());
        for (int i = 0; i < 64; ++i) {
            double sum = 0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * PI / 64) * s[k];
            v[i] = sum;
        }
        // The synthesis window D[i] is 32 C[i].
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            for (int i = 0; i < 8; ++i) {
                // Of every 128 history values the first 32 and the last 32 are used, each with the
                // next 32 window taps: for i = 1 and j = 0, v[128] meets tap 64 and v[224] meets
                // tap 96.
                sum += v[128 * i + j] * 32 * analysis_window(64 * i + j);
                sum += v[128 * i + 96 + j] * 32 * analysis_window(64 * i + 32 + j);
            }
            // Takes back the 1/32768 input scale of the analysis, so the output compares directly
            // with the input samples.
            out.push_back(sum * 32768);
        }
    }
};

// Runs the analysis over consecutive frames of one channel and decodes the
// lines again; block_types gives the type of every granule in turn.
std::vector<double> round_trip(const std::vector<float>& x, int granules, const std::vector<int>& block_types) {
    auto st = analysis_state(granules, 1);
    ReferenceDecoder decoder;
    FrameSpectrum xr{};
    size_t frames = block_types.size() / granules;
    // The function returns a value, so the ASSERT form, which returns nothing, would not compile
    // here.
    EXPECT_LE(576 * granules * frames + 479, x.size());
    for (size_t f = 0; f < frames; ++f) {
        for (int gr = 0; gr < granules; ++gr) st->analysis.block_type[gr][0] = block_types[f * granules + gr];
        // With one coded channel there is no second input to pass. The types of this frame have to
        // be in the state before the call.
        polyphase_mdct_frame(st->config, st->analysis, x.data() + 576 * granules * f, nullptr, xr);
        for (int gr = 0; gr < granules; ++gr) decoder.granule(xr[gr][0], block_types[f * granules + gr]);
    }
    return decoder.out;
}

// ---- Tests ----

TEST(PolyphaseSlot, EqualsTheStandardsFilterbankInTransformOrder) {
    std::vector<float> in = random_samples(512, 1);
    std::array<double, 32> expected = direct_slot(in.data());
    double out[32];
    polyphase_slot(in.data(), out);
    // The tested function stores its results in the order of its transform; subband_order gives
    // the position of each subband in it.
    for (int sb = 0; sb < 32; ++sb) EXPECT_NEAR(out[subband_order[sb]], expected[sb], 1e-12) << "subband " << sb;
}

TEST(PolyphaseSlot, SubbandOrderIsAPermutationWithOddSubbandsAtOddPositions) {
    std::array<int, 32> seen{};
    for (int sb = 0; sb < 32; ++sb) {
        ++seen[subband_order[sb]];
        EXPECT_EQ(subband_order[sb] % 2, sb % 2);
    }
    // 32 subbands hitting each of the 32 positions exactly once make the table a permutation, with
    // no result lost or stored twice.
    for (int n : seen) EXPECT_EQ(n, 1);
}

TEST(Mdct, LongAndShortEqualDirectEvaluation) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1, 1);
    double in[36], out[18], expected[18];
    for (double& v : in) v = d(rng);
    long_mdct(in, out);
    direct_mdct(in, 36, expected, 1);
    for (int k = 0; k < 18; ++k) EXPECT_NEAR(out[k], expected[k], 1e-12) << "long line " << k;
    short_mdct(in, out);
    // The short transform takes its input as three runs of 12 values one after another, already
    // cut out of the overlapping windows, and interleaves the output lines.
    for (int w = 0; w < 3; ++w) direct_mdct(in + 12 * w, 12, expected + w, 3);
    for (int k = 0; k < 18; ++k) EXPECT_NEAR(out[k], expected[k], 1e-12) << "short line " << k;
}

struct FrameCase {
    int granules;
    int block_type;
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.granules << " granule(s), block type " << c.block_type;
}

class FrameAnalysis : public testing::TestWithParam<FrameCase> {};

// The fast chain gives the lines of the direct definition, butterflies only
// in long granules, for every block type and both frame shapes.
TEST_P(FrameAnalysis, EqualsDirectEvaluation) {
    const FrameCase c = GetParam();
    const int frames = 3;
    std::vector<float> x = random_samples(576 * c.granules * frames + 480, 3);
    auto st = analysis_state(c.granules, 2, c.block_type);
    // The right channel is the left one reversed in time, so a mix-up of the channels would show
    // in the lines.
    std::vector<float> right(x.rbegin(), x.rend());
    // One per channel, since each keeps its own previous granule.
    DirectAnalysis direct[2];
    FrameSpectrum xr{};
    for (int f = 0; f < frames; ++f) {
        size_t at = 576 * c.granules * f;
        polyphase_mdct_frame(st->config, st->analysis, x.data() + at, right.data() + at, xr);
        for (int gr = 0; gr < c.granules; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                const float* in = (ch ? right.data() : x.data()) + at + 576 * gr;
                double expected[576];
                direct[ch].granule(in, c.block_type, expected);
                for (int i = 0; i < 576; ++i)
                    ASSERT_NEAR(xr[gr][ch][i], expected[i], 1e-9)
                        << "frame " << f << " granule " << gr << " channel " << ch << " line " << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockTypes, FrameAnalysis,
                         testing::Values(FrameCase{2, Normal}, FrameCase{2, Start}, FrameCase{2, Short},
                                         FrameCase{2, Stop}, FrameCase{1, Normal}, FrameCase{1, Short}));

TEST(FrameAnalysis, SilenceGivesZeroLines) {
    for (int bt : {Normal, Short}) {
        auto st = analysis_state(2, 2, bt);
        std::vector<float> zeros(576 * 2 + 480, 0.0f);
        FrameSpectrum xr;
        // Starting from ones shows that the zeros are written by the analysis and not left over
        // from the initial state.
        for (auto& g : xr)
            for (auto& ch : g) ch.fill(1.0);
        polyphase_mdct_frame(st->config, st->analysis, zeros.data(), zeros.data(), xr);
        for (auto& g : xr)
            for (auto& ch : g) EXPECT_EQ(max_abs(ch.data(), 576), 0.0);
    }
}

TEST(FrameAnalysis, TopBandZeroesUpperSubbandsExceptAliasShares) {
    std::vector<float> x = random_samples(576 * 4 + 480, 5);
    for (int bt : {Normal, Short}) {
        auto st = analysis_state(2, 1, bt);
        // Subbands 0 to 15 pass, which is 16 * 18 = 288 lines. In long granules the butterflies at
        // the boundary carry a share into the next eight, 288 to 295, and from 296 on everything
        // has to be exactly zero.
        st->config.top_band = 16;
        FrameSpectrum xr{};
        polyphase_mdct_frame(st->config, st->analysis, x.data(), nullptr, xr);
        // Overwrites the first frame's lines, so the ones checked come from granules with real
        // history instead of the initial zeros.
        polyphase_mdct_frame(st->config, st->analysis, x.data() + 1152, nullptr, xr);
        for (const GranuleLines& lines : {xr[0][0], xr[1][0]}) {
            EXPECT_GT(max_abs(&lines[0], 288), 0.0);
            EXPECT_EQ(max_abs(&lines[296], 576 - 296), 0.0);
            for (int i = 288; i < 296; ++i) {
                if (bt == Short)
                    EXPECT_EQ(lines[i], 0.0) << "line " << i;
                else
                    EXPECT_NE(lines[i], 0.0) << "line " << i;
            }
        }
    }
}

TEST(FrameAnalysis, BottomBandZeroesLowSubbands) {
    std::vector<float> x = random_samples(576 * 2 + 480, 6);
    auto st = analysis_state(2, 1, Short);
    // Subband 2 itself is removed as well: subbands 0 to 2 are 3 * 18 = 54 zero lines, and the
    // first signal appears in subband 3. Short blocks keep butterflies from leaking it downwards.
    st->config.bottom_band = 2;
    FrameSpectrum xr{};
    polyphase_mdct_frame(st->config, st->analysis, x.data(), nullptr, xr);
    EXPECT_EQ(max_abs(&xr[1][0][0], 54), 0.0);
    EXPECT_GT(max_abs(&xr[1][0][54], 18), 0.0);
}

// Short granules have no butterflies, so a fade gain shows unmixed in its subband.
TEST(FrameAnalysis, FadesScaleTheirSubbandsOnlyWithThePolyphaseFilter) {
    std::vector<float> x = random_samples(576 * 4 + 480, 8);
    auto plain = analysis_state(2, 1, Short);
    auto faded = analysis_state(2, 1, Short);
    faded->config.lp_fade_first = faded->config.lp_fade_last = 20;
    faded->config.lp_fade_gain[20] = 0.5;
    faded->config.hp_fade_first = 2;
    faded->config.hp_fade_last = 3;
    faded->config.hp_fade_gain[2] = 0.25;
    faded->config.hp_fade_gain[3] = 0.75;
    auto unused = analysis_state(2, 1, Short);
    unused->config.lp_fade_first = unused->config.lp_fade_last = 20;
    unused->config.lp_fade_gain[20] = 0.5;
    // In this mode the fade gain set above has to stay without effect, so these lines must equal
    // the plain ones exactly, while the faded ones may differ by rounding.
    unused->config.polyphase_filter_mode = 1;
    FrameSpectrum a{}, b{}, c{};
    for (int f = 0; f < 2; ++f) {
        polyphase_mdct_frame(plain->config, plain->analysis, x.data() + 1152 * f, nullptr, a);
        polyphase_mdct_frame(faded->config, faded->analysis, x.data() + 1152 * f, nullptr, b);
        polyphase_mdct_frame(unused->config, unused->analysis, x.data() + 1152 * f, nullptr, c);
    }
    for (int gr = 0; gr < 2; ++gr)
        for (int i = 0; i < 576; ++i) {
            int sb = i / 18;
            double gain = sb == 20 ? 0.5 : sb == 2 ? 0.25 : sb == 3 ? 0.75 : 1.0;
            EXPECT_NEAR(b[gr][0][i], gain * a[gr][0][i], 1e-12) << "line " << i;
            EXPECT_EQ(c[gr][0][i], a[gr][0][i]) << "line " << i;
        }
}

// MPEG-2 frames of one granule must continue the subband history exactly as
// the granules of MPEG-1 frames do.
TEST(FrameAnalysis, OneGranuleFramesCarryTheirHistory) {
    std::vector<float> x = random_samples(576 * 6 + 480, 9);
    auto two = analysis_state(2, 1);
    auto one = analysis_state(1, 1);
    for (int f = 0; f < 3; ++f) {
        FrameSpectrum pair{}, single{};
        polyphase_mdct_frame(two->config, two->analysis, x.data() + 1152 * f, nullptr, pair);
        for (int gr = 0; gr < 2; ++gr) {
            polyphase_mdct_frame(one->config, one->analysis, x.data() + 1152 * f + 576 * gr, nullptr, single);
            // Exact equality is asked for, since cutting the same samples into frames differently
            // must not change the arithmetic.
            for (int i = 0; i < 576; ++i) ASSERT_EQ(single[0][0][i], pair[gr][0][i]) << "frame " << f << " line " << i;
        }
    }
}

TEST(FrameAnalysis, OneGranuleFramesOfAStationarySineRepeat) {
    // 20 cycles in every 576 samples: each frame sees the same signal.
    std::vector<float> x = sine(576 * 5 + 480, 20.0 / 576, 16000);
    auto st = analysis_state(1, 1);
    FrameSpectrum previous{}, xr{};
    for (int f = 0; f < 5; ++f) {
        polyphase_mdct_frame(st->config, st->analysis, x.data() + 576 * f, nullptr, xr);
        // Frame 0 has only zeros before it, so frame 1 is the first with a full window of the
        // sine, and frame 2 the first with a steady predecessor to compare with.
        if (f >= 2) {
            for (int i = 0; i < 576; ++i) ASSERT_NEAR(std::fabs(xr[0][0][i]), std::fabs(previous[0][0][i]), 1e-9) << i;
        }
        previous = xr;
    }
    // Without this the comparison would also pass if all lines were zero.
    EXPECT_GT(max_abs(xr[0][0].data(), 576), 0.1);
}

struct ScaleCase {
    const char* name;
    int granules;
    std::vector<int> block_types;  // one per granule, repeated to the length of the run
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

class ScaleCheck : public testing::TestWithParam<ScaleCase> {};

// Analysis followed by the standard decoder's inverse gives back the input:
// a 1 kHz sine at full scale minus 6 dB keeps its level within 0.1 dB and its
// shape, delayed by 577 samples (one granule of MDCT overlap plus the
// polyphase pair's 481, less the 480 samples the analysis reads ahead).
TEST_P(ScaleCheck, ReconstructsTheInputLevel) {
    const ScaleCase& c = GetParam();
    const int granules_total = 40;
    std::vector<int> types(granules_total);
    // The pattern repeats over the run: with six entries, granule 7 takes entry 1 again.
    for (int g = 0; g < granules_total; ++g) types[g] = c.block_types[g % c.block_types.size()];
    // 6 dB below full scale is a factor of about 0.501, an amplitude near 16423.
    const double amplitude = 32768 * std::pow(10.0, -6.0 / 20);
    std::vector<float> x = sine(576 * granules_total + 480, 1000.0 / 44100, amplitude, 100);
    std::vector<double> y = round_trip(x, c.granules, types);
    ASSERT_EQ(y.size(), 576u * granules_total);

    const int delay = 577;
    double in_energy = 0, out_energy = 0, error = 0;
    // The tone starts at sample 100 and comes out around 677, so starting at 3000 leaves its onset
    // out of the sums.
    for (size_t n = 3000; n < y.size(); ++n) {
        double ref = x[n - delay];
        in_energy += ref * ref;
        out_energy += y[n] * y[n];
        error += (y[n] - ref) * (y[n] - ref);
    }
    EXPECT_NEAR(10 * std::log10(out_energy / in_energy), 0.0, 0.1);
    // Equal energy alone would not reveal a wrong delay or shape. At -60 dB the squared error
    // stays below a millionth of the input energy.
    EXPECT_LT(10 * std::log10(error / in_energy), -60.0) << "reconstruction is not the delayed input";
}

// The switching pattern keeps to an order in which neighbouring windows fit together, also where
// it wraps from the last Normal to the first; otherwise the overlap would not cancel. The case
// names become part of the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ScaleCheck,
    testing::Values(ScaleCase{"LongMpeg1", 2, {Normal}}, ScaleCase{"ShortMpeg1", 2, {Short}},
                    ScaleCase{"LongMpeg2", 1, {Normal}},
                    ScaleCase{"Switching", 2, {Normal, Start, Short, Short, Stop, Normal}}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korb
