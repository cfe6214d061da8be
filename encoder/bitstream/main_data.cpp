#include "bitstream/main_data.h"

#include <algorithm>

#include "bitstream/bitstream.h"
#include "common/messages.h"
#include "configuration/configuration.h"
#include "quantize/huffman_codes.h"

namespace korb {

namespace {

// slen1 and slen2 by MPEG-1 scalefac_compress.
constexpr std::array<int, 16> slen1_of = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
constexpr std::array<int, 16> slen2_of = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
// First long band of each scfsi group, and the end of the last.
constexpr std::array<int, 5> scfsi_group_start = {0, 6, 11, 16, 21};
constexpr int SHORT_BANDS_WITH_SCALEFACTORS = 12;
constexpr int ESCAPE = 15;  // pair tables 16..31 code 15 and up as 15 plus linbits

// Magnitude without overflow for the most negative int.
unsigned magnitude(int v) { return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v); }

// Bits on their way to the bit buffer, handed over a few code words at a
// time: the buffer takes them in the same order either way.
struct PendingBits {
    const Configuration& config;
    StreamOutput& out;
    uint64_t value = 0;
    int count = 0;
    void add(uint64_t bits, int n) {  // n < 64
        if (count + n > 64) flush();
        value = value << n | bits;
        count += n;
    }
    void flush() {
        if (count) put_bits64(config, out, value, count);
        value = 0;
        count = 0;
    }
};

// What follows a pair's code word for one of its values v (magnitude m,
// coded in the word as c): the escape field when the table escapes c, then
// the sign when v is not zero. Without branches on the values, whose signs
// and sizes the processor cannot predict.
template <bool Escapes>
void add_value_tail(const HuffmanTable& h, int v, unsigned m, unsigned c, uint64_t& tail, int& tail_bits) {
    if constexpr (Escapes) {
        const unsigned escaped = c == ESCAPE;
        const int extra_bits = h.linbits & -static_cast<int>(escaped);
        // For m below ESCAPE the difference wraps; the mask drops it.
        const unsigned extra = std::min(m - ESCAPE, static_cast<unsigned>(h.linmax)) & (0u - escaped);
        tail = tail << extra_bits | extra;
        tail_bits += extra_bits;
    }
    const int sign_bit = m != 0;  // the sign bit of a zero is zero, so it adds nothing
    tail = tail << sign_bit | static_cast<unsigned>(v) >> 31;
    tail_bits += sign_bit;
}

// The pairs of [begin, end) in table h, whose escapes the caller states.
template <bool Escapes>
int write_pairs_in(const Configuration& config, StreamOutput& out, const QuantizedLines& ix, int begin, int end,
                   const HuffmanTable& h) {
    // The largest value the table codes itself; a larger one (a table chosen
    // wrongly) is coded as that, within the table.
    const unsigned largest = Escapes ? ESCAPE : static_cast<unsigned>(h.xlen - 1);
    int bits = 0;
    PendingBits pending{config, out};
    for (int i = begin; i + 1 < end; i += 2) {
        const int x = ix[i], y = ix[i + 1];
        const unsigned mx = magnitude(x), my = magnitude(y);
        const unsigned cx = std::min(mx, largest), cy = std::min(my, largest);
        uint64_t tail = 0;  // escape fields and signs, in stream order
        int tail_bits = 0;
        add_value_tail<Escapes>(h, x, mx, cx, tail, tail_bits);
        add_value_tail<Escapes>(h, y, my, cy, tail, tail_bits);
        const int index = static_cast<int>(cx) * h.xlen + static_cast<int>(cy);
        // Code word and tail together: at most 19 + 2 * 13 + 2 bits.
        const int n = h.lengths[index] + tail_bits;
        pending.add(static_cast<uint64_t>(h.codes[index]) << tail_bits | tail, n);
        bits += n;
    }
    pending.flush();
    return bits;
}

int write_pairs(const Configuration& config, StreamOutput& out, const QuantizedLines& ix, int begin, int end,
                int table) {
    if (table == 14) table = 16;  // slot 14 is table 16 without escapes
    if (table <= 0 || table > 31) return 0;
    const HuffmanTable& h = huffman_tables[table];
    if (!h.codes) return 0;
    return h.linbits ? write_pairs_in<true>(config, out, ix, begin, end, h)
                     : write_pairs_in<false>(config, out, ix, begin, end, h);
}

int write_quadruples(const Configuration& config, StreamOutput& out, const QuantizedLines& ix, int begin, int end,
                     int select) {
    const HuffmanTable& h = huffman_tables[(select & 1) ? 33 : 32];
    int bits = 0;
    PendingBits pending{config, out};
    for (int i = begin; i + 4 <= end; i += 4) {
        int index = 0;
        uint32_t signs = 0;
        int sign_bits = 0;
        for (int k = 0; k < 4; ++k) {
            int nonzero = ix[i + k] != 0;
            index = (index << 1) | nonzero;
            if (nonzero) {
                signs = (signs << 1) | (ix[i + k] < 0 ? 1u : 0u);
                ++sign_bits;
            }
        }
        pending.add(h.codes[index] << sign_bits | signs, h.lengths[index] + sign_bits);
        bits += h.lengths[index] + sign_bits;
    }
    pending.flush();
    return bits;
}

}  // namespace

