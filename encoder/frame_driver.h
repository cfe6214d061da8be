// Codes one MPEG frame from the start of the frame buffer: analysis, block
// types, transform, mid/side decision, rate control, formatting, copy-out.
#pragma once
#include <cstdint>

namespace korb {

struct EncoderFlags;

// Bytes copied out (>= 0), -1 when the output buffer is too small, -4 when
// the psychoacoustic model fails.
int encode_frame(EncoderFlags& flags, const float* left, const float* right, uint8_t* out, int capacity);

}  // namespace korb
