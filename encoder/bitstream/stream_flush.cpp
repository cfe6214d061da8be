// Completing the last frame of a stream with ancillary data.
#include "bitstream/ancillary.h"
#include "bitstream/bitstream.h"
#include "common/messages.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "tables/stream_tables.h"

namespace korb {

FlushBits flush_bit_count(const Configuration& config, const StreamOutput& out, int frame_bits) {
    const HeaderRing& ring = out.header_ring;
    const BitBuffer& bb = out.bit_buffer;
    int last = ring.write_index - 1;
    if (last < 0) last = MAX_HEADER_BUF - 1;
    int to_last_header = ring.entries[last].write_timing - bb.total_bits;
    // Headers from the read index up to the last one built.
    int pending = (last - ring.read_index + 1 + MAX_HEADER_BUF) % MAX_HEADER_BUF;
    // An empty ring with the last entry not yet reached: no frame was ever
    // begun, so there is nothing to complete.
    if (to_last_header >= 0 && pending == 0) return {0, bb.byte_index + 1};

    int flush = to_last_header;
    if (flush >= 0) flush -= pending * 8 * config.side_info_bytes;
    flush += frame_bits;
    int ahead = to_last_header + frame_bits;
    int ahead_bytes = ahead >= 0 ? (ahead + 7) / 8 : ahead / 8;
    if (flush < 0) report_error(config, "strange error flushing buffer ... \n");
    return {flush, ahead_bytes + bb.byte_index + 1};
}

void finish_bitstream(const Configuration& config, CodingState& coding, StreamOutput& out) {
    FlushBits flush =
        flush_bit_count(config, out, frame_bits_at(config, coding.bitrate_index, coding.frame_padded).frame_bits);
    if (flush.bits < 0) return;
    drain_ancillary(config, out, flush.bits);
    coding.side_info.main_data_begin = 0;
    coding.reservoir_bits = 0;
}

}  // namespace korb
