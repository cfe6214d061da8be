// Huffman bit counting, table choice, region split and the region search:
// every count must equal the bits the stream carries for the same side
// information and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <tuple>
#include <vector>

#include "cpu_features.h"
#include "quantize/huffman_codes.h"
#include "quantize/huffman_count.h"
#include "quantize/quant_tables.h"
#include "quantize_setup.h"
#include "vector/vector_routines.h"

namespace korb {
namespace {

using test::QuantEncoder;
using test::stream_huffman_bits;
using test::stream_region_bits;

// The forms the encoder uses on this processor.
const VectorRoutines& processor_routines() { return vector_routines(detect_cpu_features()); }

// Candidate tables for a region with largest value m, in the order of preference.
std::vector<int> candidates_for(int m) {
    // m must be at least 1, since a silent region needs no table. Up to 15 the values are coded
    // directly and the table groups change at 1, 2, 3, 5, 7 and 15.
    if (m == 1) return {1};
    if (m == 2) return {2, 3};
    if (m == 3) return {5, 6};
    if (m <= 5) return {7, 8, 9};
    if (m <= 7) return {10, 11, 12};
    if (m <= 15) return {13, 14, 15};
    // Above 15 a value is coded as 15 plus a remainder in extra bits, so a table fits once its
    // linmax reaches m - 15. For m = 16 the remainder is 1 and the search stays at tables 16 and
    // 24.
    int t2 = 24;
    while (huffman_tables[t2].linmax < m - 15) ++t2;
    // The search in the lower group starts eight below the table found in the upper one. No
    // fitting table is passed over as long as a table of the lower group reaches no further than
    // its partner eight places up.
    int t1 = t2 - 8;
    while (huffman_tables[t1].linmax < m - 15) ++t1;
    return {t1, t2};
}

// Magnitudes whose ISO quantization at gain 210 gives exactly ix.
GranuleLines pow34_for(const QuantizedLines& ix) {
    GranuleLines p{};
    // The integers go in as they are, and the tests get them back at gain 210 only with
    // quant_rounding set to 0. Tests that want values between the integers scale the result
    // afterwards.
    for (int i = 0; i < GRANULE_LINES; ++i) p[i] = ix[i];
    return p;
}

// A spectrum-like granule: large values at low lines, a tail of zeros and ones.
QuantizedLines random_granule(std::mt19937& rng, int largest) {
    std::uniform_real_distribution<double> u(0, 1);
    QuantizedLines ix{};
    // An even number of lines from 0 to 576, because large values are coded in pairs. 0 gives a
    // silent granule, so that case comes up among the trials too.
    int end = 2 * std::uniform_int_distribution<int>(0, 288)(rng);
    int ones = std::uniform_int_distribution<int>(0, end)(rng);
    for (int i = 0; i < end; ++i) {
        if (i >= end - ones) {
            ix[i] = u(rng) < 0.4;
        } else {
            // The level falls from the largest value to about 5% of it at the end (exp(-3)), and
            // the two random factors make small values more frequent.
            double level = largest * std::exp(-3.0 * i / std::max(1, end));
            ix[i] = static_cast<int>(level * u(rng) * u(rng) + 0.5);
        }
    }
    // The largest value is planted in the first quarter, so a granule that isn't silent really
    // contains it and needs the tables the case is meant for.
    if (end > 0) ix[std::uniform_int_distribution<int>(0, std::max(0, end / 4))(rng)] = largest;
    return ix;
}

TEST(PickTable, MatchesTheCodeLengthsOfEveryCandidate) {
    std::mt19937 rng(7);
    // The values crowd around the points where the candidates change, such as 15, 16 and 17. The
    // last one, 8206, is 15 plus 8191, the most that 13 extra bits hold.
    const int largest_values[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 14, 15, 16, 17, 18, 30, 31, 46, 100, 270, 1000, 4000, 8206};
    for (int m : largest_values) {
        for (int trial = 0; trial < 40; ++trial) {
            int pairs = std::uniform_int_distribution<int>(1, 288)(rng);
            std::vector<int> v(2 * pairs);
            // Mostly small values, as in real spectra, so that every table gets to win.
            int spread = std::uniform_int_distribution<int>(0, m)(rng);
            for (int& x : v) x = std::uniform_int_distribution<int>(0, spread)(rng);
            // Set after the random fill, because the spread may be smaller than m and the largest
            // value has to be exactly m for the candidates to be right.
            v[std::uniform_int_distribution<int>(0, 2 * pairs - 1)(rng)] = m;
            QuantizedLines ix{};
            std::copy(v.begin(), v.end(), ix.begin());

            int best_table = -1, best_bits = 0;
            for (int t : candidates_for(m)) {
                int bits = stream_region_bits(t, ix, 0, 2 * pairs);
                // Only a strictly smaller count replaces the best, so a tie goes to the table
                // named first, which is the preference pick_table must show as well.
                if (best_table < 0 || bits < best_bits) best_table = t, best_bits = bits;
            }
            // Starting at 5 and not at 0 shows that pick_table adds to the count it is given and
            // doesn't overwrite it.
            int bits = 5;
            int table = pick_table(processor_routines(), v.data(), v.data() + v.size(), bits);
            ASSERT_EQ(table, best_table) << "largest " << m << " trial " << trial;
            ASSERT_EQ(bits, 5 + best_bits) << "largest " << m << " trial " << trial;
        }
    }
}

TEST(PickTable, LargestFifteenMayUseTableSixteenWithoutEscapes) {
    std::vector<int> v = {15, 15};
    int bits = 0;
    // The table number returned is 14, while the price checked below is that of table 16. The
    // index 255 there is 15 * 16 + 15, the pair (15, 15).
    EXPECT_EQ(pick_table(processor_routines(), v.data(), v.data() + 2, bits), 14);
    // Table 16's code for (15, 15), one linbit per coordinate, two signs.
    EXPECT_EQ(bits, huffman_tables[16].lengths[255] + 2 + 2);
}

TEST(PickTable, LargestSixteenChoosesBetweenTablesSixteenAndTwentyFour) {
    std::vector<int> alone = {16, 0};
    int bits = 0;
    EXPECT_EQ(pick_table(processor_routines(), alone.data(), alone.data() + 2, bits), 16);
    // The 16 is looked up as 15, so the index is 15 * 16 + 0 = 240. One extra bit carries the
    // remainder 1 and one more the sign. The 0 beside it needs neither.
    EXPECT_EQ(bits, huffman_tables[16].lengths[240] + 1 + 1);

    std::vector<int> mid = {16, 0, 14, 12, 14, 12, 14, 12};  // pairs table 24 codes more cheaply
    bits = 0;
    EXPECT_EQ(pick_table(processor_routines(), mid.data(), mid.data() + mid.size(), bits), 24);
}

TEST(PickTable, EmptyOrSilentRangeCostsNothing) {
    std::vector<int> v = {0, 0, 0, 0};
    // The count must still be 3 after a range of zeros and after a range whose start is its end.
    // Both also return table 0.
    int bits = 3;
    EXPECT_EQ(pick_table(processor_routines(), v.data(), v.data() + 4, bits), 0);
    EXPECT_EQ(pick_table(processor_routines(), v.data(), v.data(), bits), 0);
    EXPECT_EQ(bits, 3);
}

struct PriceCase {
    int rate_hz;
    int kbps;
    int block_type;
    int largest;
};

class PriceGranule : public ::testing::TestWithParam<PriceCase> {};

TEST_P(PriceGranule, CountsWhatTheStreamCarries) {
    const PriceCase c = GetParam();
    QuantEncoder e(c.rate_hz, c.kbps);
    EncoderState& st = e.state();
    // With rounding off, the magnitudes from pow34_for come back as the wanted integers, which the
    // first assertion in the loop relies on.
    st.config.quant_rounding = 0;
    std::mt19937 rng(c.rate_hz + c.block_type * 7 + c.largest);
    for (int trial = 0; trial < 60; ++trial) {
        QuantizedLines want = random_granule(rng, c.largest);
        GranuleLines pow34 = pow34_for(want);
        GranuleInfo gi;
        gi.block_type = c.block_type;
        gi.global_gain = 210;
        QuantizedLines ix{};
        int bits = price_granule(st.config, st.coding, ix, pow34, gi);
        ASSERT_EQ(ix, want);
        // The three conditions that follow are the layout of a priced granule: pairs up to
        // big_values, quadruples of zeros and ones up to count1, then only zeros. The stream can't
        // express any other split.
        ASSERT_EQ(gi.big_values % 2, 0);
        ASSERT_LE(gi.big_values, gi.count1);
        ASSERT_EQ((gi.count1 - gi.big_values) % 4, 0);
        for (int i = gi.count1; i < GRANULE_LINES; ++i) ASSERT_EQ(ix[i], 0);
        for (int i = gi.big_values; i < gi.count1; ++i) ASSERT_LE(ix[i], 1);
        ASSERT_EQ(bits, stream_huffman_bits(st, gi, ix)) << "trial " << trial;
        // Setting count1 to big_values in a copy removes the quadruples, so the difference between
        // the two counts is what they alone cost.
        ASSERT_EQ(gi.count1_region_bits, stream_huffman_bits(st, gi, ix) - [&] {
            GranuleInfo big = gi;
            big.count1 = big.big_values;
            return stream_huffman_bits(st, big, ix);
        }());

        // The region search never costs bits and still counts what the stream carries.
        gi.part2_bits = 17;
        // The 17 bits stand for what precedes the Huffman codes. The search compares totals that
        // include them, so they must pass through it unchanged and be subtracted again before the
        // comparison with the stream.
        gi.part2_3_length = bits + 17;
        GranuleInfo before = gi;
        optimize_regions(st.config, gi, ix);
        ASSERT_LE(gi.part2_3_length, before.part2_3_length);
        ASSERT_EQ(gi.part2_3_length - gi.part2_bits, stream_huffman_bits(st, gi, ix)) << "trial " << trial;
        ASSERT_LE(gi.region0_count, 15);
        ASSERT_LE(gi.region1_count, c.block_type == Normal ? 7 : 13);
        // For short blocks with one granule per frame the search does nothing, so the length must
        // be exactly the old one and not merely no larger.
        if (c.block_type == Short && st.config.granules_per_frame == 1) {
            ASSERT_EQ(gi.part2_3_length, before.part2_3_length);
        }
    }
}

// What a pricing sets in the side information besides the bit count.
auto priced_fields(const GranuleInfo& g) {
    // One tuple lets a single assertion compare all these fields. A field that pricing starts to
    // set should be added here, or the tests of the raised gain and of the memo won't notice when
    // it differs.
    return std::tuple(g.big_values, g.count1, g.table_select, g.count1table_select, g.region0_count,
                      g.region1_count);
}

// After a raise of the gain by one, the price that leaves out the lines
// known to stay zero is the full price, for both roundings, over a run of
// raises.
TEST_P(PriceGranule, RaisedGainPricesAsAFullCount) {
    const PriceCase c = GetParam();
    for (int rounding : {0, 1}) {
        QuantEncoder e(c.rate_hz, c.kbps);
        EncoderState& st = e.state();
        st.config.quant_rounding = rounding;
        std::mt19937 rng(c.rate_hz * 5 + c.block_type + c.largest + rounding);
        for (int trial = 0; trial < 20; ++trial) {
            GranuleLines pow34 = pow34_for(random_granule(rng, c.largest));
            // The factor moves the magnitudes off the whole numbers, so a raise of the gain
            // changes some values and not others, and the two roundings can give different
            // results.
            for (double& p : pow34) p *= 1.3;
            GranuleInfo raised;
            raised.block_type = c.block_type;
            raised.global_gain = 200;
            QuantizedLines ix_raised{};
            int bits = price_granule(st.config, st.coding, ix_raised, pow34, raised);
            // If the first price is already uncodable, the loop doesn't run, since there are no
            // valid values to go on from.
            for (int gain = 201; gain < 230 && bits < UNCODABLE_BITS; ++gain) {
                raised.global_gain = gain;
                // This call builds on the values and side information left by the previous gain.
                // Lines that were zero stay zero when the gain grows, so the gain may only go up
                // and ix_raised must not be touched in between.
                bits = price_granule_raised(st.config, st.coding, ix_raised, pow34, raised);
                GranuleInfo full = raised;
                QuantizedLines ix_full{};
                ASSERT_EQ(price_granule(st.config, st.coding, ix_full, pow34, full), bits) << "gain " << gain;
                ASSERT_EQ(ix_full, ix_raised) << "gain " << gain;
                ASSERT_EQ(priced_fields(full), priced_fields(raised)) << "gain " << gain;
            }
        }
    }
}

// Through a memo, a run of prices over amplified bands, gain raises (up to
// the largest global gain) and bands that no gain can code prices as the
// full count does, value for value and field for field.
TEST_P(PriceGranule, MemoPricesAsAFullCount) {
    const PriceCase c = GetParam();
    for (int rounding : {0, 1}) {
        QuantEncoder e(c.rate_hz, c.kbps);
        EncoderState& st = e.state();
        st.config.quant_rounding = rounding;
        const bool short_bands = c.block_type == Short;
        const int bands = short_bands ? SHORT_BANDS : LONG_BANDS;
        auto band_start = [&](int b) {
            // A short band covers the same lines in three windows, so its start in the granule is
            // three times the value in the table.
            return short_bands ? 3 * st.config.short_band_start[b] : st.config.long_band_start[b];
        };
        std::mt19937 rng(c.rate_hz * 7 + c.block_type + c.largest + rounding);
        for (int trial = 0; trial < 10; ++trial) {
            GranuleLines pow34 = pow34_for(random_granule(rng, c.largest));
            for (double& p : pow34) p *= 1.1;
            GranuleInfo memo_gi;
            memo_gi.block_type = c.block_type;
            memo_gi.global_gain = 205;
            memo_gi.table_select = {3, 4, 5};
            // A new memo for each trial, because it describes one granule. The first price fills
            // it, and the later ones may reuse what it holds for bands that haven't changed.
            PricingMemo memo;
            QuantizedLines memo_ix{};
            price_granule(st.config, st.coding, memo_ix, pow34, memo_gi, &memo);
            for (int step = 0; step < 24; ++step) {
                // 0 raises the gain by one, and 1 to 5 amplify that many bands. At the largest
                // gain a 0 falls through to the other branch, which then prices again with nothing
                // changed.
                const int what = std::uniform_int_distribution<int>(0, 5)(rng);
                int bits;
                if (what == 0 && memo_gi.global_gain < LARGEST_GAIN) {
                    ++memo_gi.global_gain;
                    bits = price_granule(st.config, st.coding, memo_ix, pow34, memo_gi, &memo);
                } else {
                    // Amplified bands, now and then one beyond what any gain here codes.
                    for (int k = 0; k < what; ++k) {
                        const int b = std::uniform_int_distribution<int>(0, bands - 1)(rng);
                        const double factor = step == 17 && k == 0 ? 1e5 : 1.2968395546510096;
                        for (int i = band_start(b); i < band_start(b + 1); ++i) pow34[i] *= factor;
                        // The bit must be set for each band whose lines were altered. Without it
                        // the memo would take the band's old values for current ones.
                        memo.changed |= 1u << b;
                    }
                    bits = price_granule(st.config, st.coding, memo_ix, pow34, memo_gi, &memo);
                }
                // Starts from the memo's values and not from zeros: an uncodable price leaves the
                // values as they were, and the two arrays are compared afterwards in that case
                // too.
                QuantizedLines full_ix = memo_ix;
                GranuleInfo fresh = memo_gi;
                ASSERT_EQ(price_granule(st.config, st.coding, full_ix, pow34, fresh), bits) << "step " << step;
                if (bits >= UNCODABLE_BITS) {
                    // Nothing changed; a larger gain prices them afresh.
                    memo_gi.global_gain = std::min(memo_gi.global_gain + 40, LARGEST_GAIN);
                    bits = price_granule(st.config, st.coding, memo_ix, pow34, memo_gi, &memo);
                    fresh = memo_gi;
                    ASSERT_EQ(price_granule(st.config, st.coding, full_ix, pow34, fresh), bits) << "step " << step;
                }
                ASSERT_EQ(memo_ix, full_ix) << "step " << step;
                ASSERT_EQ(priced_fields(memo_gi), priced_fields(fresh)) << "step " << step;
                if (bits < UNCODABLE_BITS && memo_gi.global_gain < LARGEST_GAIN) {
                    ++memo_gi.global_gain;
                    // The raised price goes through the same memo as the full ones, so the next
                    // step begins with a memo that this call has updated.
                    const int raised = price_granule_raised(st.config, st.coding, memo_ix, pow34, memo_gi, &memo);
                    fresh = memo_gi;
                    ASSERT_EQ(price_granule(st.config, st.coding, full_ix, pow34, fresh), raised) << "step " << step;
                    ASSERT_EQ(memo_ix, full_ix) << "step " << step;
                }
            }
        }
    }
}

// The region search step by step with a full pick_table per region, for
// comparison with optimize_regions, which prices regions from running sums.
void reference_region_search(const EncoderState& st, GranuleInfo& g, const QuantizedLines& ix) {
    if (g.block_type == Short && st.config.granules_per_frame == 1) return;
    const auto& bands = st.config.long_band_start;
    const int* q = ix.data();
    struct Kept {
        // The cheapest way found to code the first two regions when they end at a given band. The
        // index is r0 + r1, and the two tables are kept with the split. 100000 stands for "nothing
        // found yet".
        int bits = 100000, r0 = 0, t0 = 0, t1 = 0;
    };
    std::array<Kept, 23> kept;
    auto try_starts = [&](const GranuleInfo& c) {
        // r2 is the band where the third region starts, and kept[r2 - 2] holds the best first two
        // regions that end there. The start must lie before big_values, so the third region isn't
        // empty.
        for (int r2 = 2; r2 < 23 && bands[r2] < c.big_values; ++r2) {
            int bits = kept[r2 - 2].bits + c.count1_region_bits;
            if (bits >= g.part2_3_length) break;
            const int t2 = pick_table(processor_routines(), q + bands[r2], q + c.big_values, bits);
            if (bits < g.part2_3_length) {
                const Kept k = kept[r2 - 2];
                // The copy overwrites the whole of g, so the length, the counts and the tables
                // have to be set after it. With r0 = 3 and r1 = 4 the entry is kept[7], r2 is 9
                // and region1_count comes out as 9 - 2 - 3 = 4.
                g = c;
                g.part2_3_length = bits;
                g.region0_count = k.r0;
                g.region1_count = r2 - 2 - k.r0;
                g.table_select = {k.t0, k.t1, t2};
            }
        }
    };
    if (g.block_type == Normal) {
        const GranuleInfo c = g;
        for (int r0 = 0; r0 < 16 && bands[r0 + 1] < c.big_values; ++r0) {
            // The count starts with the bits before the Huffman codes, so the sums can be compared
            // directly with part2_3_length.
            int bits0 = c.part2_bits;
            const int t0 = pick_table(processor_routines(), q, q + bands[r0 + 1], bits0);
            for (int r1 = 0; r1 < 8 && r0 + r1 + 2 < 23 && bands[r0 + r1 + 2] < c.big_values; ++r1) {
                int bits = bits0;
                const int t1 = pick_table(processor_routines(), q + bands[r0 + 1], q + bands[r0 + r1 + 2], bits);
                if (bits < kept[r0 + r1].bits) kept[r0 + r1] = {bits, r0, t0, t1};
            }
        }
        try_starts(c);
    }
    const int bv = g.big_values;
    // The second attempt moves the last pair of large values into the quadruples. Both must be at
    // most 1, and there must be room for two more lines at the end.
    if (bv == 0 || ix[bv - 2] > 1 || ix[bv - 1] > 1 || g.count1 + 2 > GRANULE_LINES) return;
    GranuleInfo c = g;
    // The end moves up by two and the start down by two, so the quadruple region grows by exactly
    // four lines and still divides evenly.
    c.count1 = g.count1 + 2;
    int a = 0, b = 0;
    for (int i = c.count1; i > bv - 2; i -= 4) {
        // The four values form a 4-bit index with the first line on top: 1, 0, 1, 1 gives 11. Each
        // 1 also costs a sign bit, which is what the popcount adds.
        const int p = 8 * ix[i - 4] + 4 * ix[i - 3] + 2 * ix[i - 2] + ix[i - 1];
        a += huffman_tables[32].lengths[p] + __builtin_popcount(p);
        b += huffman_tables[33].lengths[p] + __builtin_popcount(p);
    }
    c.count1table_select = b < a ? 1 : 0;
    c.count1_region_bits = std::min(a, b);
    c.big_values = bv - 2;
    c.part2_3_length = c.part2_bits + c.count1_region_bits;
    if (g.block_type == Normal) {
        // The entries in kept can be used again, because they depend only on where the first two
        // regions end. The smaller big_values just limits which of them are tried.
        try_starts(c);
        return;
    }
    // Other block types have a fixed border between two regions, so there is nothing to search. It
    // is held to big_values for granules that end before it.
    const int a1 = std::min(g.block_type == Short ? 3 * st.config.short_band_start[3] : bands[8], c.big_values);
    int bits = c.part2_3_length;
    c.table_select[0] = pick_table(processor_routines(), q, q + a1, bits);
    c.table_select[1] = pick_table(processor_routines(), q + a1, q + c.big_values, bits);
    if (bits < g.part2_3_length) {
        c.part2_3_length = bits;
        g = c;
    }
}

TEST_P(PriceGranule, RegionSearchChoosesWhatTheStepwiseSearchChooses) {
    const PriceCase c = GetParam();
    QuantEncoder e(c.rate_hz, c.kbps);
    EncoderState& st = e.state();
    st.config.quant_rounding = 0;
    std::mt19937 rng(c.rate_hz * 3 + c.block_type + c.largest);
    for (int trial = 0; trial < 60; ++trial) {
        QuantizedLines ix{};
        GranuleInfo gi;
        gi.block_type = c.block_type;
        gi.global_gain = 210;
        const int bits = price_granule(st.config, st.coding, ix, pow34_for(random_granule(rng, c.largest)), gi);
        gi.part2_bits = 17;
        gi.part2_3_length = bits + 17;
        // Both searches start from the same priced granule, each on its own copy, since they
        // change it in place.
        GranuleInfo fast = gi, stepwise = gi;
        optimize_regions(st.config, fast, ix);
        reference_region_search(st, stepwise, ix);
        ASSERT_EQ(fast.part2_3_length, stepwise.part2_3_length) << "trial " << trial;
        ASSERT_EQ(fast.big_values, stepwise.big_values) << "trial " << trial;
        ASSERT_EQ(fast.count1table_select, stepwise.count1table_select) << "trial " << trial;
        ASSERT_EQ(fast.region0_count, stepwise.region0_count) << "trial " << trial;
        ASSERT_EQ(fast.region1_count, stepwise.region1_count) << "trial " << trial;
        ASSERT_EQ(fast.table_select, stepwise.table_select) << "trial " << trial;
    }
}

// At 22050 and 8000 Hz a frame has one granule, so the short-block cases there check that both
// searches leave the granule alone.
INSTANTIATE_TEST_SUITE_P(
    BlockTypesAndRates, PriceGranule,
    ::testing::Values(PriceCase{44100, 128, Normal, 1}, PriceCase{44100, 128, Normal, 3},
                      PriceCase{44100, 128, Normal, 15}, PriceCase{44100, 128, Normal, 40},
                      PriceCase{44100, 128, Normal, 8206}, PriceCase{48000, 128, Start, 20},
                      PriceCase{32000, 128, Stop, 9}, PriceCase{44100, 128, Short, 30},
                      PriceCase{22050, 64, Normal, 25}, PriceCase{22050, 64, Short, 25},
                      PriceCase{22050, 64, Start, 12}, PriceCase{8000, 16, Normal, 300},
                      PriceCase{8000, 16, Short, 6}));

TEST(PriceGranuleEdges, AllZeroCostsNothingAndKeepsTables) {
    QuantEncoder e;
    GranuleInfo gi;
    gi.global_gain = 210;
    // Numbers that pricing would hardly choose for silence, so the last check can tell that the
    // tables were kept and not set to 0.
    gi.table_select = {5, 6, 7};
    GranuleLines pow34{};
    QuantizedLines ix{};
    EXPECT_EQ(price_granule(e.state().config, e.state().coding, ix, pow34, gi), 0);
    EXPECT_EQ(gi.count1, 0);
    EXPECT_EQ(gi.big_values, 0);
    EXPECT_EQ(gi.table_select, (std::array<int, 3>{5, 6, 7}));
}

TEST(PriceGranuleEdges, OnesInTheFirstQuadrupleOnly) {
    QuantEncoder e;
    e.state().config.quant_rounding = 0;
    QuantizedLines want{};
    want[0] = want[1] = want[2] = want[3] = 1;
    GranuleLines pow34 = pow34_for(want);
    GranuleInfo gi;
    gi.global_gain = 210;
    QuantizedLines ix{};
    int bits = price_granule(e.state().config, e.state().coding, ix, pow34, gi);
    EXPECT_EQ(gi.big_values, 0);
    EXPECT_EQ(gi.count1, 4);
    EXPECT_EQ(gi.count1table_select, 1);  // table B: 4 bits against 6
    // The four ones form index 15, and each needs a sign bit: 4 + 4 = 8 bits in all.
    EXPECT_EQ(bits, huffman_tables[33].lengths[15] + 4);
}

TEST(PriceGranuleEdges, TooSmallAGainIsUncodable) {
    QuantEncoder e;
    GranuleInfo gi;
    gi.global_gain = 180;
    GranuleLines pow34{};
    // Multiplied by the step of gain 180, this one line comes out just above the largest magnitude
    // that can be coded.
    pow34[100] = LARGEST_MAGNITUDE / quant_step[180] * 1.0001;
    QuantizedLines ix;
    // A mark in all lines, which shows below that a refused price has written no values.
    ix.fill(7);
    GranuleInfo before = gi;
    EXPECT_EQ(price_granule(e.state().config, e.state().coding, ix, pow34, gi), UNCODABLE_BITS);
    for (int v : ix) ASSERT_EQ(v, 7);
    EXPECT_EQ(gi.count1, before.count1);
    EXPECT_EQ(gi.big_values, before.big_values);

    // Comparisons of order with NaN are false, so a test for "larger than the limit" alone would
    // let it pass. It has to end as uncodable too.
    pow34[100] = std::nan("");
    EXPECT_EQ(price_granule(e.state().config, e.state().coding, ix, pow34, gi), UNCODABLE_BITS);
}

TEST(RegionSplit, DefaultsAt44100Hz) {
    QuantEncoder e(44100);
    const auto& table = e.state().coding.region_split_table;
    struct Case {
        int lines, region0, region1;
    };
    // The table is indexed by the number of lines in the large-value part. The entries stop
    // growing at 6 and 7, which 418 and 576 lines share.
    for (Case c : {Case{2, 0, 0}, Case{4, 0, 0}, Case{36, 1, 2}, Case{100, 3, 4}, Case{288, 5, 6}, Case{418, 6, 7},
                   Case{576, 6, 7}}) {
        EXPECT_EQ(table[c.lines][0], c.region0) << c.lines;
        EXPECT_EQ(table[c.lines][1], c.region1) << c.lines;
    }
}

}  // namespace
}  // namespace korb
