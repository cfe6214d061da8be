// The VBR header frame at the head of every output file: a Xing/Info header
// with a seek table, followed by the KORB encoder tag. The frame is reserved
// (zero bytes) when the bitstream starts, every frame's bitrate is logged, and
// write_vbr_header_to_file (korb.h) fills it in once the file is complete.
#pragma once

namespace korb {

struct EncoderFlags;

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
void reserve_vbr_header(EncoderFlags& flags);

// Logs the bitrate of the frame just coded.
void log_vbr_frame(EncoderFlags& flags);

}  // namespace korb
