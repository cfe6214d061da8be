// The bitstream writer: frame headers and side information through the header
// ring, Huffman-coded main data into the bit buffer, ancillary fill, CRC-16,
// and the copy-out to the caller with the music CRC.
#pragma once
#include <cstddef>
#include <cstdint>

#include "quantize/frame_records.h"

namespace korb {

struct EncoderFlags;
struct EncoderState;

// Allocates the 16384-byte buffer and empties buffer and ring.
void bitbuffer_init(EncoderState& st);
// Appends the low count bits of value, most significant first, inserting pending headers.
void put_bits(EncoderState& st, uint32_t value, int count);
// The same for up to 64 bits.
void put_bits64(EncoderState& st, uint64_t value, int count);
// Appends bits to the header being built at the ring's write index.
void put_header_bits(EncoderState& st, uint32_t value, int count);
// Formats one frame from st.coding.side_info, the quantized values (signed) and scalefactors. Returns 0.
int write_frame(EncoderFlags& flags, int frame_bits, const FrameQuantized& ix,
                const FrameScalefactors& scalefactors);
// Pads the stream to the end of the last frame with ancillary data.
void finish_bitstream(EncoderFlags& flags);
// Appends one byte and moves every pending header 8 bits later (VBR header reservation).
void append_raw_byte(EncoderFlags& flags, uint8_t byte);
// The same for a block of bytes.
void append_raw_bytes(EncoderFlags& flags, const uint8_t* bytes, size_t count);
// Grows the bit buffer, keeping its bytes, so that it takes bytes more and a
// frame's worth after them (a version 2 tag with a picture). False when the
// memory cannot be had; the buffer is then unchanged.
bool bitbuffer_make_room(EncoderState& st, int bytes);

struct FlushBits {
    int bits;   // ancillary bits that complete the last frame begun; negative on an inconsistency
    int bytes;  // bytes of everything still to be produced up to that frame's end
};
// Counts what completes the last frame begun, for frames of frame_bits bits.
// A negative count is reported.
FlushBits flush_bit_count(const EncoderState& st, int frame_bits);

// Copies the finished bytes out: their count, 0 when none, -1 when capacity (if
// not 0) is smaller than what is pending (nothing changes then). With
// update_crc the music CRC runs over the bytes.
int copy_out(EncoderState& st, uint8_t* dest, int capacity, bool update_crc);

}  // namespace korb
