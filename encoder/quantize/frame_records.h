// The records that carry one frame from analysis through rate control to the
// bitstream writer.
#pragma once
#include <array>

namespace korb {

constexpr int LONG_BANDS = 22;   // long scalefactor bands
constexpr int SHORT_BANDS = 13;  // short scalefactor bands
constexpr int GRANULE_LINES = 576;
constexpr int LARGEST_GAIN = 255;              // the 8-bit global_gain field
constexpr int LARGEST_PART2_3_LENGTH = 4095;   // the 12-bit part2_3_length field

// The standard's block_type values.
enum BlockType : int { Normal = 0, Start = 1, Short = 2, Stop = 3 };

// One value per long band, and per short band and window.
struct BandLevels {
    std::array<double, LONG_BANDS> long_bands{};
    std::array<std::array<double, 3>, SHORT_BANDS> short_bands{};
};

// Masking threshold and signal energy per band, in the FFT power scale.
struct PsyRatio {
    BandLevels threshold;
    BandLevels energy;
};

struct GranuleInfo {
    int part2_3_length = 0;
    int big_values = 0;  // lines, always even; the writer writes half of it
    int count1 = 0;      // end line (exclusive) of the count1 region
    int global_gain = 0;
    int scalefac_compress = 0;
    int window_switching_flag = 0;
    int block_type = Normal;
    int mixed_block_flag = 0;
    std::array<int, 3> table_select{};  // 14 stands for table 16 without escape bits
    std::array<int, 3> subblock_gain{};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1table_select = 0;
    // Working fields of the rate-control loops.
    int part2_bits = 0;        // scalefactor bits; 100000 when no scalefac_compress fits
    int long_band_limit = 0;   // long bands that carry scalefactors
    int short_band_first = 0;  // first short band with scalefactors
    int count1_region_bits = 0;
    std::array<int, 4> partition_row{};  // MPEG-2/2.5 band partition in use
    std::array<int, 4> slen{};           // MPEG-2/2.5 bits per scalefactor per partition
};

struct SideInfo {
    int main_data_begin = 0;
    int private_bits = 0;
    int drain_pre_bits = 0;
    int drain_post_bits = 0;
    std::array<std::array<int, 4>, 2> scfsi{};
    std::array<std::array<GranuleInfo, 2>, 2> granules{};  // [granule][channel]
};

// A long value of -1 marks a band taken from granule 0 through scfsi.
struct ScaleFactors {
    std::array<int, LONG_BANDS> long_bands{};
    std::array<std::array<int, 3>, SHORT_BANDS> short_bands{};
};

}  // namespace korb

namespace korb {

// Per-frame arrays, indexed [granule][channel].
using GranuleLines = std::array<double, GRANULE_LINES>;
using QuantizedLines = std::array<int, GRANULE_LINES>;
using FrameSpectrum = std::array<std::array<GranuleLines, 2>, 2>;
using FrameQuantized = std::array<std::array<QuantizedLines, 2>, 2>;
using FrameScalefactors = std::array<std::array<ScaleFactors, 2>, 2>;
using FramePsyRatio = std::array<std::array<PsyRatio, 2>, 2>;

// What the coding of a frame takes from the frame's analysis besides the
// spectra and masking (FrameAnalysis, driver/frame_driver.h).
struct AnalysedFrameValues {
    double ath_adjust = 0;      // the threshold-of-hearing adjustment (AthState::adjust)
    int comparison = 0;         // the preset tuning's NoiseComparison of the frame
    int loud_at_reset = 0;      // PresetTune::loud_at_reset
    double temporal_decay = 0;  // of the masking from one short window into the next
};

}  // namespace korb
