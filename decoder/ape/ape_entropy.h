// The range decoder of Monkey's Audio frames and the adaptive coding of the
// values in it. The coder reads a plain byte stream (the frame's 32-bit words
// already put in reading order); bytes past its end read as 0.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace korb {

struct ApeRangeDecoder {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t position = 0;  // may run past size; those bytes are 0
    uint32_t low = 0;
    uint32_t range = 0;
    uint32_t buffer = 0;
};

// The adaptive state of one channel's values, reset at every frame start.
struct ApeValueState {
    uint32_t k = 10;
    uint32_t k_sum = 1 << 14;
};

constexpr uint32_t APE_RANGE_BOTTOM = 1u << 23;

// The stream's bytes are followed by at least APE_RANGE_PADDING zero bytes,
// so that a few can be read at once.
constexpr size_t APE_RANGE_PADDING = 8;

inline uint32_t ape_next_byte(ApeRangeDecoder& rd) {
    uint32_t b = rd.position < rd.size ? rd.bytes[rd.position] : 0;
    ++rd.position;
    return b;
}

// The low register runs one bit behind the byte stream.
inline void ape_range_start(ApeRangeDecoder& rd) {
    rd.buffer = ape_next_byte(rd);
    rd.low = rd.buffer >> 1;
    rd.range = 1u << 7;
}

// Shifts in bytes until the range exceeds APE_RANGE_BOTTOM: all of them (at
// most three) in one step, which avoids a loop whose exit is hard to predict.
inline void ape_range_normalise(ApeRangeDecoder& rd) {
    uint32_t n = (rd.range <= APE_RANGE_BOTTOM) + (rd.range <= (1u << 15)) + (rd.range <= (1u << 7));
    const uint8_t* p = rd.bytes + (rd.position < rd.size ? rd.position : rd.size);
    uint64_t next = uint64_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    uint32_t bits = 8 * n;
    uint64_t incoming = next >> (32 - bits);
    rd.buffer = static_cast<uint32_t>(uint64_t{rd.buffer} << bits | incoming);
    uint64_t mask = (uint64_t{1} << bits) - 1;
    rd.low = static_cast<uint32_t>(uint64_t{rd.low} << bits | ((rd.buffer >> 1) & mask));
    rd.range <<= bits;
    rd.position += n;
}

// A value of 0 .. n-1, every one equally likely (n at most 65536).
inline uint32_t ape_range_uniform(ApeRangeDecoder& rd, uint32_t n) {
    ape_range_normalise(rd);
    rd.range /= n;
    uint32_t v = rd.low / rd.range;
    rd.low -= v * rd.range;
    return v;
}

// Cumulative frequencies of the 64 symbols out of 65536. From symbol 21 on
// every symbol has frequency 1, and symbol 63 is the escape.
struct ApeSymbolTable {
    // Cumulative frequencies of symbols 0..21, then 0xFFFF to fill the
    // 16-byte rows that the search reads.
    std::array<uint16_t, 25> head;
};
// Since 3990.
inline constexpr ApeSymbolTable APE_SYMBOLS_PIVOT = {{0, 19578, 36160, 48417, 56323, 60899, 63265,
                                                      64435, 64971, 65232, 65351, 65416, 65447,
                                                      65466, 65476, 65482, 65485, 65488, 65490,
                                                      65491, 65492, 65493, 0xFFFF, 0xFFFF, 0xFFFF}};
// Before 3990.
inline constexpr ApeSymbolTable APE_SYMBOLS_SHIFT = {{0, 14824, 28224, 39348, 47855, 53994, 58171,
                                                      60926, 62682, 63786, 64463, 64878, 65126,
                                                      65276, 65365, 65419, 65450, 65469, 65480,
                                                      65487, 65491, 65493, 0xFFFF, 0xFFFF, 0xFFFF}};
constexpr uint32_t APE_ESCAPE_SYMBOL = 63;
constexpr uint32_t APE_TAIL_FIRST = 21;
constexpr uint32_t APE_TAIL_BASE = 65472;  // cumulative frequency of tail symbol s is this + s

inline uint32_t ape_cumulative(const ApeSymbolTable& table, uint32_t symbol) {
    return symbol <= APE_TAIL_FIRST ? table.head[symbol] : APE_TAIL_BASE + symbol;
}

