// The two CRC-16 forms of the stream: the frame CRC of the standard
// (polynomial 0x8005, start 0xFFFF, most significant bit first) and the
// reflected form (0xA001, CRC-16/ARC) of the music CRC.
#pragma once
#include <cstddef>
#include <cstdint>

namespace korb {

// Runs the frame CRC over count bits of value (most significant first).
uint16_t crc16_frame_update(uint16_t crc, uint32_t value, int count);
// The CRC of a frame as the standard protects it: header bytes 2 and 3 and the
// side information from byte 6 up to side_info_bytes (header and CRC included);
// it belongs in bytes 4 and 5.
uint16_t frame_crc(const uint8_t* frame, int side_info_bytes);
// Runs the reflected CRC over bytes.
uint16_t crc16_arc_update(uint16_t crc, const uint8_t* bytes, size_t count);

}  // namespace korb
