// FLAC input through libFLAC. The decoder of the open input is
// input_state.flac.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vorbis_comments.h"

namespace korb {

struct EncoderFlags;

// Reads the stream information of file and sets the channel count, input rate
// and sample count in flags. header_consumed: sniffing has already read the
// four bytes "fLaC" from the start of the stream. Ends the program when the
// stream holds no FLAC stream information or has more than two channels.
void open_flac_input(EncoderFlags& flags, FILE* file, const char* name, bool header_consumed);

// Decodes up to wanted samples per channel into interleaved, left-justified
// 32-bit samples; fewer only at the end of the stream, 0 after it.
int read_flac_samples(int32_t* interleaved, int wanted);

// Moves count samples per channel forward: a seek where the stream allows
// it, decoding and dropping otherwise.
void seek_flac_input(uint32_t count);

// The Vorbis comments of the open input (empty without one).
const VorbisComments& flac_input_comments();

}  // namespace korb
