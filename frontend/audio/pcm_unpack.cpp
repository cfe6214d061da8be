#include "pcm_unpack.h"

#include <array>
#include <cstring>

#include "common/numeric.h"
#include "cpu_features.h"
#include "input_source.h"

namespace korb {

namespace {

// From the last sample backwards: a packed sample is never longer than its
// result, so every result lands on bytes already converted.
template <int Size, typename Combine>
void unpack_backwards(int32_t* samples, size_t count, Combine combine) {
    const unsigned char* packed = reinterpret_cast<const unsigned char*>(samples);
    for (size_t i = count; i-- > 0;) {
        const unsigned char* b = packed + i * Size;
        samples[i] = static_cast<int32_t>(combine(b));
    }
}

// Byte index of a sample, moved to bit position shift of the 32-bit result.
uint32_t byte_at(const unsigned char* b, int index, int shift) {
    return static_cast<uint32_t>(b[index]) << shift;
}

uint32_t little_endian_16(const unsigned char* b) { return byte_at(b, 1, 24) | byte_at(b, 0, 16); }

// The form of the unpacking of 16-bit little-endian samples, the common
// case, for this processor, chosen once.
const auto unpack_16_little_endian =
    detect_cpu_features() & CPU_SSE2 ? unpack_16_little_endian_sse2 : unpack_16_little_endian_portable;

// G.711 codes to linear 16-bit values: A-law inverts every other bit and
// sets the sign bit for positive values; mu-law inverts every bit and
// clears it for them.
constexpr int16_t a_law_value(uint8_t code) {
    code ^= 0x55;
    const int exponent = code >> 4 & 7;
    const int mantissa = code & 0x0F;
    const int magnitude = exponent == 0 ? mantissa << 4 | 8 : (mantissa << 4 | 0x108) << (exponent - 1);
    return static_cast<int16_t>(code & 0x80 ? magnitude : -magnitude);
}

constexpr int16_t mu_law_value(uint8_t code) {
    code = static_cast<uint8_t>(~code);
    const int exponent = code >> 4 & 7;
    const int mantissa = code & 0x0F;
    const int magnitude = ((mantissa << 3 | 0x84) << exponent) - 0x84;
    return static_cast<int16_t>(code & 0x80 ? -magnitude : magnitude);
}

template <int16_t (*Value)(uint8_t)>
constexpr std::array<int16_t, 256> g711_table() {
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[code] = Value(static_cast<uint8_t>(code));
    return table;
}

constexpr std::array<int16_t, 256> A_LAW = g711_table<a_law_value>();
constexpr std::array<int16_t, 256> MU_LAW = g711_table<mu_law_value>();

}  // namespace

void unpack_16_little_endian_portable(int32_t* samples, size_t count) {
    unpack_backwards<2>(samples, count, little_endian_16);
}

void unpack_companded_samples(int32_t* samples, size_t count, Companding law) {
    const std::array<int16_t, 256>& table = law == Companding::ALaw ? A_LAW : MU_LAW;
    unpack_backwards<1>(samples, count,
                        [&table](auto b) { return static_cast<uint32_t>(table[b[0]]) << 16; });
}

void unpack_samples(int32_t* samples, size_t count, int bytes_per_sample, bool big_endian) {
    switch (bytes_per_sample) {
    case 1:
        // Half a step above the bare shift, so the unsigned mid value 0x80 is not negative.
        unpack_backwards<1>(samples, count, [](auto b) { return (b[0] ^ 0x80u) << 24 | 0x7F0000u; });
        break;
    case 2:
        if (big_endian)
            unpack_backwards<2>(samples, count, [](auto b) { return byte_at(b, 0, 24) | byte_at(b, 1, 16); });
        else
            unpack_16_little_endian(samples, count);
        break;
    case 3:
        if (big_endian)
            unpack_backwards<3>(samples, count, [](auto b) {
                return byte_at(b, 0, 24) | byte_at(b, 1, 16) | byte_at(b, 2, 8);
            });
        else
            unpack_backwards<3>(samples, count, [](auto b) {
                return byte_at(b, 2, 24) | byte_at(b, 1, 16) | byte_at(b, 0, 8);
            });
        break;
    case 4:
        if (big_endian)
            unpack_backwards<4>(samples, count, [](auto b) {
                return byte_at(b, 0, 24) | byte_at(b, 1, 16) | byte_at(b, 2, 8) | byte_at(b, 3, 0);
            });
        else
            unpack_backwards<4>(samples, count, [](auto b) {
                return byte_at(b, 3, 24) | byte_at(b, 2, 16) | byte_at(b, 1, 8) | byte_at(b, 0, 0);
            });
        break;
    }
}

void unpack_float_samples(int32_t* samples, size_t count, int bytes_per_sample, bool big_endian) {
    const unsigned char* packed = reinterpret_cast<const unsigned char*>(samples);
    // From the first sample on: a result never takes more room than its
    // packed sample, so it lands on bytes already converted.
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* b = packed + i * bytes_per_sample;
        uint64_t bits = 0;
        for (int k = 0; k < bytes_per_sample; ++k)
            bits = bits << 8 | b[big_endian ? k : bytes_per_sample - 1 - k];
        double value;
        if (bytes_per_sample == 4) {
            float f;
            uint32_t bits32 = static_cast<uint32_t>(bits);
            std::memcpy(&f, &bits32, sizeof f);
            value = f;
        } else {
            std::memcpy(&value, &bits, sizeof value);
        }
        // Full scale +-1.0 is the 32-bit range; beyond it the sample clips.
        samples[i] = round_even(value * 2147483648.0);
    }
}

int read_samples_pcm(InputSource& in, int32_t* buffer, int count) {
    int width = in.pcm_bit_width;
    const bool width_read = in.float_samples ? width == 32 || width == 64
                            : in.companding != Companding::None
                                ? width == 8
                                : width == 8 || width == 16 || width == 24 || width == 32;
    if (!width_read) return fail_source(in, 1, "Only 8, 16, 24 and 32 bit input files supported \n");
    int bytes_per_sample = width / 8;
    // WAVE data is little-endian, raw and AIFF data big-endian; swap_bytes turns either.
    bool big_endian = (in.kind == INPUT_WAVE) == in.swap_bytes;
    size_t bytes = read_input_bytes(in, reinterpret_cast<uint8_t*>(buffer),
                                    static_cast<size_t>(count) * static_cast<size_t>(bytes_per_sample));
    size_t read = bytes / static_cast<size_t>(bytes_per_sample);
    if (in.float_samples) {
        unpack_float_samples(buffer, read, bytes_per_sample, big_endian);
    } else if (in.companding != Companding::None) {
        unpack_companded_samples(buffer, read, in.companding);
    } else {
        // Two's complement bytes offset as the unsigned ones are, which the unpacking takes.
        uint8_t* packed = reinterpret_cast<uint8_t*>(buffer);
        if (in.signed_bytes && bytes_per_sample == 1)
            for (size_t i = 0; i < read; ++i) packed[i] ^= 0x80;
        unpack_samples(buffer, read, bytes_per_sample, big_endian);
    }
    if (std::ferror(in.handle)) return fail_source(in, 1, "Error reading input file\n");
    return static_cast<int>(read);
}

}  // namespace korb
