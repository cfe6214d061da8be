/*
 * Computes a CRC-32 from tables built at compile time, eight bytes per step and then singly for
 * the rest.
 */
#include "ape/ape_crc32.h"

#include <array>

namespace korb {

namespace {

constexpr uint32_t POLY_REFLECTED = 0xEDB88320;

// Eight tables, so that eight bytes are folded in per step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 advances one byte; entry i of table t is the effect of byte i followed by t zero bytes,
// derived from the table before.
constexpr CrcTables make_tables() {
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ POLY_REFLECTED : crc >> 1;
        tables[0][i] = crc;
    }
    for (int t = 1; t < 8; ++t)
        for (uint32_t i = 0; i < 256; ++i)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    return tables;
}

constexpr CrcTables tables = make_tables();

}  // namespace

uint32_t ape_crc32(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFF;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // The running CRC affects only the first four bytes. The fourth is widened first, as
        // shifting it as an int could reach the sign bit.
        uint32_t low = crc ^ (bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                              static_cast<uint32_t>(bytes[i + 3]) << 24);
        // The first byte has seven more after it, hence table 7; the last has none, hence table 0.
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^
              tables[4][low >> 24] ^ tables[3][bytes[i + 4]] ^ tables[2][bytes[i + 5]] ^
              tables[1][bytes[i + 6]] ^ tables[0][bytes[i + 7]];
    }
    for (; i < count; ++i) crc = (crc >> 8) ^ tables[0][(crc ^ bytes[i]) & 0xFF];
    return crc ^ 0xFFFFFFFF;
}

}  // namespace korb
