// Set-up of the quantization before the first frame: the power and step
// tables, the Huffman table choice and the coding's measure of the top band.
#pragma once

namespace korb {

struct CodingState;
struct Configuration;

// Builds the tables only when quant_tables_ready is not yet set.
void quantize_init(const Configuration& cfg, CodingState& st);

}  // namespace korb
