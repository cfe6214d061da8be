// Stuffing bits: the encoder's signature and version, then alternating bits.
#pragma once

namespace korb {

struct Configuration;
struct StreamOutput;

// Appends bits of ancillary data through put_bits.
void drain_ancillary(const Configuration& config, StreamOutput& out, int bits);

}  // namespace korb
