// The coding's own state: the side information of the frame being coded, the
// gain search, the bit reservoir, the padding rhythm and what the coding
// takes from the frame's analysis. Only the coding writes it.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct CodingState {
    int bitrate_index = 0;   // of the frame being coded
    int mid_side_frame = 0;  // mode extension of the frame being coded: 0 or 2
    int frame_padded = 0;    // the frame being coded carries the padding byte
    int padding_step = 0;    // the padding rhythm of a constant bitrate
    int padding_lag = 0;
    AnalysedFrameValues analysed;  // of the frame being coded
    int quant_tables_ready = 0;
    ScaleFactors substep_flag{};
    double mask_scale = 1.0;  // of the granule being coded
    // Whether the noise measurements include the top scalefactor band: as
    // configured, except where the VBR search leaves it out near its ceiling.
    int measure_top_band = 0;
    std::array<std::array<int, 2>, 577> region_split_table{};  // (region0, region1) by big-values length
    int reservoir_bits = 0;
    int reservoir_capacity = 0;
    std::array<int, 2> search_last_gain{180, 180};
    int search_step = 4;
    SideInfo side_info;
};

}  // namespace korb
