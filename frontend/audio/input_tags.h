// --tag-by-input: the open input's own tags become the output's ID3 fields.
#pragma once

namespace korb {

struct EncoderFlags;
struct InputSource;

// Sets the ID3 fields that the input's tags fill, by the kind of the input;
// inputs without tags change nothing. The fields_given (GIVEN_* bits) came
// from the command line, which an MPEG input's own tag leaves alone; with
// picture_given the input's picture is not taken.
void apply_input_tags(EncoderFlags& flags, const InputSource& source, unsigned fields_given, bool picture_given);

}  // namespace korb
