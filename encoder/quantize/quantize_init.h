// One-time set-up of the quantization: threshold-of-hearing band tables, the
// power and step tables, and the Huffman table choice.
#pragma once

namespace korb {

struct EncoderFlags;

// Does nothing when quant_tables_ready is already set.
void quantize_init(EncoderFlags& flags);

}  // namespace korb
