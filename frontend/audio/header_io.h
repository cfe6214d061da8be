// Reading the numbers of WAVE and AIFF headers. A read past the end of the
// stream gives 0xFF for every missing byte; the parsers judge the values, so
// these readers never fail.
#pragma once
#include <cstdint>
#include <cstdio>

namespace korb {

// A four-character code as it reads big-endian from a file.
constexpr uint32_t four_cc(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3]));
}

uint16_t read_le16(FILE* file);
uint32_t read_le32(FILE* file);
uint16_t read_be16(FILE* file);
uint32_t read_be32(FILE* file);
// The 10-byte IEEE 754 extended value of AIFF, converted.
double read_extended(FILE* file);

// Length of a chunk body with the pad byte that keeps chunks on even offsets.
constexpr int64_t padded_length(uint32_t length) { return static_cast<int64_t>(length) + (length & 1); }

}  // namespace korb
