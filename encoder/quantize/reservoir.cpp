/*
 * Keeps the running account of bits that one frame leaves for the next. reservoir_open_frame fixes
 * the capacity in CodingState that the later calls read, so it has to run first. Booking then
 * moves reservoir_bits for each granule and channel, and closing trims the balance to that
 * capacity.
 */
#include "quantize/reservoir.h"

#include <algorithm>

#include "common/numeric.h"
#include "configuration/configuration.h"
#include "quantize/coding_state.h"
#include "tables/stream_tables.h"

namespace korb {

FrameBits frame_bits(const Configuration& cfg, const CodingState& st) {
    return frame_bits_at(cfg, st.bitrate_index, st.frame_padded);
}

ReservoirOffer reservoir_offer(const Configuration& cfg, const CodingState& st, int granule_mean_bits, int frame_bits) {
    // main_data_begin has 9 bits in MPEG-1 and 8 bits otherwise.
    const int pointer_limit = cfg.mpeg_version == 1 ? 8 * 511 : 8 * 255;
    int max_frame_buffer = 8 * 1440;  // a 320 kbps frame at 32 kHz
    if (cfg.iso_limits) {
        double bytes =
            cfg.mpeg_version == 1 ? 320000.0 * 1152 / 8 / cfg.output_rate_hz : 160000.0 * 576 / 8 / cfg.output_rate_hz;
        max_frame_buffer = 8 * round_even(bytes + 0.5);
    }
    ReservoirOffer offer;
    // A frame above the buffer size gets 0, as the subtraction would go negative. With frame_bits
    // 3344 and the default 11520, 8176 remain, so the MPEG-1 pointer limit of 4088 decides.
    if (frame_bits > max_frame_buffer || cfg.no_reservoir)
        offer.capacity = 0;
    else
        offer.capacity = std::min(max_frame_buffer - frame_bits, pointer_limit);
    const int most = cfg.granules_per_frame * granule_mean_bits + std::min(st.reservoir_bits, offer.capacity);
    offer.most_bits = std::min(most, max_frame_buffer);
    return offer;
}

int frame_capacity_at(const Configuration& cfg, const CodingState& st, int bitrate_index) {
    const FrameBits fb = frame_bits_at(cfg, bitrate_index, st.frame_padded);
    return reservoir_offer(cfg, st, fb.mean_bits, fb.frame_bits).most_bits;
}

int reservoir_open_frame(const Configuration& cfg, CodingState& st, SideInfo& side, int granule_mean_bits,
                         int frame_bits) {
    const ReservoirOffer offer = reservoir_offer(cfg, st, granule_mean_bits, frame_bits);
    st.reservoir_capacity = offer.capacity;
    side.drain_pre_bits = 0;
    return offer.most_bits;
}

void reservoir_granule_budget(const Configuration& cfg, const CodingState& st, int granule_mean_bits, int& target,
                              int& extra) {
    // With capacity 4000 and 3900 bits held, the mark is 3600: target gains 300, and extra is
    // min(3900, 2400) - 300 = 2100, so those 300 are not offered twice.
    const int high_water = 9 * st.reservoir_capacity / 10;
    int add = 0;
    target = granule_mean_bits;
    if (st.reservoir_bits > high_water) {
        add = st.reservoir_bits - high_water;
        target += add;
    } else if (!cfg.no_reservoir) {
        // Keep back a tenth so that the reservoir refills slowly.
        target = round_even(granule_mean_bits - 0.1 * granule_mean_bits);
    }
    extra = std::max(0, std::min(st.reservoir_bits, 6 * st.reservoir_capacity / 10) - add);
}

void reservoir_book_granule(const Configuration& cfg, CodingState& st, const GranuleInfo& gi, int granule_mean_bits) {
    st.reservoir_bits += granule_mean_bits / cfg.coded_channels - gi.part2_3_length;
}

int reservoir_overflow(const Configuration& cfg, const CodingState& st, int granule_mean_bits, int used_bits) {
    // Divides before multiplying, to round the channel share just as reservoir_book_granule does:
    // a mean of 1001 books 500 for each of two channels.
    const int booked = cfg.granules_per_frame * cfg.coded_channels * (granule_mean_bits / cfg.coded_channels);
    return std::max(0, st.reservoir_bits + booked - used_bits - st.reservoir_capacity);
}

void reservoir_close_frame(const Configuration& cfg, CodingState& st, SideInfo& side, int granule_mean_bits) {
    if (cfg.coded_channels == 2 && granule_mean_bits % 2 == 1) st.reservoir_bits += 1;
    side.drain_pre_bits = 0;
    side.drain_post_bits = 0;
    // The part beyond a whole byte goes first, then any excess over capacity: 4013 bits at
    // capacity 4000 give 5 + 8 = 13 stuffing bits and leave 4000.
    int stuffing = st.reservoir_bits % 8;
    int over = st.reservoir_bits - st.reservoir_capacity - stuffing;
    if (over > 0) stuffing += over;
    side.drain_post_bits += stuffing;
    st.reservoir_bits -= stuffing;
}

}  // namespace korb
