// The output bit buffer, the ring of frame headers waiting for their place
// in the byte stream, and the record of both that the bitstream writes into.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "common/owned_block.h"

namespace korb {

constexpr int BIT_BUFFER_BYTES = 16384;
constexpr int MAX_HEADER_BUF = 256;

struct BitBuffer {
    StageBlock<uint8_t[]> bytes;
    int capacity = 0;
    int total_bits = 0;   // bits written since the bitstream began
    int byte_index = -1;  // byte being filled; -1 when empty
    int bits_free = 0;    // free bits in that byte; 0 when the next bit starts a new byte
};

struct HeaderEntry {
    int write_timing = 0;  // total_bits at which this header goes into the byte stream
    int bit_pos = 0;
    std::array<uint8_t, 40> buf{};
};

struct HeaderRing {
    std::array<HeaderEntry, MAX_HEADER_BUF> entries{};
    int write_index = 0;
    int read_index = 0;
};

// What the bitstream writes into: the bit buffer, the headers waiting for
// their place, the phase of the ancillary fill and the CRC of the music
// bytes copied out since the last reset. The frames, the tags and the
// flushes write through it.
struct StreamOutput {
    BitBuffer bit_buffer;
    HeaderRing header_ring;
    int ancillary_bit = 0;
    uint16_t music_crc = 0;
};

}  // namespace korb
