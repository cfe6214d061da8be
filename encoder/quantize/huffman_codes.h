// Huffman code tables of Layer III: pairs tables 1..31 and the count1 quadruple
// tables A (32) and B (33).
#pragma once
#include <array>
#include <cstdint>

namespace korb {

struct HuffmanTable {
    int xlen;       // values per coordinate (row length); 16 entries for tables 32/33
    int linbits;    // escape bits for values of 15 and more (tables 16..31)
    int linmax;     // largest value the linbits can add, 2^linbits - 1
    const uint32_t* codes;   // code word of pair (x, y) at x * xlen + y; quadruple index for 32/33
    const uint8_t* lengths;  // code length in bits, same index
};

// Indexed by table number; tables 0, 4 and 14 have no codes.
extern const std::array<HuffmanTable, 34> huffman_tables;

}  // namespace korb
