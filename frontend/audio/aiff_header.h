// AIFF and AIFF-C headers with 16-bit PCM.
#pragma once
#include <cstdio>

namespace korb {

struct EncoderFlags;

// Reads the header after "FORM" up to the first sample and sets the channel
// count, rate, sample count and PCM width. False when the header is damaged
// or the data is not 16-bit mono or stereo PCM; nothing is set then, except
// that a 16-bit "sowt" AIFF-C header has inverted swap_bytes.
bool parse_aiff_header(EncoderFlags& flags, FILE* file);

}  // namespace korb
