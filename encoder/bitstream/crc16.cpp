#include "bitstream/crc16.h"

#include <array>

namespace korb {

namespace {

constexpr uint16_t FRAME_POLY = 0x8005;
constexpr uint16_t ARC_POLY_REFLECTED = 0xA001;

// One entry per low byte of (crc XOR data): the reflected CRC of that byte.
constexpr std::array<uint16_t, 256> make_arc_table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ ARC_POLY_REFLECTED)
                            : static_cast<uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> arc_table = make_arc_table();

}  // namespace

uint16_t crc16_frame_update(uint16_t crc, uint32_t value, int count) {
    if (count > 32) count = 32;
    for (int i = count - 1; i >= 0; --i) {
        bool data_bit = (value >> i) & 1;
        bool top_bit = crc & 0x8000;
        crc = static_cast<uint16_t>(crc << 1);
        if (data_bit != top_bit) crc ^= FRAME_POLY;
    }
    return crc;
}

uint16_t crc16_arc_update(uint16_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ arc_table[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

uint16_t frame_crc(const uint8_t* frame, int side_info_bytes) {
    uint16_t crc = 0xFFFF;
    crc = crc16_frame_update(crc, frame[2], 8);
    crc = crc16_frame_update(crc, frame[3], 8);
    for (int i = 6; i < side_info_bytes; ++i) crc = crc16_frame_update(crc, frame[i], 8);
    return crc;
}

}  // namespace korb
