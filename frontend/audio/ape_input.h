// Monkey's Audio input through KORB's own decoder. The open input is
// input_state.ape.
#pragma once
#include <cstdint>

#include "input_picture.h"

namespace korb {

struct EncoderFlags;

// Opens the file and sets the channel count, input rate and sample count in
// flags. Ends the program with the header message (status 1) when the file is
// not a Monkey's Audio file this decoder reads.
void open_ape_input(EncoderFlags& flags, const char* name);

// Decodes up to wanted blocks (one sample per channel; at most 1152) into
// interleaved, left-justified 32-bit samples; fewer only at the end of the
// file, 0 after it. A damaged frame comes out as silence, with a warning.
int read_ape_samples(int32_t* interleaved, int wanted);

// Moves count blocks forward.
void seek_ape_input(uint32_t count);

// --tag-by-input: the fields of the file's APEv2 tag, or, when it has none,
// of its ID3 version 1 tag; picture takes the tag's front cover.
void apply_ape_tags(EncoderFlags& flags, InputPicture& picture);

}  // namespace korb
