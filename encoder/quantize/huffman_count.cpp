#include "quantize/huffman_count.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "quantize/huffman_codes.h"
#include "quantize/quant_tables.h"
#include "quantize/quantize.h"
#include "vector/vector_routines.h"

namespace korb {

namespace {

// Default (region0_count, region1_count) by the number of long bands the big
// values cover.
constexpr int region_split_defaults[23][2] = {
    {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {2, 3},
    {3, 4}, {3, 4}, {3, 4}, {4, 5}, {4, 5}, {4, 6}, {5, 6}, {5, 6}, {5, 7}, {6, 7}, {6, 7}};

// Up to three candidate tables whose bit counts (code, signs and, for slot
// 14, the linbit of a 15) sit in 16-bit fields of one word per pair (x, y) at
// x * 16 + y, so that one sum over a region prices all candidates. A region
// holds at most 288 pairs of at most 21 bits, so no field overflows.
struct CandidateSet {
    int count;
    std::array<int, 3> tables;
    std::array<uint64_t, 256> lengths;
};

enum SetIndex { SetOne, SetTwo, SetThree, SetFive, SetSeven, SetFifteen, SET_COUNT };

// The candidate set by largest value 1..15.
constexpr std::array<int, 16> set_of_largest = {
    -1, SetOne, SetTwo, SetThree, SetFive, SetFive, SetSeven, SetSeven,
    SetFifteen, SetFifteen, SetFifteen, SetFifteen, SetFifteen, SetFifteen, SetFifteen, SetFifteen};

struct LengthTables {
    std::array<CandidateSet, SET_COUNT> sets;
    // Escape tables: fields 0 and 1 hold the bits of tables 16 and 24 for the
    // pair with each coordinate clamped to 15, field 2 the number of
    // coordinates that need linbits.
    std::array<uint64_t, 256> escape;
    std::array<int, 16> quad_a, quad_b;  // count1 quadruples, with sign bits
};

int pair_bits(int table, int x, int y) {
    int signs = (x > 0) + (y > 0);
    if (table == 14) {
        const HuffmanTable& t16 = huffman_tables[16];
        return t16.lengths[x * t16.xlen + y] + signs + (x == 15) + (y == 15);
    }
    const HuffmanTable& t = huffman_tables[table];
    return t.lengths[x * t.xlen + y] + signs;
}

LengthTables build_length_tables() {
    LengthTables lt{};
    const std::array<std::array<int, 3>, SET_COUNT> candidates = {
        {{1, 0, 0}, {2, 3, 0}, {5, 6, 0}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}}};
    const std::array<int, SET_COUNT> counts = {1, 2, 2, 3, 3, 3};
    for (int s = 0; s < SET_COUNT; ++s) {
        CandidateSet& set = lt.sets[s];
        set.count = counts[s];
        set.tables = candidates[s];
        for (int c = 0; c < set.count; ++c) {
            int table = set.tables[c];
            int values = table == 14 ? 16 : huffman_tables[table].xlen;
            for (int x = 0; x < values; ++x)
                for (int y = 0; y < values; ++y)
                    set.lengths[x * 16 + y] |= static_cast<uint64_t>(pair_bits(table, x, y)) << (16 * c);
        }
    }
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) {
            uint64_t b16 = pair_bits(16, x, y), b24 = pair_bits(24, x, y);
            uint64_t escapes = (x == 15) + (y == 15);
            lt.escape[x * 16 + y] = b16 | b24 << 16 | escapes << 32;
        }
    for (int p = 0; p < 16; ++p) {
        lt.quad_a[p] = huffman_tables[32].lengths[p] + std::popcount(static_cast<unsigned>(p));
        lt.quad_b[p] = huffman_tables[33].lengths[p] + std::popcount(static_cast<unsigned>(p));
    }
    return lt;
}

const LengthTables length_tables = build_length_tables();

inline int field(uint64_t packed, int index) { return static_cast<int>((packed >> (16 * index)) & 0xFFFF); }

// Packed 16-bit lanes cap the largest value at 32767 (largest_value), still
// above every codable magnitude, so the table choice stays.
static_assert(LARGEST_MAGNITUDE < 32767);

// Index of the pair (x, y) in the length tables, each coordinate clamped to 15.
inline int pair_index(int x, int y) { return std::min(x, 15) * 16 + std::min(y, 15); }

// The choice among escape tables for largest value `largest` (above 15),
// from the packed escape sum of the range.
int choose_escape_table(int largest, uint64_t sum, int& bits) {
    const int excess = largest - 15;
    int t2 = 24;
    while (huffman_tables[t2].linmax < excess) ++t2;
    int t1 = t2 - 8;
    while (huffman_tables[t1].linmax < excess) ++t1;
    const int escapes = static_cast<int>(sum >> 32);
    const int bits1 = field(sum, 0) + escapes * huffman_tables[t1].linbits;
    const int bits2 = field(sum, 1) + escapes * huffman_tables[t2].linbits;
    if (bits2 < bits1) {
        bits += bits2;
        return t2;
    }
    bits += bits1;
    return t1;
}

// The choice within a candidate set from the packed sum of the range: the
// first of the fewest bits.
int choose_in_set(const CandidateSet& set, uint64_t sum, int& bits) {
    int best = 0;
    for (int c = 1; c < set.count; ++c)
        if (field(sum, c) < field(sum, best)) best = c;
    bits += field(sum, best);
    return set.tables[best];
}

// The table for a range with largest value m whose packed sums the two
// functions give: the set's sum (m up to 15) or the escape sum.
template <typename SetSum, typename EscapeSum>
int choose_table(int m, SetSum set_sum, EscapeSum escape_sum, int& bits) {
    if (m == 0) return 0;
    if (m > LARGEST_MAGNITUDE) {
        bits += UNCODABLE_BITS;
        return -1;
    }
    if (m > 15) return choose_escape_table(m, escape_sum(), bits);
    const int s = set_of_largest[m];
    return choose_in_set(length_tables.sets[s], set_sum(s), bits);
}

// Packed sums of every candidate set and of the escape tables over the pairs
// before each pair of a granule, and the largest value of each long band: any
// band-aligned range is then priced without going over its values again.
struct PairPrefix {
    std::array<std::array<uint64_t, GRANULE_LINES / 2 + 1>, SET_COUNT> set;
    std::array<uint64_t, GRANULE_LINES / 2 + 1> escape;
    std::array<int, LONG_BANDS> band_largest;
};

void build_pair_prefix(const Configuration& cfg, const QuantizedLines& ix, int end, PairPrefix& p) {
    for (auto& s : p.set) s[0] = 0;
    p.escape[0] = 0;
    for (int i = 0; i < end; i += 2) {
        const int k = pair_index(ix[i], ix[i + 1]), q = i / 2;
        for (int s = 0; s < SET_COUNT; ++s) p.set[s][q + 1] = p.set[s][q] + length_tables.sets[s].lengths[k];
        p.escape[q + 1] = p.escape[q] + length_tables.escape[k];
    }
    for (int b = 0; b < LONG_BANDS; ++b) {
        const int from = std::min(cfg.long_band_start[b], end), to = std::min(cfg.long_band_start[b + 1], end);
        p.band_largest[b] = cfg.routines->largest_value(ix.data() + from, ix.data() + to);
    }
}

// The table and bits of lines [a, b) (pair boundaries below the prefix's end)
// with largest value m.
int pick_from_prefix(const PairPrefix& p, int a, int b, int m, int& bits) {
    const int qa = a / 2, qb = b / 2;
    return choose_table(
        m, [&](int s) { return p.set[s][qb] - p.set[s][qa]; }, [&] { return p.escape[qb] - p.escape[qa]; }, bits);
}

// Bits of the count1 quadruples from `from` down to `to` (both multiples of
// 4 apart); sets the count1 table and bits of gi.
void price_count1_region(const QuantizedLines& ix, int from, int to, GranuleInfo& gi) {
    int a = 0, b = 0;
    for (int i = from; i > to; i -= 4) {
        int p = 8 * ix[i - 4] + 4 * ix[i - 3] + 2 * ix[i - 2] + ix[i - 1];
        a += length_tables.quad_a[p];
        b += length_tables.quad_b[p];
    }
    gi.count1table_select = b < a ? 1 : 0;
    gi.count1_region_bits = std::min(a, b);
}

// End of region 0 in a granule of a block type other than normal.
int switched_region0_end(const Configuration& cfg, const GranuleInfo& gi) {
    return gi.block_type == Short ? 3 * cfg.short_band_start[3] : cfg.long_band_start[8];
}

// Cheapest region 0 and region 1 tables for every region0 + region1 band count.
struct SplitChoice {
    int bits = UNCODABLE_BITS;  // part2_bits plus the bits of regions 0 and 1
    int region0 = 0;
    int table0 = 0;
    int table1 = 0;
};
using SplitChoices = std::array<SplitChoice, 23>;

void best_splits(const Configuration& cfg, const GranuleInfo& c, const PairPrefix& prefix, SplitChoices& kept) {
    const auto& bands = cfg.long_band_start;
    int largest0 = 0;
    for (int r0 = 0; r0 < 16; ++r0) {
        const int a1 = bands[r0 + 1];
        if (a1 >= c.big_values) break;
        largest0 = std::max(largest0, prefix.band_largest[r0]);
        int bits0 = c.part2_bits;
        const int t0 = pick_from_prefix(prefix, 0, a1, largest0, bits0);
        int largest1 = 0;
        for (int r1 = 0; r1 < 8 && r0 + r1 + 2 < 23; ++r1) {
            const int a2 = bands[r0 + r1 + 2];
            if (a2 >= c.big_values) break;
            largest1 = std::max(largest1, prefix.band_largest[r0 + r1 + 1]);
            int bits = bits0;
            const int t1 = pick_from_prefix(prefix, a1, a2, largest1, bits);
            SplitChoice& k = kept[r0 + r1];
            if (bits < k.bits) k = {bits, r0, t0, t1};
        }
    }
}

// Tries every start of region 2 of c with the kept splits; g takes c's form
// with the split whenever that is cheaper than g.
void try_region2_starts(const Configuration& cfg, GranuleInfo& g, const GranuleInfo& c, const QuantizedLines& ix,
                        const PairPrefix& prefix, const SplitChoices& kept) {
    const auto& bands = cfg.long_band_start;
    const int end = c.big_values;
    // Largest value from each band start below end up to end.
    std::array<int, 23> from_band{};
    int r = 0;
    while (r + 1 < 23 && bands[r + 1] < end) ++r;
    from_band[r] = cfg.routines->largest_value(ix.data() + bands[r], ix.data() + end);
    for (int b = r - 1; b >= 0; --b) from_band[b] = std::max(from_band[b + 1], prefix.band_largest[b]);
    for (int r2 = 2; r2 < 23; ++r2) {
        const int a2 = bands[r2];
        if (a2 >= end) break;
        const SplitChoice& k = kept[r2 - 2];
        int bits = k.bits + c.count1_region_bits;
        if (bits >= g.part2_3_length) break;
        const int t2 = pick_from_prefix(prefix, a2, end, from_band[r2], bits);
        if (bits < g.part2_3_length) {
            g = c;
            g.part2_3_length = bits;
            g.region0_count = k.region0;
            g.region1_count = r2 - 2 - k.region0;
            g.table_select = {k.table0, k.table1, t2};
        }
    }
}

// The memo's bands: long bands, or short bands with their three windows.
int memo_band_start(const Configuration& cfg, const PricingMemo& memo, int b) {
    return memo.short_bands ? 3 * cfg.short_band_start[b] : cfg.long_band_start[b];
}

// Whether the memo's values may stand for the lines of a pricing at gi's
// gain: the substep shaping, which drops lines by the gain and its flags,
// and mixed blocks, whose bands are of both kinds, always quantize afresh.
bool memo_holds(const Configuration& cfg, const PricingMemo& memo, const GranuleInfo& gi, int end) {
    return memo.valid && memo.gain == gi.global_gain && memo.end == end &&
           memo.short_bands == (gi.block_type == Short) && !gi.mixed_block_flag && !substep_shaping(cfg);
}

// After a quantization of every line: nothing changed since.
void restart_memo(PricingMemo& memo, const GranuleInfo& gi) {
    memo.gain = gi.global_gain;
    memo.short_bands = gi.block_type == Short;
    memo.changed = 0;
}

// The price at the memo's gain when only the marked bands have changed: they
// alone are checked and quantized again.
int price_changed_bands(const Configuration& cfg, const CodingState& st, QuantizedLines& ix,
                        const GranuleLines& xr_pow34, GranuleInfo& gi, PricingMemo& memo, double limit) {
    const int bands = memo.short_bands ? SHORT_BANDS : LONG_BANDS;
    auto each_changed = [&](auto visit) {
        for (int b = 0; b < bands; ++b) {
            if (!(memo.changed >> b & 1)) continue;
            const int from = memo_band_start(cfg, memo, b), to = std::min(memo_band_start(cfg, memo, b + 1), memo.end);
            if (from < to && !visit(from, to)) return false;
        }
        return true;
    };
    auto within = [&](int from, int to) { return cfg.routines->all_at_most(xr_pow34.data() + from, to - from, limit); };
    if (!each_changed(within)) return UNCODABLE_BITS;
    const double istep = quant_step[gi.global_gain];
    each_changed([&](int from, int to) {
        cfg.routines->quantize_lines(xr_pow34.data() + from, to - from, istep, cfg.quant_rounding, ix.data() + from);
        return true;
    });
    memo.changed = 0;
    return count_quantized_bits(cfg, st, ix, memo.end, gi);
}

}  // namespace

