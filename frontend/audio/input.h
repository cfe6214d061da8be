// Opening an input, recognising its kind, and reading it block by block as
// left-justified PCM, whatever the file held.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "frontend_options.h"

namespace korb {

struct EncoderFlags;

// One frame's worth of samples per channel; a 16-bit value s is held as s * 65536.
struct PcmBlock {
    std::array<int32_t, 1152> left{};
    std::array<int32_t, 1152> right{};
};
struct PcmBlock16 {
    std::array<int16_t, 1152> left{};
    std::array<int16_t, 1152> right{};
};

// Opens name ("-" is standard input), reads its header and sets the channel
// count, input rate and sample count in flags. Ends the program with the
// reader's message and status when the input cannot be opened or identified.
FILE* open_input_file(EncoderFlags& flags, const char* name);
InputFormat input_kind_from_name(const char* name);
// Samples per channel read into the block: one frame's worth, fewer at the
// end of the input, 0 at its end.
int read_pcm_block(EncoderFlags& flags, PcmBlock& block);
int read_pcm_block16(EncoderFlags& flags, PcmBlock16& block);
// Skips count samples per channel forward.
void seek_input_samples(EncoderFlags& flags, uint32_t count);
// Ends the program with status 2 when the close fails.
void close_input_file(FILE* file);

bool skip_bytes(FILE* file, long count);
double ieee_extended_to_double(const uint8_t bytes[10]);

}  // namespace korb
