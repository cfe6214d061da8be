// Microsoft RIFF WAVE headers with PCM or IEEE floating-point data.
#pragma once
#include <cstdio>

namespace korb {

struct EncoderFlags;

// Reads the header after "RIFF" up to the first sample and sets the channel
// count, rate, sample count and PCM width and form. A data length of 0 or
// 0xFFFFFFFF (streamed WAVE) runs to the end of the file; on a pipe it leaves
// the sample count unset. False when the header is damaged or the data is
// neither PCM nor 32- or 64-bit floating point; nothing is set then. Ends the
// program on a channel count or rate it cannot take.
bool parse_wave_header(EncoderFlags& flags, FILE* file);

}  // namespace korb
