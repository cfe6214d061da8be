// --tag-by-input: the open input's own tags become the output's ID3 fields.
#pragma once

namespace korb {

struct EncoderFlags;

// Sets the ID3 fields that the input's tags fill, by the kind of the input;
// inputs without tags change nothing.
void apply_input_tags(EncoderFlags& flags);

}  // namespace korb
