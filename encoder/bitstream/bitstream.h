// The bitstream writer: frame headers and side information through the header
// ring, Huffman-coded main data into the bit buffer, ancillary fill, CRC-16,
// and the copy-out to the caller with the music CRC.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bitstream/bit_buffer.h"
#include "quantize/frame_records.h"

namespace korb {

struct CodingState;
struct Configuration;
struct EncoderFlags;

// Allocates the 16384-byte buffer and empties buffer and ring.
void bitbuffer_init(StreamOutput& out);
// Appends the low count bits of value, most significant first, inserting pending headers.
void put_bits(const Configuration& config, StreamOutput& out, uint32_t value, int count);
// The same for up to 64 bits.
void put_bits64(const Configuration& config, StreamOutput& out, uint64_t value, int count);
// Appends bits to the header being built at the ring's write index.
void put_header_bits(StreamOutput& out, uint32_t value, int count);
// Formats one frame from coding.side_info, the quantized values (signed) and
// scalefactors, with the header fields of flags. Returns 0.
int write_frame(const EncoderFlags& flags, const Configuration& config, CodingState& coding, StreamOutput& out,
                int frame_bits, const FrameQuantized& ix, const FrameScalefactors& scalefactors);
// Pads the stream to the end of the last frame with ancillary data.
void finish_bitstream(const Configuration& config, CodingState& coding, StreamOutput& out);
// Appends one byte and moves every pending header 8 bits later (VBR header reservation).
void append_raw_byte(const Configuration& config, StreamOutput& out, uint8_t byte);
// The same for a block of bytes.
void append_raw_bytes(const Configuration& config, StreamOutput& out, const uint8_t* bytes, size_t count);
// Grows the bit buffer, keeping its bytes, so that it takes bytes more and a
// frame's worth after them (a version 2 tag with a picture). False when the
// memory cannot be had; the buffer is then unchanged.
bool bitbuffer_make_room(StreamOutput& out, int bytes);

struct FlushBits {
    int bits;   // ancillary bits that complete the last frame begun; negative on an inconsistency
    int bytes;  // bytes of everything still to be produced up to that frame's end
};
// Counts what completes the last frame begun, for frames of frame_bits bits.
// A negative count is reported.
FlushBits flush_bit_count(const Configuration& config, const StreamOutput& out, int frame_bits);

// Copies the finished bytes out: their count, 0 when none, -1 when capacity (if
// not 0) is smaller than what is pending (nothing changes then). With
// update_crc the music CRC runs over the bytes.
int copy_out(StreamOutput& out, uint8_t* dest, int capacity, bool update_crc);

}  // namespace korb
