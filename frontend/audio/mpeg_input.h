// MPEG audio inputs (layers I, II and III), read frame by frame through the
// decoder. What reaches the encoder or the decode output is the music only:
// the samples that the encoder's and the decoder's delays put in front of it
// are left out, and so is the padding at the end when the stream's VBR
// header tells it.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

#include "frontend_options.h"
#include "input_source.h"
#include "mpeg_decoder.h"
#include "vbr_header_reader.h"

namespace korb {

struct InputSource;

// Samples by which the decoder's output lags behind the encoder's input.
constexpr int LAYER3_DECODER_DELAY = 529;
constexpr int LAYER1_2_DECODER_DELAY = 241;

constexpr bool is_mpeg_input(InputFormat kind) {
    return kind == INPUT_MP1 || kind == INPUT_MP2 || kind == INPUT_MP3;
}

// The state of one open MPEG input.
struct MpegReader {
    MpegDecoderHandle decoder;
    MpegInputInfo info;
    std::array<uint8_t, 1024> bytes{};  // one read of the stream
    MpegChannel frame_left{};           // the frame just decoded
    MpegChannel frame_right{};
    // Decoded samples not yet delivered: at most the held-back end and two frames.
    static constexpr int PENDING_CAPACITY = VBR_HEADER_MAX_DELAY + 2 * MPEG_MAX_FRAME_SAMPLES;
    std::array<int16_t, PENDING_CAPACITY> left{};
    std::array<int16_t, PENDING_CAPACITY> right{};
    int pending = 0;
    int delivered = 0;  // of the pending samples, handed out by the last read
    bool trim_decided = false;
    uint32_t skip = 0;  // samples still to drop at the start
    int hold = 0;       // samples kept back as the stream's end padding
    bool ended = false;
    // The music's samples per channel by the VBR header's frame count
    // (LENGTH_UNKNOWN without one), and the sample of the music the next read
    // delivers first: a stream cut short of the count is reported once.
    uint32_t music_samples = LENGTH_UNKNOWN;
    uint64_t music_position = 0;
    bool end_noted = false;
    int previous_channels = 0;  // of the frame before, for the change messages
    int previous_rate = 0;
};

// Opens the stream behind the leading bytes: the first frame header is
// parsed, the stream facts are in reader.info, and the VBR header's encoder
// delay and padding in enc_delay and enc_padding (-1 when absent). With
// verbose the decoder's own messages are shown. -1 when no frame can be
// found or decoding fails.
int open_mpeg_input(MpegReader& reader, FILE* stream, bool verbose, int& enc_delay, int& enc_padding);

// Opens an MPEG input for the input opener and sets the source's channel
// count, rate and, when the VBR header tells it, the music's sample count.
// False after recording the refusal when the stream cannot be read.
bool open_mpeg_file(InputSource& source, FILE* stream, const char* name);
// Whether the stream's VBR header states its frame count.
bool mpeg_length_stated(const InputSource& source);

// A sample count from the file size and the first frame's bitrate, for a
// stream without a VBR header frame count.
void estimate_mpeg_sample_count(InputSource& source, uintmax_t file_size);

// Samples at the start of the decoded stream that are not music, by input
// kind: the decoder's delay plus the extra delay of --decode-mp3delay when
// given, else plus the encoder delay of the VBR header, else plus this
// encoder's own delay.
uint32_t mpeg_start_skip(const InputSource& source);

// One decoded frame into left and right: its samples per channel, 0 at the
// end of the stream (and after recording a read error). Changes of channel
// count or rate are reported.
int read_mpeg_samples(InputSource& source, MpegReader& reader, FILE* stream, MpegChannel& left,
                      MpegChannel& right);

// The next samples of music of the input, up to one MPEG-1 frame's worth
// per channel and no more than wanted, 0 at the end. The pointers stay valid
// until the next read.
int read_mpeg_block(InputSource& source, const int16_t*& left, const int16_t*& right, int wanted);

// Skips count samples of music forward: they are decoded and left out.
void seek_mpeg_samples(InputSource& source, uint32_t count);

}  // namespace korb
