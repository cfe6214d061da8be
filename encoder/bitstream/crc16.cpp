#include "bitstream/crc16.h"

#include <array>

namespace korb {

namespace {

constexpr uint16_t FRAME_POLY = 0x8005;
constexpr uint16_t ARC_POLY_REFLECTED = 0xA001;

// Table k, entry i: the reflected CRC of byte i followed by k zero bytes.
// Table 0 takes one byte a step; all eight together take eight bytes.
using ArcTables = std::array<std::array<uint16_t, 256>, 8>;
constexpr ArcTables make_arc_tables() {
    ArcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ ARC_POLY_REFLECTED)
                            : static_cast<uint16_t>(crc >> 1);
        tables[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t before = tables[k - 1][i];
            tables[k][i] = static_cast<uint16_t>((before >> 8) ^ tables[0][before & 0xFF]);
        }
    return tables;
}

constexpr ArcTables arc_tables = make_arc_tables();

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
    const ArcTables& t = arc_tables;
    size_t i = 0;
    // Eight bytes a step: the register's two bytes go with the first two.
    for (; i + 8 <= count; i += 8) {
        const uint8_t* b = bytes + i;
        crc = static_cast<uint16_t>(t[7][(crc ^ b[0]) & 0xFF] ^ t[6][((crc >> 8) ^ b[1]) & 0xFF] ^ t[5][b[2]] ^
                                    t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ bytes[i]) & 0xFF]);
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
