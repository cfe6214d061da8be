// AIFF and AIFF-C headers with PCM of 1 to 32 bits, floating point, A-law or mu-law.
#pragma once
#include <cstdio>

namespace korb {

struct InputSource;

// Reads the header after "FORM" up to the first sample and sets the source's
// channel count, rate, sample count and PCM width and form. False when the
// header is damaged; nothing is set then, except that a "sowt" AIFF-C header
// of more than 8 bits has inverted the source's swap_bytes. False too after
// recording the refusal, naming the file, of sound data that cannot be read
// (a sample size of 0 or above 32 bits, an unknown compression type, neither
// mono nor stereo).
bool parse_aiff_header(InputSource& source, FILE* file, const char* name);

}  // namespace korb
