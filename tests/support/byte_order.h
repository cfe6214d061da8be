// Building file headers in tests: numbers appended as their low `bytes`
// bytes, least significant first (little-endian) or last (big-endian).
#pragma once
#include <cstdint>
#include <vector>

namespace korb::test {

inline void put_le(std::vector<uint8_t>& b, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void put_be(std::vector<uint8_t>& b, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace korb::test
