/*
 * Reads numbers byte by byte, so the byte order of the machine does not matter, and builds the
 * wider integer readers from the narrower ones; skip_bytes moves forward on files and pipes alike.
 */
#include "header_io.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "input.h"
#include "vbr_header_reader.h"

namespace korb {

namespace {

uint32_t read_byte(FILE* file) { return static_cast<uint32_t>(std::fgetc(file)) & 0xFF; }

}  // namespace

uint16_t read_le16(FILE* file) {
    // The first byte needs its own statement, because the operands of | may be evaluated in either
    // order.
    uint32_t low = read_byte(file);
    return static_cast<uint16_t>(low | read_byte(file) << 8);
}

uint32_t read_le32(FILE* file) {
    uint32_t low = read_le16(file);
    return low | static_cast<uint32_t>(read_le16(file)) << 16;
}

uint16_t read_be16(FILE* file) {
    uint32_t high = read_byte(file);
    return static_cast<uint16_t>(high << 8 | read_byte(file));
}

uint32_t read_be32(FILE* file) {
    uint32_t high = read_be16(file);
    return high << 16 | read_be16(file);
}

double read_extended(FILE* file) {
    uint8_t bytes[10];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(read_byte(file));
    return ieee_extended_to_double(bytes);
}

double ieee_extended_to_double(const uint8_t bytes[10]) {
    int exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
    uint32_t high = read_be32(bytes + 2);
    uint32_t low = read_be32(bytes + 6);
    if (exponent == 0 && high == 0 && low == 0) return 0.0;
    // The mantissa carries its leading one explicitly, and the top bit of high is worth 2 to the
    // power exponent - 16383. For 44100 the exponent is 16398 and high is 0xAC440000, scaled by 2
    // to the power -16.
    double value = exponent == 32767
                       ? HUGE_VAL
                       : std::ldexp(high, exponent - 16383 - 31) + std::ldexp(low, exponent - 16383 - 63);
    return bytes[0] & 0x80 ? -value : value;
}

bool skip_bytes(FILE* file, long count) {
    // A seek can pass the end of a file, so true does not prove that the bytes exist.
    if (std::fseek(file, count, SEEK_CUR) == 0) return true;
    if (count < 0) {
        std::fputs("fskip problem: Mostly the return status of functions is not evaluate so it is more "
                    "secure to polute <stderr>.\n",
                    stderr);
        return false;
    }
    // Pipes cannot seek: read the bytes and drop them.
    std::array<char, 4096> piece;
    while (count > 0) {
        size_t want = static_cast<size_t>(std::min<long>(count, static_cast<long>(piece.size())));
        size_t got = std::fread(piece.data(), 1, want, file);
        if (got == 0) return false;
        count -= static_cast<long>(got);
    }
    return true;
}

}  // namespace korb
