// An open input: what it holds (kind, rate, channels, length, sample width),
// the reader's own state and the first failure, if any. Every reader fills
// and reads this record; none writes into the encoder's settings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend_options.h"
#include "header_replay.h"

namespace korb {

// Samples per channel of an input whose length is not known.
constexpr uint32_t LENGTH_UNKNOWN = 0xFFFFFFFFu;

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

// What the command line says about reading the inputs.
struct SourceOptions {
    InputFormat kind = INPUT_NONE;  // by an option or the name; INPUT_NONE: the header decides
    int raw_bit_width = 16;
    bool swap_bytes = false;
    // The layout of raw PCM, which has no header to tell it.
    int raw_channels = 2;
    int raw_rate_hz = 44100;
    bool verbose = false;  // the MPEG decoder's own messages are shown
    int decode_delay = 0;  // --decode-mp3delay, when set
    bool decode_delay_set = false;
    // Samples the encoder puts in front of the music: an MPEG input whose
    // header does not tell its own delay is taken to have this one.
    int encoder_delay = 0;
    // Where the readers' warnings go (null: written as they are).
    Console* console = nullptr;
};

// Why an input cannot be opened or read on: the message, ready to print, and
// the exit status it stands for.
struct SourceError {
    int status = 0;
    std::string message;
};

struct InputSource {
    // What the input holds.
    InputFormat kind = INPUT_NONE;
    int channels = 0;
    int rate_hz = 0;
    uint32_t sample_count = LENGTH_UNKNOWN;  // per channel: stated, estimated, or a track's length
    int pcm_bit_width = 16;
    // The encoder delay and padding of an MPEG input's VBR header (-1 when absent).
    int enc_delay = -1;
    int enc_padding = -1;

    SourceOptions options;
    SourceError error;  // the first failure; status 0 while there is none

    FILE* handle = nullptr;
    std::string name;  // as given, for the readers' messages
    bool float_samples = false;  // IEEE floating point of pcm_bit_width bits, full scale +-1.0
    bool signed_bytes = false;   // 8-bit samples are two's complement (AIFF), not offset from 0x80
    bool swap_bytes = false;     // the option, turned by a little-endian AIFF-C header
    Companding companding = Companding::None;  // of 8-bit samples
    // Stop at the sample count, so chunks after the audio are never read as samples.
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

    InputSource() = default;
    // Closes what is still open, the decoders before the stream they read.
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    bool failed() const { return error.status != 0; }
};

// Records the first failure of the input, its message formatted; returns
// false, for the reader to return.
bool fail_source(InputSource& source, int status, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Checks the channel count of a header: mono and stereo are read. False
// after recording the refusal.
bool take_channel_count(InputSource& source, unsigned channels);

// Input rates KORB takes: below, no audio is left that an MP3 frame could
// carry; above, no recording is made.
constexpr double MIN_INPUT_RATE_HZ = 1000;
constexpr double MAX_INPUT_RATE_HZ = 768000;
// Checks a header's rate and keeps it, rounded to whole Hz. False after
// recording the refusal, which names the rate, when KORB does not take it.
bool take_rate(InputSource& source, double rate_hz);

// Reads up to count bytes of the input: the kept header bytes first, then the
// stream. Returns the number read.
size_t read_input_bytes(InputSource& source, uint8_t* to, size_t count);
// Skips count bytes forward, the kept header bytes first; false when the
// stream cannot skip the rest.
bool skip_input_bytes(InputSource& source, long count);

}  // namespace korb
