#include "quantize/reservoir.h"

#include <algorithm>

#include "common/numeric.h"
#include "state.h"
#include "tables/stream_tables.h"

namespace korb {

ReservoirOffer reservoir_offer(const EncoderFlags& flags, int granule_mean_bits, int frame_bits) {
    const EncoderState& st = *flags.state;
    // main_data_begin has 9 bits in MPEG-1 and 8 bits otherwise.
    const int pointer_limit = flags.mpeg_version == 1 ? 8 * 511 : 8 * 255;
    int max_frame_buffer = 8 * 1440;  // a 320 kbps frame at 32 kHz
    if (flags.iso_limits) {
        double bytes = flags.mpeg_version == 1 ? 320000.0 * 1152 / 8 / flags.output_rate_hz
                                               : 160000.0 * 576 / 8 / flags.output_rate_hz;
        max_frame_buffer = 8 * round_even(bytes + 0.5);
    }
    ReservoirOffer offer;
    if (frame_bits > max_frame_buffer || flags.no_reservoir)
        offer.capacity = 0;
    else
        offer.capacity = std::min(max_frame_buffer - frame_bits, pointer_limit);
    const int most = st.config.granules_per_frame * granule_mean_bits + std::min(st.reservoir_bits, offer.capacity);
    offer.most_bits = std::min(most, max_frame_buffer);
    return offer;
}

int frame_capacity_at(const EncoderFlags& flags, int bitrate_index) {
    const FrameBits fb = frame_bits_at(flags, bitrate_index);
    return reservoir_offer(flags, fb.mean_bits, fb.frame_bits).most_bits;
}

int reservoir_open_frame(EncoderFlags& flags, SideInfo& side, int granule_mean_bits, int frame_bits) {
    const ReservoirOffer offer = reservoir_offer(flags, granule_mean_bits, frame_bits);
    flags.state->reservoir_capacity = offer.capacity;
    side.drain_pre_bits = 0;
    return offer.most_bits;
}

void reservoir_granule_budget(const EncoderFlags& flags, int granule_mean_bits, int& target, int& extra) {
    const EncoderState& st = *flags.state;
    const int high_water = 9 * st.reservoir_capacity / 10;
    int add = 0;
    target = granule_mean_bits;
    if (st.reservoir_bits > high_water) {
        add = st.reservoir_bits - high_water;
        target += add;
    } else if (!flags.no_reservoir) {
        // Keep back a tenth so that the reservoir refills slowly.
        target = round_even(granule_mean_bits - 0.1 * granule_mean_bits);
    }
    extra = std::max(0, std::min(st.reservoir_bits, 6 * st.reservoir_capacity / 10) - add);
}

void reservoir_book_granule(EncoderState& st, const GranuleInfo& gi, int granule_mean_bits) {
    st.reservoir_bits += granule_mean_bits / st.config.coded_channels - gi.part2_3_length;
}

int reservoir_overflow(const EncoderState& st, int granule_mean_bits, int used_bits) {
    const int booked =
        st.config.granules_per_frame * st.config.coded_channels * (granule_mean_bits / st.config.coded_channels);
    return std::max(0, st.reservoir_bits + booked - used_bits - st.reservoir_capacity);
}

void reservoir_close_frame(EncoderState& st, SideInfo& side, int granule_mean_bits) {
    if (st.config.coded_channels == 2 && granule_mean_bits % 2 == 1) st.reservoir_bits += 1;
    side.drain_pre_bits = 0;
    side.drain_post_bits = 0;
    int stuffing = st.reservoir_bits % 8;
    int over = st.reservoir_bits - st.reservoir_capacity - stuffing;
    if (over > 0) stuffing += over;
    side.drain_post_bits += stuffing;
    st.reservoir_bits -= stuffing;
}

}  // namespace korb
