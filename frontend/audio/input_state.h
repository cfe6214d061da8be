// What the readers know about the input that is open: its stream, the PCM
// layout and how many samples have gone out. Reset by every open.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace korb {

struct EncoderFlags;

struct MpegReader;
struct MpegReaderDeleter {
    void operator()(MpegReader* reader) const;
};
// The decoders of FLAC and Ogg Vorbis inputs, each in its reader's own file.
struct FlacInput;
struct FlacInputCloser {
    void operator()(FlacInput* input) const;
};
struct OggInput;
struct OggInputCloser {
    void operator()(OggInput* input) const;
};

struct InputState {
    FILE* handle = nullptr;
    int pcm_bit_width = 16;
    // Stop at the header's sample count, so chunks after the audio are never read as samples.
    bool count_samples_carefully = false;
    uint32_t samples_delivered = 0;  // per channel, counted while the sample count is known
    // One block of interleaved samples, packed as read and unpacked in place.
    std::array<int32_t, 2 * 1152> samples{};
    // The decoder and stream facts of an MPEG input (mpeg_input.h).
    std::unique_ptr<MpegReader, MpegReaderDeleter> mpeg;
    std::unique_ptr<FlacInput, FlacInputCloser> flac;
    std::unique_ptr<OggInput, OggInputCloser> ogg;
};

extern InputState input_state;

// Tells the encoder the channel count of a header; ends the program when it is refused.
void set_channels_from_header(EncoderFlags& flags, unsigned channels);

}  // namespace korb
