// The layer between an MPEG audio decoder (libmpg123) and the front end: bytes
// go in as they are read, one frame of 16-bit samples per channel comes out
// per call, and the facts of the stream are kept in an MpegInputInfo record.
// A VBR header frame at the head of the stream is recognised, gives the
// stream's frame count, encoder delay and padding, and is not played.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace korb {

constexpr int MPEG_MAX_FRAME_SAMPLES = 1152;
using MpegChannel = std::array<int16_t, MPEG_MAX_FRAME_SAMPLES>;

struct MpegInputInfo {
    int header_parsed = 0;  // 1 once a frame header has been seen
    int channels = 0;       // of the current frame
    int sample_rate = 0;    // Hz, of the current frame
    int frame_bitrate_kbps = 0;  // from the current frame's length in bytes
    int free_format = 0;    // the current frame's bitrate index is 0
    int mode = 0;           // the frame header's mode and mode extension fields
    int mode_ext = 0;
    int frame_samples = 0;  // per channel: 384 layer I, 1152, or 576 for MPEG-2/2.5 layer III
    // From the VBR header's frame count, else as the input reader sets them.
    uint32_t stream_samples = 0;
    int total_frames = 0;
    int frame_number = 0;  // frames delivered so far, counted by the reader
};

struct MpegDecoder;
struct MpegDecoderDeleter {
    void operator()(MpegDecoder* decoder) const;
};
using MpegDecoderHandle = std::unique_ptr<MpegDecoder, MpegDecoderDeleter>;

// A decoder for a new stream; null when the library cannot provide one. With
// quiet, the library's own messages (resynchronisation, damaged frames) are
// suppressed.
MpegDecoderHandle mpeg_decoder_init(bool quiet);

// Feeds length bytes (0 only takes what the decoder already holds) and
// decodes at most one frame: its samples per channel (the left array alone
// for one channel), 0 when more bytes are needed, -1 on a decoding error.
// The call that parses the stream's first frame sets header_parsed and
// returns 0 without decoding, so no samples are lost to a caller that stops
// there.
int mpeg_decode_frame(MpegDecoder& decoder, const uint8_t* bytes, size_t length, MpegChannel& left,
                      MpegChannel& right, MpegInputInfo& info);
// The same; when the stream's VBR header gave a frame count, also stores its
// encoder delay and padding (-1 when absent).
int mpeg_decode_frame_with_delays(MpegDecoder& decoder, const uint8_t* bytes, size_t length,
                                  MpegChannel& left, MpegChannel& right, MpegInputInfo& info,
                                  int& enc_delay, int& enc_padding);

}  // namespace korb