void region_split_init(const Configuration& cfg, CodingState& st) {
    const auto& bands = cfg.long_band_start;
    for (int i = 2; i <= GRANULE_LINES; i += 2) {
        int n = 1;
        while (bands[n] < i) ++n;
        const int default0 = region_split_defaults[n][0], default1 = region_split_defaults[n][1];
        int r0 = default0;
        while (r0 >= 0 && bands[r0 + 1] > i) --r0;
        if (r0 < 0) r0 = default0;
        int r1 = default1;
        while (r0 + r1 + 2 > 0 && bands[r0 + r1 + 2] > i) --r1;
        if (r1 < 0) r1 = default1;
        st.region_split_table[i] = {r0, r1};
    }
}

int pick_table(const VectorRoutines& routines, const int* begin, const int* end, int& bits) {
    const int m = routines.largest_value(begin, end);
    auto set_sum = [&](int s) {
        const CandidateSet& set = length_tables.sets[s];
        uint64_t sum = 0;
        for (const int* p = begin; p < end; p += 2) sum += set.lengths[p[0] * 16 + p[1]];
        return sum;
    };
    auto escape_sum = [&] {
        uint64_t sum = 0;
        for (const int* p = begin; p < end; p += 2) sum += length_tables.escape[pair_index(p[0], p[1])];
        return sum;
    };
    return choose_table(m, set_sum, escape_sum, bits);
}

