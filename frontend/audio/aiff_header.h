// AIFF and AIFF-C headers with PCM of 1 to 32 bits, floating point, A-law or mu-law.
#pragma once
#include <cstdio>

namespace korb {

struct EncoderFlags;

// Reads the header after "FORM" up to the first sample and sets the channel
// count, rate, sample count and PCM width and form. False when the header is
// damaged; nothing is set then, except that a "sowt" AIFF-C header of more
// than 8 bits has inverted swap_bytes. Ends the program, naming the file,
// when its sound data cannot be read (a sample size of 0 or above 32 bits,
// an unknown compression type, neither mono nor stereo).
bool parse_aiff_header(EncoderFlags& flags, FILE* file, const char* name);

}  // namespace korb
