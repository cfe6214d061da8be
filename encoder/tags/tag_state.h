// The tags' own record: the client's ID3 settings and the log of frame
// bitrates that the VBR header frame's seek table is built from.
#pragma once
#include <cstdint>

#include "common/owned_block.h"
#include "tags/id3_settings.h"

namespace korb {

struct TagState {
    Id3Settings id3;
    // VBR header frame log: cumulative kbps sums, one entry per log_step
    // frames. 64-bit, so that streams of any length cannot overflow the sums.
    StageBlock<int64_t[]> frame_log;
    int log_size = 0;
    int log_count = 0;
    int log_step = 1;
    int log_pending = 0;
    int64_t log_sum = 0;
};

}  // namespace korb
