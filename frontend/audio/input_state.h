// What the readers know about the input that is open: its stream, the PCM
// layout and how many samples have gone out. Reset by every open.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "header_replay.h"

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
// The decoder of a Monkey's Audio input (ape_input.h).
struct ApeInput;
struct ApeInputCloser {
    void operator()(ApeInput* input) const;
};

// 8-bit codes that stand for 16-bit values by the G.711 tables.
enum class Companding : uint8_t { None, ALaw, MuLaw };

struct InputState {
    FILE* handle = nullptr;
    std::string name;  // as given, for the readers' messages
    int pcm_bit_width = 16;
    bool float_samples = false;  // IEEE floating point of pcm_bit_width bits, full scale +-1.0
    bool signed_bytes = false;   // 8-bit samples are two's complement (AIFF), not offset from 0x80
    Companding companding = Companding::None;  // of 8-bit samples
    // Stop at the header's sample count, so chunks after the audio are never read as samples.
    bool count_samples_carefully = false;
    uint32_t samples_delivered = 0;  // per channel, counted while the sample count is known
    // Samples per channel a WAVE or AIFF header announced (0: none), and the
    // sample of the file the next read delivers first: a file that ends
    // before the count is reported once.
    uint64_t announced_samples = 0;
    uint64_t position = 0;
    bool end_noted = false;
    // Bytes that recognising the header took from a stream that cannot seek
    // back; a raw input reads them again before the stream.
    std::vector<uint8_t> replay;
    size_t replay_position = 0;
    // While the header of such a stream is read: the stream that keeps its bytes.
    KeepingSource header_source;
    FILE* header_stream = nullptr;
    // One block of interleaved samples, packed as read and unpacked in place;
    // room for two channels of 64-bit samples.
    std::array<int32_t, 2 * 2 * 1152> samples{};
    // The decoder and stream facts of an MPEG input (mpeg_input.h).
    std::unique_ptr<MpegReader, MpegReaderDeleter> mpeg;
    std::unique_ptr<FlacInput, FlacInputCloser> flac;
    std::unique_ptr<OggInput, OggInputCloser> ogg;
    std::unique_ptr<ApeInput, ApeInputCloser> ape;
};

// Per thread, so that the tracks of a cuesheet run can be read side by side.
extern thread_local InputState input_state;

// Tells the encoder the channel count of a header; ends the program when it is refused.
void set_channels_from_header(EncoderFlags& flags, unsigned channels);
// Ends the program: the input has a channel count the encoder does not take.
[[noreturn]] void refuse_channel_count(unsigned channels);

// Input rates KORB takes: below, no audio is left that an MP3 frame could
// carry; above, no recording is made.
constexpr double MIN_INPUT_RATE_HZ = 1000;
constexpr double MAX_INPUT_RATE_HZ = 768000;
// Ends the program, naming the rate, when it lies outside the rates KORB takes.
void require_supported_rate(double rate_hz);
// Tells the encoder the sample rate of a header (rounded to whole Hz) after
// require_supported_rate.
void set_rate_from_header(EncoderFlags& flags, double rate_hz);

// Reads up to count bytes of the input: the kept header bytes first, then the
// stream. Returns the number read.
size_t read_input_bytes(FILE* file, uint8_t* to, size_t count);
// Skips count bytes forward, the kept header bytes first; false when the
// stream cannot skip the rest.
bool skip_input_bytes(FILE* file, long count);

}  // namespace korb