int price_granule(const Configuration& cfg, const CodingState& st, QuantizedLines& ix, const GranuleLines& xr_pow34,
                  GranuleInfo& gi, PricingMemo* memo) {
    // Lines from `end` on are zero in xr_pow34, so they quantize to zero at
    // every gain and need no work.
    const int end = cfg.routines->zero_tail_lines(xr_pow34.data(), GRANULE_LINES);
    const double limit = LARGEST_MAGNITUDE / quant_step[gi.global_gain];
    if (memo && memo_holds(cfg, *memo, gi, end)) return price_changed_bands(cfg, st, ix, xr_pow34, gi, *memo, limit);
    if (!cfg.routines->all_at_most(xr_pow34.data(), end, limit)) return UNCODABLE_BITS;

    quantize_granule_below(cfg, st, xr_pow34, end, ix, gi);
    if (memo) {
        memo->valid = true;
        memo->end = end;
        restart_memo(*memo, gi);
    }
    return count_quantized_bits(cfg, st, ix, end, gi);
}

int price_granule_raised(const Configuration& cfg, const CodingState& st, QuantizedLines& ix,
                         const GranuleLines& xr_pow34, GranuleInfo& gi, PricingMemo* memo) {
    // A larger gain quantizes no line to a larger value: the zeros from
    // count1 on stay, and no line can overflow.
    const int end = gi.count1;
    quantize_granule_below(cfg, st, xr_pow34, end, ix, gi);
    // The lines of the gain before, and so memo->end, stay those of this price.
    if (memo) restart_memo(*memo, gi);
    return count_quantized_bits(cfg, st, ix, end, gi);
}

