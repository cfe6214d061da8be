// Stuffing bits: the encoder's signature and version, then alternating bits.
#pragma once

namespace korb {

struct EncoderState;

// Appends bits of ancillary data through put_bits.
void drain_ancillary(EncoderState& st, int bits);

}  // namespace korb
