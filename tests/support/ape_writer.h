// A Monkey's Audio encoder for the tests, for the file versions no encoder
// at hand writes (3950 to 3980) and for frames of any length. It is the
// decoder run backwards: each filter's prediction is what it gives for a zero
// input, so the residual is the sample minus that.
#pragma once
#include <cstdint>
#include <vector>

#include "ape_fixtures.h"

namespace korb::test {

struct ApeWriterOptions {
    int version = 3990;
    int level = 2000;          // 1000 .. 5000
    uint32_t blocks_per_frame = 73728;  // fixed at 294912 by the layout before 3980
    bool wave_header = true;  // false: none stored, and the header's flag says so
};

std::vector<uint8_t> write_ape(const ApeSource& source, const ApeWriterOptions& options);

}  // namespace korb::test
