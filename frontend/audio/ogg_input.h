// Ogg Vorbis input through vorbisfile. The decoder of the open input is
// the source's ogg.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vorbis_comments.h"

namespace korb {

struct InputSource;

// Reads the Vorbis headers of file and sets the source's channel count, rate
// and sample count. header_consumed: sniffing has already read the four
// bytes "OggS" from the start of the stream. False after recording the
// refusal when the stream is not Ogg Vorbis or has more than two channels.
bool open_ogg_input(InputSource& source, FILE* file, const char* name, bool header_consumed);

// Decodes up to wanted samples per channel into interleaved, left-justified
// 32-bit samples (full scale 1.0 is 2^31, clipped); fewer only at the end of
// the stream, 0 after it (and after recording a read error).
int read_ogg_samples(InputSource& source, int32_t* interleaved, int wanted);

// Moves count samples per channel forward: a seek where the stream allows
// it, decoding and dropping otherwise.
void seek_ogg_input(InputSource& source, uint32_t count);

// The Vorbis comments of the input's first stream (empty for another kind).
const VorbisComments& ogg_input_comments(const InputSource& source);

// A decoded sample at full scale +-1.0 as a left-justified 32-bit value,
// rounded to the nearest and clipped.
int32_t float_to_left_justified(float sample);

}  // namespace korb