// The symbol s < 21 with head[s] <= cf < head[s + 1], found without branches:
// the cumulative frequencies above cf form a run at the top, and the first of
// them is the symbol after s.
inline uint32_t ape_head_symbol(const ApeSymbolTable& table, uint32_t cf) {
    // Signed 16-bit lanes compare as unsigned once the top bit is flipped.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i key = _mm_set1_epi16(static_cast<int16_t>(cf ^ 0x8000));
    const __m128i* head = reinterpret_cast<const __m128i*>(table.head.data() + 1);
    uint64_t above = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(head), flip), key))) |
                     static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(head + 1), flip), key))) << 16 |
                     static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_xor_si128(_mm_loadu_si128(head + 2), flip), key))) << 32;
    return static_cast<uint32_t>(__builtin_ctzll(above)) / 2;
}

inline uint32_t ape_range_symbol(ApeRangeDecoder& rd, const ApeSymbolTable& table) {
    ape_range_normalise(rd);
    rd.range >>= 16;
    uint32_t cf = rd.low / rd.range;
    uint32_t s;
    if (cf >= table.head[APE_TAIL_FIRST]) {
        // Beyond 65535 only a damaged stream gets here; the frame's CRC will tell.
        s = cf - APE_TAIL_BASE > APE_ESCAPE_SYMBOL ? APE_ESCAPE_SYMBOL : cf - APE_TAIL_BASE;
    } else {
        s = ape_head_symbol(table, cf);
    }
    uint32_t first = ape_cumulative(table, s);
    rd.low -= rd.range * first;
    rd.range *= ape_cumulative(table, s + 1) - first;
    return s;
}

// The signed value a coded number stands for: 0, 1, 2, 3, 4 give 0, 1, -1, 2, -2.
inline int32_t ape_signed_value(uint32_t x) {
    return static_cast<int32_t>(x & 1 ? (x >> 1) + 1 : 0u - (x >> 1));
}

inline void ape_update_sum(ApeValueState& state, uint32_t x) {
    state.k_sum += (x + 1) / 2 - ((state.k_sum + 16) >> 5);
}

// Since 3990: a symbol counts multiples of a pivot that follows the running
// mean, and a uniform part below the pivot.
inline int32_t ape_decode_value_pivot(ApeRangeDecoder& rd, ApeValueState& state) {
    uint32_t pivot = state.k_sum >> 5;
    if (pivot == 0) pivot = 1;
    uint32_t overflow = ape_range_symbol(rd, APE_SYMBOLS_PIVOT);
    if (overflow == APE_ESCAPE_SYMBOL) {
        uint32_t high = ape_range_uniform(rd, 65536);
        overflow = high << 16 | ape_range_uniform(rd, 65536);
    }
    uint32_t base;
    if (pivot < 65536) {
        base = ape_range_uniform(rd, pivot);
    } else {
        // Too wide for one uniform step: the high part of the pivot first, then the low bits.
        int bits = 32 - __builtin_clz(pivot);
        uint32_t split = 1u << (bits - 16);
        uint32_t high = ape_range_uniform(rd, pivot / split + 1);
        base = high * split + ape_range_uniform(rd, split);
    }
    uint32_t x = base + overflow * pivot;
    ape_update_sum(state, x);
    return ape_signed_value(x);
}

// Smallest running sum for a shift of k.
inline uint64_t ape_k_minimum(uint32_t k) { return k == 0 ? 0 : uint64_t{1} << (k + 4); }

// Before 3990: a symbol counts multiples of 2^k' (k' = k - 1), below them
// k' raw bits; the escape gives k' itself in 5 bits.
inline int32_t ape_decode_value_shift(ApeRangeDecoder& rd, ApeValueState& state) {
    uint32_t overflow = ape_range_symbol(rd, APE_SYMBOLS_SHIFT);
    uint32_t shift;
    if (overflow == APE_ESCAPE_SYMBOL) {
        // Only a damaged stream gives more than 31; the frame's CRC will tell.
        shift = std::min(ape_range_uniform(rd, 32), 31u);
        overflow = 0;
    } else {
        shift = state.k > 0 ? state.k - 1 : 0;
    }
    uint32_t low_bits;
    if (shift <= 16) {
        low_bits = ape_range_uniform(rd, 1u << shift);
    } else {
        low_bits = ape_range_uniform(rd, 65536);
        low_bits += ape_range_uniform(rd, 1u << (shift - 16)) << 16;
    }
    uint32_t x = low_bits + (overflow << shift);
    ape_update_sum(state, x);
    if (state.k_sum < ape_k_minimum(state.k))
        --state.k;
    else if (state.k_sum >= ape_k_minimum(state.k + 1))
        ++state.k;
    return ape_signed_value(x);
}

}  // namespace korb
