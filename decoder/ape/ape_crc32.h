// The CRC-32 that protects each frame of a Monkey's Audio file (reflected,
// polynomial 0xEDB88320, the form zlib and Ethernet use).
#pragma once
#include <cstddef>
#include <cstdint>

namespace korb {

uint32_t ape_crc32(const uint8_t* bytes, size_t count);

}  // namespace korb
