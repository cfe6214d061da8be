// Microsoft RIFF WAVE headers with PCM, IEEE floating-point, A-law or mu-law data.
#pragma once
#include <cstdio>

namespace korb {

struct InputSource;

// Reads the header after "RIFF" up to the first sample, walking every chunk
// before the data, and sets the source's channel count, rate, sample count
// and PCM width and form. A data length of 0 or 0xFFFFFFFF (streamed WAVE)
// runs to the end of the file; on a pipe it leaves the sample count unknown.
// False when the header is damaged; nothing is set then. False too after
// recording the refusal, naming the file, of a format it cannot read
// (neither PCM, 32- or 64-bit floating point, nor 8-bit A-law or mu-law) and
// of a channel count or rate it cannot take.
bool parse_wave_header(InputSource& source, FILE* file, const char* name);

}  // namespace korb
