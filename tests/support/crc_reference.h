// The music CRC (CRC-16/ARC: reflected polynomial 0xA001, no final XOR) as
// its definition states it, bit by bit: the reference for the encoder's own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace korb::test {

inline uint16_t crc16_arc(const uint8_t* bytes, size_t count, uint16_t crc = 0) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

}  // namespace korb::test
