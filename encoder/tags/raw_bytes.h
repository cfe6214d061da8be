// Appending whole byte blocks to the bit buffer ahead of or after the frames.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bitstream/bitstream.h"
#include "state.h"

namespace korb {

// Bytes the bit buffer can still take.
inline int raw_byte_room(const EncoderState& st) {
    return st.bit_buffer.capacity - (st.bit_buffer.byte_index + 1);
}

inline void append_raw_bytes(EncoderFlags& flags, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) append_raw_byte(flags, bytes[i]);
}

}  // namespace korb
