#include "bitstream/ancillary.h"

#include <algorithm>

#include "bitstream/bitstream.h"
#include "common/messages.h"
#include "configuration/configuration.h"
#include "korb.h"

namespace korb {

void drain_ancillary(const Configuration& config, StreamOutput& out, int bits) {
    static constexpr char signature[] = "KORB";
    int sent = 0;
    for (; sent < 4 && bits >= 8; ++sent, bits -= 8) put_bits(config, out, static_cast<uint8_t>(signature[sent]), 8);
    if (sent == 4 && bits >= 32)
        for (const char* v = version_short(); *v && bits >= 8; ++v, bits -= 8)
            put_bits(config, out, static_cast<uint8_t>(*v), 8);
    // Alternating bits, up to a byte at a time: 0101... or 1010... by the
    // current ancillary bit, which flips after every single bit written.
    while (bits > 0) {
        int k = std::min(bits, 8);
        uint32_t pattern = out.ancillary_bit ? 0xAA : 0x55;
        put_bits(config, out, pattern >> (8 - k), k);
        if (k & 1) out.ancillary_bit ^= 1;
        bits -= k;
    }
}

}  // namespace korb