int write_scalefactors_mpeg1(const Configuration& config, StreamOutput& out, const GranuleInfo& gi,
                             const ScaleFactors& sf, int gr,
                             const std::array<int, 4>& scfsi) {
    int slen1 = slen1_of[gi.scalefac_compress & 15];
    int slen2 = slen2_of[gi.scalefac_compress & 15];
    int bits = 0;
    if (gi.block_type == Short) {
        for (int sfb = 0; sfb < SHORT_BANDS_WITH_SCALEFACTORS; ++sfb) {
            int slen = sfb < 6 ? slen1 : slen2;
            for (int w = 0; w < 3; ++w) put_bits(config, out, static_cast<uint32_t>(sf.short_bands[sfb][w]), slen);
            bits += 3 * slen;
        }
        return bits;
    }
    for (int group = 0; group < 4; ++group) {
        // The second granule takes a shared group from the first.
        if (gr != 0 && scfsi[group]) continue;
        int slen = group < 2 ? slen1 : slen2;
        for (int sfb = scfsi_group_start[group]; sfb < scfsi_group_start[group + 1]; ++sfb) {
            if (sf.long_bands[sfb] == -1) continue;
            put_bits(config, out, static_cast<uint32_t>(sf.long_bands[sfb]), slen);
            bits += slen;
        }
    }
    return bits;
}

int write_scalefactors_lsf(const Configuration& config, StreamOutput& out, const GranuleInfo& gi,
                           const ScaleFactors& sf) {
    int bits = 0;
    int sfb = 0;
    bool short_blocks = gi.block_type == Short;
    for (int part = 0; part < 4; ++part) {
        int slen = std::clamp(gi.slen[part], 0, 32);
        int bands = short_blocks ? gi.partition_row[part] / 3 : gi.partition_row[part];
        for (int b = 0; b < bands; ++b, ++sfb) {
            if (short_blocks) {
                if (sfb >= SHORT_BANDS) continue;
                for (int w = 0; w < 3; ++w) put_bits(config, out, static_cast<uint32_t>(sf.short_bands[sfb][w]), slen);
                bits += 3 * slen;
            } else {
                if (sfb >= LONG_BANDS) continue;
                put_bits(config, out, static_cast<uint32_t>(sf.long_bands[sfb]), slen);
                bits += slen;
            }
        }
    }
    return bits;
}

int write_huffman_data(const Configuration& config, StreamOutput& out, const GranuleInfo& gi,
                       const QuantizedLines& ix) {
    int big_end = std::clamp(gi.big_values, 0, GRANULE_LINES);
    int count1_end = std::clamp(gi.count1, big_end, GRANULE_LINES);
    int region1_start, region2_start;
    if (gi.block_type == Short) {
        region1_start = 3 * config.short_band_start[3];
        region2_start = big_end;
    } else {
        int r0 = std::clamp(gi.region0_count + 1, 0, 22);
        int r1 = std::clamp(gi.region0_count + gi.region1_count + 2, 0, 22);
        region1_start = config.long_band_start[r0];
        region2_start = config.long_band_start[r1];
    }
    region1_start = std::min(region1_start, big_end);
    region2_start = std::clamp(region2_start, region1_start, big_end);
    int bits = write_pairs(config, out, ix, 0, region1_start, gi.table_select[0]);
    bits += write_pairs(config, out, ix, region1_start, region2_start, gi.table_select[1]);
    bits += write_pairs(config, out, ix, region2_start, big_end, gi.table_select[2]);
    bits += write_quadruples(config, out, ix, big_end, count1_end, gi.count1table_select);
    return bits;
}

}  // namespace korb
