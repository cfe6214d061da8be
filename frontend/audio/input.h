// Opening an input, recognising its kind, and reading it block by block as
// left-justified PCM, whatever the file held. A failure is returned, never
// acted on: the caller reports it and decides what ends.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "frontend_options.h"
#include "input_source.h"

namespace korb {

// One frame's worth of samples per channel; a 16-bit value s is held as s * 65536.
struct PcmBlock {
    std::array<int32_t, 1152> left{};
    std::array<int32_t, 1152> right{};
};
struct PcmBlock16 {
    std::array<int16_t, 1152> left{};
    std::array<int16_t, 1152> right{};
};

// An opened input, or (source null) why it could not be opened.
struct OpenedSource {
    std::unique_ptr<InputSource> source;
    SourceError error;
};

// Opens name ("-" is standard input) and reads its header: the kind the
// options give, else the one the header shows. What the notes of the
// readers say (a raw input assumed, a free-format stream) goes to standard
// error here; a refusal comes back as the error.
OpenedSource open_source(const std::string& name, const SourceOptions& options);
InputFormat input_kind_from_name(const char* name);
// What an opened input leaves to the next input of the run: the kind its
// header showed (a WAVE kind still sniffs; one found to be raw makes the
// next ones raw without sniffing), and the byte order as an AIFF-C "sowt"
// header turned it.
void carry_to_next_input(const InputSource& source, InputFormat& kind, bool& swap_bytes);

// Samples per channel read into the block: up to frame_samples (1152 at
// most), fewer at the end of the input, 0 at its end; -1 when the input
// cannot be read on (source.error tells why).
int read_source_block(InputSource& source, PcmBlock& block, int frame_samples);
int read_source_block16(InputSource& source, PcmBlock16& block, int frame_samples);
// Skips count samples per channel forward (decoding them where the input
// cannot seek); false when the input cannot be read on (source.error).
bool seek_source(InputSource& source, uint32_t count);
// A part of the input, as a cuesheet track is: from `start` on, no more
// than `length` samples per channel, whatever kind of input holds them.
// False as seek_source is.
bool place_source(InputSource& source, uint32_t start, uint32_t length);
// The input's length as its header states it; LENGTH_UNKNOWN when it is
// unknown or estimated: raw PCM and MPEG audio without a header frame's
// count are measured by their file's size.
uint32_t stated_sample_count(const InputSource& source);
// Closes the input; false, with source.error set (status 2), when the close fails.
bool close_source(InputSource& source);

bool skip_bytes(FILE* file, long count);
double ieee_extended_to_double(const uint8_t bytes[10]);

}  // namespace korb
