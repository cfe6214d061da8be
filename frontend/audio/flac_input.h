// FLAC input through libFLAC. The decoder of the open input is the source's flac.
#pragma once
#include <cstdint>
#include <cstdio>

#include "vorbis_comments.h"

namespace korb {

struct InputSource;

// Reads the stream information of file and sets the source's channel count,
// rate and sample count. header_consumed: sniffing has already read the four
// bytes "fLaC" from the start of the stream. False after recording the
// refusal when the stream holds no FLAC stream information or has more than
// two channels.
bool open_flac_input(InputSource& source, FILE* file, const char* name, bool header_consumed);

// Decodes up to wanted samples per channel into interleaved, left-justified
// 32-bit samples; fewer only at the end of the stream, 0 after it (and after
// recording a failure: the channel count or the sample size changed, or a
// read error).
int read_flac_samples(InputSource& source, int32_t* interleaved, int wanted);

// Moves count samples per channel forward: a seek where the stream allows
// it, decoding and dropping otherwise.
void seek_flac_input(InputSource& source, uint32_t count);

// The Vorbis comments of the input (empty without one, or for another kind).
const VorbisComments& flac_input_comments(const InputSource& source);

}  // namespace korb
