// The standard's bitrate and sample-rate tables and the rules built on them.
#pragma once
#include <array>

#include "korb.h"

namespace korb {

struct Configuration;

// kbps by [mpeg_version row][bitrate index]; row 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5.
// Index 0 is free format, index 15 invalid.
extern const std::array<std::array<int, 15>, 3> bitrate_table;
// Hz by [mpeg_version row][rate index], rows as above.
extern const std::array<std::array<int, 3>, 3> sample_rate_table;

// Smallest standard rate not below hz (8000 .. 44100), 48000 above 44100.
int map_output_rate(int hz);

struct RateIndex {
    int index;         // 0..2, or -1 for a rate outside the tables
    int mpeg_version;  // 1 MPEG-1, 0 MPEG-2 and MPEG-2.5
};
RateIndex rate_index_of(int hz);

// Entry of indexes 1..14 nearest to kbps; the lower one on equal distance.
int nearest_bitrate(int kbps, int mpeg_version);
// Index 0..14 whose entry equals kbps, else -1.
int bitrate_index_of(int kbps, int mpeg_version);

struct FrameBits {
    int frame_bits;  // bits of the frame
    int mean_bits;   // main-data bits of one granule with all its channels
};
// The bits of a frame at a bitrate index of the stream's table, with padding or without.
FrameBits frame_bits_at(const Configuration& cfg, int bitrate_index, int padded);

}  // namespace korb
