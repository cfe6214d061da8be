// Bytes at a place of a finished file, and 32-bit big-endian fields: what the
// writers that rewrite a file's header frame and tags in place share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace korb {

inline bool read_at(FILE* file, long offset, uint8_t* bytes, size_t count) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

inline bool write_at(FILE* file, long offset, const uint8_t* bytes, size_t count) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, count, file) == count;
}

inline uint32_t read_be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace korb
