// Ogg Vorbis input through vorbisfile. The decoder of the open input is
// input_state.ogg.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vorbis_comments.h"

namespace korb {

struct EncoderFlags;

// Reads the Vorbis headers of file and sets the channel count, input rate and
// sample count in flags. header_consumed: sniffing has already read the four
// bytes "OggS" from the start of the stream. Ends the program when the stream
// is not Ogg Vorbis or has more than two channels.
void open_ogg_input(EncoderFlags& flags, FILE* file, const char* name, bool header_consumed);

// Decodes up to wanted samples per channel into interleaved, left-justified
// 32-bit samples (full scale 1.0 is 2^31, clipped); fewer only at the end of
// the stream, 0 after it.
int read_ogg_samples(int32_t* interleaved, int wanted);

// Moves count samples per channel forward: a seek where the stream allows
// it, decoding and dropping otherwise.
void seek_ogg_input(uint32_t count);

// The Vorbis comments of the open input's first stream.
const VorbisComments& ogg_input_comments();

// A decoded sample at full scale +-1.0 as a left-justified 32-bit value,
// rounded to the nearest and clipped.
int32_t float_to_left_justified(float sample);

}  // namespace korb
