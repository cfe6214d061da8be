// The VBR header frame at the head of every output file: a Xing/Info header
// with a seek table, followed by the KORB encoder tag. The frame is reserved
// (zero bytes) when the bitstream starts, every frame's bitrate is logged, and
// write_vbr_header_frame fills it in once the file is complete.
#pragma once
#include <cstdint>
#include <cstdio>

namespace korb {

struct Configuration;
struct EncoderFlags;
struct StreamOutput;
struct TagState;

constexpr int VBR_LOG_ENTRIES = 400;
constexpr int VBR_HEADER_MAX_BYTES = 2880;
// Bytes from the tag offset to the end of the encoder tag.
constexpr int VBR_TAG_BYTES = 156;

// Starts the header of a new output file: restarts the frame log and the
// music CRC, so that the header describes this file's audio only, and
// appends the zero-filled frame to the bit buffer. Switches the header off
// for the whole run when the frame would be too large: a free-format
// bitrate whose frame exceeds VBR_HEADER_MAX_BYTES, or more bytes than the
// bit buffer has left behind the ID3 tag.
void reserve_vbr_header(EncoderFlags& flags, const Configuration& config, StreamOutput& output, TagState& tags);

// Logs the bitrate of the frame just coded, at its bitrate index (0 free format).
void log_vbr_frame(EncoderFlags& flags, const Configuration& config, TagState& tags, int bitrate_index);

// Bytes the header frame takes at these settings once configured; 0 when
// the frame would be too small or too large, so that none is reserved.
int vbr_header_frame_bytes(const EncoderFlags& flags, const Configuration& config);

// Where the stream lies in the file the header frame goes into.
struct StreamPlacement {
    long size;          // whole file, tags included
    long id3_v2_bytes;  // the version 2 tag in front of the header frame
    long audio_start;   // the first audio frame, after the tag and the header frame
    long id3_v1_bytes;  // the version 1 tag at the end
    // The MPEG stream: the header frame and the audio frames, without the tags.
    long stream_bytes() const { return size - id3_v2_bytes - id3_v1_bytes; }
};

// Builds the header frame (header_frame_bytes of it) of the finished stream
// from the first audio frame's header. 0, or -1 when the header is off, no
// frame was logged or the placement cannot hold the frame.
int build_vbr_header_frame(const EncoderFlags& flags, const Configuration& config, const StreamOutput& output,
                           const TagState& tags, const uint8_t first_header[4], const StreamPlacement& placement,
                           uint8_t* frame);

// Rewrites the frame reserved at the start of the finished file, as
// write_vbr_header_to_file (korb.h) does for the encoder.
int write_vbr_header_frame(const EncoderFlags& flags, const Configuration& config, const StreamOutput& output,
                           const TagState& tags, FILE* file);

}  // namespace korb
