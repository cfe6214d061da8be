// The room the bit buffer has left for whole byte blocks ahead of or after the frames.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bitstream/bitstream.h"

namespace korb {

// Bytes the bit buffer can still take.
inline int raw_byte_room(const StreamOutput& out) {
    return out.bit_buffer.capacity - (out.bit_buffer.byte_index + 1);
}

}  // namespace korb