int count_quantized_bits(const Configuration& cfg, const CodingState& st, const QuantizedLines& ix, int end,
                         GranuleInfo& gi) {
    // Every pair from the even line at or above end is zero.
    int i = end + (end & 1);
    while (i > 1 && ix[i - 1] == 0 && ix[i - 2] == 0) i -= 2;
    gi.count1 = i;
    const int count1_end = i;
    while (i > 3 && (ix[i - 4] | ix[i - 3] | ix[i - 2] | ix[i - 1]) <= 1) i -= 4;
    price_count1_region(ix, count1_end, i, gi);
    int bits = gi.count1_region_bits;
    gi.big_values = i;
    if (i == 0) return bits;

    int a1, a2;
    const int* q = ix.data();
    if (gi.block_type == Normal) {
        const auto& split = st.region_split_table[i];
        gi.region0_count = split[0];
        gi.region1_count = split[1];
        a1 = cfg.long_band_start[split[0] + 1];
        a2 = cfg.long_band_start[split[0] + split[1] + 2];
        if (a2 < i) gi.table_select[2] = pick_table(*cfg.routines, q + a2, q + i, bits);
    } else {
        if (gi.block_type != Short) {
            gi.region0_count = 7;
            gi.region1_count = 13;
        }
        a1 = switched_region0_end(cfg, gi);
        a2 = i;
    }
    a1 = std::min(a1, i);
    a2 = std::min(a2, i);
    if (a1 > 0) gi.table_select[0] = pick_table(*cfg.routines, q, q + a1, bits);
    if (a2 > a1) gi.table_select[1] = pick_table(*cfg.routines, q + a1, q + a2, bits);
    return bits;
}

