// Completing the last frame of a stream with ancillary data.
#include "bitstream/ancillary.h"
#include "bitstream/bitstream.h"
#include "state.h"
#include "tables/stream_tables.h"

namespace korb {

FlushBits flush_bit_count(const EncoderState& st, int frame_bits) {
    const HeaderRing& ring = st.header_ring;
    const BitBuffer& bb = st.bit_buffer;
    int last = ring.write_index - 1;
    if (last < 0) last = MAX_HEADER_BUF - 1;
    int to_last_header = ring.entries[last].write_timing - bb.total_bits;
    // Headers from the read index up to the last one built.
    int pending = (last - ring.read_index + 1 + MAX_HEADER_BUF) % MAX_HEADER_BUF;
    // An empty ring with the last entry not yet reached: no frame was ever
    // begun, so there is nothing to complete.
    if (to_last_header >= 0 && pending == 0) return {0, bb.byte_index + 1};

    int flush = to_last_header;
    if (flush >= 0) flush -= pending * 8 * st.config.side_info_bytes;
    flush += frame_bits;
    int ahead = to_last_header + frame_bits;
    int ahead_bytes = ahead >= 0 ? (ahead + 7) / 8 : ahead / 8;
    if (flush < 0) report_error(st.config, "strange error flushing buffer ... \n");
    return {flush, ahead_bytes + bb.byte_index + 1};
}

void finish_bitstream(EncoderFlags& flags) {
    EncoderState& st = *flags.state;
    if (st.magic != ENCODER_STATE_MAGIC) return;  // no frame geometry without a configuration
    FlushBits flush =
        flush_bit_count(st, frame_bits_at(st.config, st.coding.bitrate_index, st.coding.frame_padded).frame_bits);
    if (flush.bits < 0) return;
    drain_ancillary(st, flush.bits);
    st.coding.side_info.main_data_begin = 0;
    st.coding.reservoir_bits = 0;
}

}  // namespace korb
