// Huffman bit counting of a quantized granule: the region split, the cheapest
// table per region, and the optional search for a cheaper split of a final
// granule. The counts equal what the bitstream writer emits for the same
// GranuleInfo and values: code lengths, linbits and sign bits.
#pragma once
#include <cstdint>

#include "quantize/frame_records.h"

namespace korb {

struct CodingState;
struct Configuration;
struct VectorRoutines;

// Bit count of a granule that cannot be coded at its gain.
constexpr int UNCODABLE_BITS = 100000;

// What the last pricing of one granule's xr_pow34 into one ix left behind:
// a pricing at the same gain quantizes again only the bands marked changed
// since. Long granules go by long band, short ones by short band (its three
// windows together).
struct PricingMemo {
    bool valid = false;  // ix holds xr_pow34 quantized at gain; xr_pow34 is zero from end on
    bool short_bands = false;
    int gain = 0;
    int end = 0;
    uint32_t changed = 0;  // bands whose xr_pow34 changed since, one bit each
};

// Fills st.region_split_table for the stream's scalefactor bands.
void region_split_init(const Configuration& cfg, CodingState& st);

// Quantizes at gi.global_gain (0..329) and returns the Huffman bits of the
// big-values and count1 regions, setting big_values, count1, the count1
// table and bits, the region counts and the tables of non-empty regions.
// Returns UNCODABLE_BITS and changes nothing when a line would exceed the
// largest codable magnitude.
// With a memo (that has seen every pricing of this ix), the same result from
// less work.
int price_granule(const Configuration& cfg, const CodingState& st, QuantizedLines& ix, const GranuleLines& xr_pow34,
                  GranuleInfo& gi, PricingMemo* memo = nullptr);

// price_granule after a raise of global_gain by one, when ix and gi hold the
// price of the gain before (and it was codable) for the same xr_pow34: the
// same result, with the lines known to stay zero left out.
int price_granule_raised(const Configuration& cfg, const CodingState& st, QuantizedLines& ix,
                         const GranuleLines& xr_pow34, GranuleInfo& gi, PricingMemo* memo = nullptr);

// The bit count of price_granule for values ix that are zero from line end on.
int count_quantized_bits(const Configuration& cfg, const CodingState& st, const QuantizedLines& ix, int end,
                         GranuleInfo& gi);

// The cheapest table for the pairs in [begin, end) (an even number of
// magnitudes); adds its bits to bits. Slot 14 stands for table 16 without
// escape bits. The largest magnitude is found by the routines' form.
int pick_table(const VectorRoutines& routines, const int* begin, const int* end, int& bits);

// Replaces the region split, tables and count1 boundary of a final granule by
// a cheaper combination when one exists, lowering part2_3_length.
void optimize_regions(const Configuration& cfg, GranuleInfo& gi, const QuantizedLines& ix);

}  // namespace korb