void optimize_regions(const Configuration& cfg, GranuleInfo& g, const QuantizedLines& ix) {
    // An MPEG-2/2.5 short granule has a different region 0 than the long split assumes.
    if (g.block_type == Short && cfg.granules_per_frame == 1) return;

    SplitChoices kept;
    PairPrefix prefix;
    if (g.block_type == Normal) {
        const GranuleInfo c = g;
        build_pair_prefix(cfg, ix, c.big_values, prefix);
        best_splits(cfg, c, prefix, kept);
        try_region2_starts(cfg, g, c, ix, prefix, kept);
    }

    // Moving the last pair of big values into the count1 region.
    const int bv = g.big_values;
    if (bv == 0 || ix[bv - 2] > 1 || ix[bv - 1] > 1 || g.count1 + 2 > GRANULE_LINES) return;
    GranuleInfo c = g;
    c.count1 = g.count1 + 2;
    price_count1_region(ix, c.count1, bv - 2, c);
    c.big_values = bv - 2;
    c.part2_3_length = c.part2_bits + c.count1_region_bits;
    if (g.block_type == Normal) {
        try_region2_starts(cfg, g, c, ix, prefix, kept);
        return;
    }
    const int* q = ix.data();
    const int a1 = std::min(switched_region0_end(cfg, c), c.big_values);
    int bits = c.part2_3_length;
    c.table_select[0] = pick_table(*cfg.routines, q, q + a1, bits);
    c.table_select[1] = pick_table(*cfg.routines, q + a1, q + c.big_values, bits);
    if (bits < g.part2_3_length) {
        c.part2_3_length = bits;
        g = c;
    }
}

}  // namespace korb
