// The hybrid analysis filterbank: 32-band polyphase filterbank, MDCT per
// subband and the encoder-side aliasing reduction, with the polyphase
// lowpass/highpass fades.
#pragma once
#include <array>

#include "quantize/frame_records.h"

namespace korb {

struct AnalysisState;
struct Configuration;

// Position of subband sb within one slot of AnalysisState::subband_history.
// The subband transform here yields the subbands in order, and the vector
// forms read and write groups of neighbouring subbands, so this is the
// identity; it stays a table so that the layout is stated in one place.
constexpr std::array<int, 32> subband_order = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                               16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Analyses every granule and coded channel of a frame into xr. ch0/ch1 point at
// offset 0 of each channel's sample buffer; 576 * granules + 479 samples are
// read (ch1 only with two coded channels). Block types come from
// st.block_type[gr][ch].
void polyphase_mdct_frame(const Configuration& cfg, AnalysisState& st, const float* ch0, const float* ch1,
                          FrameSpectrum& xr);

// One time slot of the standard's analysis filterbank. in holds 512
// consecutive samples in 16-bit units, oldest first; in[511], the newest, has
// weight 0 and is not read. out receives the 32 subband samples at the
// positions of subband_order, scaled by 1/32768 so that full scale maps to the
// standard's unit scale.
void polyphase_slot(const float* in, double* out);

// 18 time slots of 32 subband samples, in subband_order.
using SubbandSlots = std::array<std::array<double, 32>, 18>;

// One granule of one channel: the 18 new slots of the polyphase filterbank
// into new_half, then per subband the MDCT over old_half and new_half and
// the aliasing butterflies, into lines. The portable form and the AVX2 form
// (chosen through VectorRoutines) give the same bits.
using GranuleAnalysis = void (*)(const Configuration& cfg, const float* samples, SubbandSlots& old_half,
                                 SubbandSlots& new_half, int block_type, GranuleLines& lines);
void analyse_granule_portable(const Configuration& cfg, const float* samples, SubbandSlots& old_half,
                              SubbandSlots& new_half, int block_type, GranuleLines& lines);
void analyse_granule_avx2(const Configuration& cfg, const float* samples, SubbandSlots& old_half,
                          SubbandSlots& new_half, int block_type, GranuleLines& lines);

// X[k] = sum of in[i] * cos(pi/72 * (2i + 1 + 18) * (2k + 1)), i = 0..35,
// k = 0..17, for 36 windowed samples.
void long_mdct(const double* in, double* out);

// Three 6-line MDCTs X[k] = sum of z[i] * cos(pi/24 * (2i + 1 + 6) * (2k + 1)),
// i = 0..11, of the windowed 12-sample blocks in[12w .. 12w + 11], w = 0..2.
// Line k of window w goes to out[3k + w].
void short_mdct(const double* in, double* out);

}  // namespace korb
