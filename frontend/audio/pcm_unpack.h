// Reading PCM samples of 8 to 32 bits, IEEE floating-point samples of 32 and
// 64 bits, or G.711 A-law and mu-law codes, and turning them into
// left-justified 32-bit values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "input_source.h"

namespace korb {

// Reads up to count samples of the input's width, form and byte order with
// one read call and unpacks them in buffer; returns the number read. 0 after
// recording the failure on an unsupported width or a read error.
int read_samples_pcm(InputSource& source, int32_t* buffer, int count);

// The first count samples of bytes_per_sample bytes each lie packed at the
// start of samples; each becomes its left-justified 32-bit value. 8-bit
// samples are unsigned and ignore the byte order.
void unpack_samples(int32_t* samples, size_t count, int bytes_per_sample, bool big_endian);
// The same for floating-point samples of 4 or 8 bytes: full scale +-1.0 maps
// to the 32-bit range, larger values clip at it, NaN becomes 0.
void unpack_float_samples(int32_t* samples, size_t count, int bytes_per_sample, bool big_endian);
// The same for one-byte G.711 codes: each becomes its 16-bit value, left-justified.
void unpack_companded_samples(int32_t* samples, size_t count, Companding law);

// The forms of unpack_samples for 16-bit little-endian samples, the common
// case; the SSE2 form gives the portable one's values.
void unpack_16_little_endian_portable(int32_t* samples, size_t count);
void unpack_16_little_endian_sse2(int32_t* samples, size_t count);

}  // namespace korb
