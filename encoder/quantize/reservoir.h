// The bit reservoir: bits a frame leaves unused are kept (main_data_begin
// points back into earlier frames) for later frames to spend. Every frame
// loop opens the frame, asks for granule budgets, books each granule and
// channel once final, and closes the frame.
#pragma once

#include "quantize/frame_records.h"
#include "tables/stream_tables.h"

namespace korb {

struct CodingState;
struct Configuration;

// The bits of the frame being coded, at its bitrate index and padding.
FrameBits frame_bits(const Configuration& cfg, const CodingState& st);

// What the reservoir offers a frame of frame_bits: the most bits it may hold
// after the frame, and the most bits the frame's main data may use.
struct ReservoirOffer {
    int capacity;
    int most_bits;
};
// Changes nothing, so the variable-bitrate loops can price every bitrate.
ReservoirOffer reservoir_offer(const Configuration& cfg, const CodingState& st, int granule_mean_bits, int frame_bits);

// The most main-data bits a frame at bitrate_index may use; changes nothing.
int frame_capacity_at(const Configuration& cfg, const CodingState& st, int bitrate_index);

// Sets reservoir_capacity for a frame of frame_bits; returns the most bits its
// main data may use.
int reservoir_open_frame(const Configuration& cfg, CodingState& st, SideInfo& side, int granule_mean_bits,
                         int frame_bits);

// Bits planned for one granule (all channels) and the extra the reservoir can add.
void reservoir_granule_budget(const Configuration& cfg, const CodingState& st, int granule_mean_bits, int& target,
                              int& extra);

// Books the bits a final granule and channel used.
void reservoir_book_granule(const Configuration& cfg, CodingState& st, const GranuleInfo& gi, int granule_mean_bits);

// Bits the reservoir could not keep after a frame at granule_mean_bits whose
// granules use used_bits in all: what reservoir_close_frame would turn into
// stuffing beyond the byte alignment. Changes nothing.
int reservoir_overflow(const Configuration& cfg, const CodingState& st, int granule_mean_bits, int used_bits);

// Turns what the reservoir may not keep into stuffing after the frame's main
// data; reservoir_bits is then a multiple of 8 within the capacity.
void reservoir_close_frame(const Configuration& cfg, CodingState& st, SideInfo& side, int granule_mean_bits);

}  // namespace korb
