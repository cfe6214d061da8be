// Huffman bit counting of a quantized granule: the region split, the cheapest
// table per region, and the optional search for a cheaper split of a final
// granule. The counts equal what the bitstream writer emits for the same
// GranuleInfo and values: code lengths, linbits and sign bits.
#pragma once

#include "quantize/frame_records.h"

namespace korb {

struct EncoderState;

// Bit count of a granule that cannot be coded at its gain.
constexpr int UNCODABLE_BITS = 100000;

// Fills st.region_split_table for the stream's scalefactor bands.
void region_split_init(EncoderState& st);

// Quantizes at gi.global_gain (0..329) and returns the Huffman bits of the
// big-values and count1 regions, setting big_values, count1, the count1
// table and bits, the region counts and the tables of non-empty regions.
// Returns UNCODABLE_BITS and changes nothing when a line would exceed the
// largest codable magnitude.
int price_granule(const EncoderState& st, QuantizedLines& ix, const GranuleLines& xr_pow34, GranuleInfo& gi);

// price_granule after a raise of global_gain by one, when ix and gi hold the
// price of the gain before (and it was codable) for the same xr_pow34: the
// same result, with the lines known to stay zero left out.
int price_granule_raised(const EncoderState& st, QuantizedLines& ix, const GranuleLines& xr_pow34, GranuleInfo& gi);

// The bit count of price_granule for values ix that are zero from line end on.
int count_quantized_bits(const EncoderState& st, const QuantizedLines& ix, int end, GranuleInfo& gi);

// The cheapest table for the pairs in [begin, end) (an even number of
// magnitudes); adds its bits to bits. Slot 14 stands for table 16 without
// escape bits.
int pick_table(const int* begin, const int* end, int& bits);

// Replaces the region split, tables and count1 boundary of a final granule by
// a cheaper combination when one exists, lowering part2_3_length.
void optimize_regions(const EncoderState& st, GranuleInfo& gi, const QuantizedLines& ix);

}  // namespace korb
