/*
 * Maps requested rates and bitrates onto the standard's tables and works out how many bits a frame
 * holds. The tables share one row order, so a row number found for one fits the other. Lookups
 * that need an exact match answer -1 when there is none, while the rounding ones always give a
 * table value.
 */
#include "tables/stream_tables.h"

#include <cstdlib>

#include "configuration/configuration.h"

namespace korb {

const std::array<std::array<int, 15>, 3> bitrate_table = {{
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};

const std::array<std::array<int, 3>, 3> sample_rate_table = {{
    {22050, 24000, 16000},
    {44100, 48000, 32000},
    {11025, 12000, 8000},
}};

int map_output_rate(int hz) {
    for (int rate : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100})
        if (hz <= rate) return rate;
    return 48000;
}

RateIndex rate_index_of(int hz) {
    // Rows 0 and 2 both report version 0: 11025 Hz gives {0, 0}.
    for (int row = 0; row < 3; ++row)
        for (int i = 0; i < 3; ++i)
            if (sample_rate_table[row][i] == hz) return {i, row == 1 ? 1 : 0};
    return {-1, 0};
}

int nearest_bitrate(int kbps, int mpeg_version) {
    const auto& row = bitrate_table[mpeg_version];
    int best = row[1];
    for (int i = 2; i <= 14; ++i)
        if (std::abs(row[i] - kbps) < std::abs(best - kbps)) best = row[i];
    return best;
}

int bitrate_index_of(int kbps, int mpeg_version) {
    const auto& row = bitrate_table[mpeg_version];
    for (int i = 0; i <= 14; ++i)
        if (row[i] == kbps) return i;
    return -1;
}

FrameBits frame_bits_at(const Configuration& cfg, int bitrate_index, int padded) {
    int kbps = bitrate_index == 0 ? cfg.bitrate_kbps : bitrate_table[cfg.mpeg_version][bitrate_index];
    // The division drops the fraction: MPEG-1 at 128 kbps and 44100 Hz gives 417 bytes, so 3336
    // bits, or 3344 padded.
    int bytes = (cfg.mpeg_version + 1) * 72000 * kbps / cfg.output_rate_hz;
    int bits = 8 * bytes + 8 * padded;
    return {bits, (bits - 8 * cfg.side_info_bytes) / cfg.granules_per_frame};
}

}  // namespace korb
