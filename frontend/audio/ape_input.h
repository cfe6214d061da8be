// Monkey's Audio input through KORB's own decoder. The open input is the
// source's ape.
#pragma once
#include <cstdint>

#include "id3_reader.h"

namespace korb {

struct InputSource;

// Opens the file and sets the source's channel count, rate and sample count.
// False after recording the header message (status 1) when the file is not
// a Monkey's Audio file this decoder reads.
bool open_ape_input(InputSource& source, const char* name);

// Decodes up to wanted blocks (one sample per channel; at most 1152) into
// interleaved, left-justified 32-bit samples; fewer only at the end of the
// file, 0 after it. A damaged frame comes out as silence, with a warning.
int read_ape_samples(InputSource& source, int32_t* interleaved, int wanted);

// Moves count blocks forward.
void seek_ape_input(InputSource& source, uint32_t count);

// The fields of the file's APEv2 tag (texts in UTF-8, its front cover), or,
// when it has none, of its ID3 version 1 tag. False when it has neither, or
// the source is of another kind.
bool read_ape_tags(const InputSource& source, Id3Fields& tags);

}  // namespace korb
