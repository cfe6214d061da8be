// Scalefactor band boundaries per output sample rate.
#pragma once
#include <array>

namespace korb {

struct ScalefactorBandTable {
    std::array<int, 23> long_bounds;   // line where long band b starts; entry 22 is 576
    std::array<int, 14> short_bounds;  // line within one window where short band b starts; entry 13 is 192
};

// Indexed by 3 * mpeg_version + 6 * (output rate below 16000 Hz) + rate_index.
extern const std::array<ScalefactorBandTable, 9> scalefactor_band_tables;

}  // namespace korb
